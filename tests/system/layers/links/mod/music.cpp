// The sequencer's two halves may call each other.
void StartEffect();
void bindSample();
int iRow;
void DoMusic() { StartEffect(); bindSample(); }
