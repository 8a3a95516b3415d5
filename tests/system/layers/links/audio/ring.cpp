// Three files in a circle: ring -> dac -> clock -> ring.
void dacStart();
int iRingSize;
void ringReset() { dacStart(); }
