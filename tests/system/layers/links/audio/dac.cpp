// Passes ringReset's call on to clockStart and keeps no state itself.
void clockStart();
void dacStart() { clockStart(); }
