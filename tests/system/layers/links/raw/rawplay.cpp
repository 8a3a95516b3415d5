// A player calls up only through the seam.
void doIdle();
void SD_BeginReadBlock();
extern int bExit;
void playRAW() { SD_BeginReadBlock(); while (bExit == 0) doIdle(); }
