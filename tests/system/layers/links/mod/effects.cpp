// The half of the sequencer that calls back into DoMusic, its own caller.
void DoMusic();
void StartEffect() { DoMusic(); }
