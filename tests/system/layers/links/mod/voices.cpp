// A back-reference: the voices read the sequencer's row.
extern int iRow;
int lastRow;
void bindSample() { lastRow = iRow; }
