// Clears ring.cpp's iRingSize as the last step of ringReset's call chain.
extern int iRingSize;
void clockStart() { iRingSize = 0; }
