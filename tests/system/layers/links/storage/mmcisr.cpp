// Takes one off iBytesLeft, which SD_BeginReadBlock sets to 512 just before the call, leaving 511.
extern int iBytesLeft;
void SD_ReadBlock_ISR() { --iBytesLeft; }
