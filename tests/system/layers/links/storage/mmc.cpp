// A driver and its interrupt handler's twin share the block state.
void SD_ReadBlock_ISR();
int iBytesLeft;
void SD_BeginReadBlock() { iBytesLeft = 512; SD_ReadBlock_ISR(); }
