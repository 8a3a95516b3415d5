// Runs playRAW, then DoMusic, and supplies the bExit flag and doIdle that playRAW's loop uses.
void playRAW();
void DoMusic();
int bExit;
void doIdle() {}
int main() { playRAW(); DoMusic(); }
