// The tracker-effects setting and the tracker's finetuned period tables.
#include "firmware/mod/tracker.h"

namespace fw {

// Looks up finetuned note periods and holds the switch for the tracker effects. A period written
// in a cell is matched to a note index in the finetune-0 row, and that index then picks the period
// from the row of the wanted finetune. The full table is an input at compile time only; lookups
// add a signed byte difference to the finetune-0 row. The lookups never read the switch, so
// testing it is up to their callers.
constinit uint8_t bTrackerEffects = 0;

namespace {

// Must stay a power of two, because tunedPeriod wraps the finetune with a mask of kFinetunes - 1.
constexpr uint32_t kFinetunes = 16;

// The tracker's own tables, finetune 0..7 then -8..-1, with their irregular
// roundings (they are not a formula); only evaluated at compile time.
constexpr uint16_t kTable[kFinetunes][kTrackerNotes] = {
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
     302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
    {850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337, 318,
     300, 284, 268, 253, 239, 225, 213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113},
    {844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335, 316,
     298, 282, 266, 251, 237, 224, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112},
    {838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332, 314,
     296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111},
    {832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441, 416, 392, 370, 350, 330, 312,
     294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110},
    {826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328, 309,
     292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109},
    {820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325, 307,
     290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109},
    {814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323, 305,
     288, 272, 256, 242, 228, 216, 204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108},
    {907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339,
     320, 302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120},
    {900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337,
     318, 300, 284, 268, 253, 238, 225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119},
    {894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335,
     316, 298, 282, 266, 251, 237, 223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118},
    {887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332,
     314, 296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118},
    {881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467, 441, 416, 392, 370, 350, 330,
     312, 294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117},
    {875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328,
     309, 292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116},
    {868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325,
     307, 290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115},
    {862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323,
     305, 288, 272, 256, 242, 228, 216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114},
};

// In flash: the finetune-0 row and each other row's difference from it, which
// stays within a byte: 612 bytes instead of 1,152.
struct Tables {
  uint16_t base[kTrackerNotes];
  int8_t delta[kFinetunes][kTrackerNotes];
};

constexpr bool differencesFitBytes() {
  for (uint32_t n = 0; n < kTrackerNotes; ++n) {
    for (uint32_t f = 0; f < kFinetunes; ++f) {
      const int d = kTable[f][n] - kTable[0][n];
      if (d < -128 || d > 127) return false;
    }
  }
  return true;
}
// Guards the narrowing cast in pack: a table edit that pushes a difference out of int8_t stops the
// build instead of wrapping. The present extremes are 907 - 856 = 51 and 814 - 856 = -42.
static_assert(differencesFitBytes());

constexpr Tables pack() {
  Tables t{};
  for (uint32_t n = 0; n < kTrackerNotes; ++n) {
    t.base[n] = kTable[0][n];
    for (uint32_t f = 0; f < kFinetunes; ++f) t.delta[f][n] = static_cast<int8_t>(kTable[f][n] - kTable[0][n]);
  }
  return t;
}

// Built wholly at compile time, so the lookups work even before any start-up code has run.
constinit const Tables kTables = pack();

}  // namespace

void SetTrackerEffects(bool on) { bTrackerEffects = on ? 1 : 0; }

int32_t tunedPeriod(uint32_t ft, uint32_t note) {
  // A note past the end gives the last entry; a negative one converted to unsigned is huge and
  // ends there too.
  if (note >= kTrackerNotes) note = kTrackerNotes - 1;
  // Signed finetunes work as well: -1 masks to 15 and -8 to 8, the rows that hold them.
  ft &= kFinetunes - 1;
  return kTables.base[note] + kTables.delta[ft][note];
}

// Relies on periods falling along each row. For finetune 0 and period 430 it passes 453 at index
// 11 and stops at 428, index 12. The bound ends the search at 35 for periods below the whole row.
uint32_t noteIndex(uint32_t ft, int32_t period) {
  uint32_t n = 0;
  while (n < kTrackerNotes - 1 && period < tunedPeriod(ft, n)) ++n;
  return n;
}

int32_t tunedNote(uint32_t ft, int32_t period) {
  // Period 0, which means no note, also leaves here unchanged.
  if (period < tunedPeriod(0, kTrackerNotes - 1) || period > tunedPeriod(0, 0)) return period;
  // The index comes from row 0, as cells are written in finetune-0 periods. For finetune 8, 428 is
  // note 12 and becomes 453; searching row 8 itself would find 428 at note 13 and lose the
  // finetune.
  return tunedPeriod(ft, noteIndex(0, period));
}

}  // namespace fw
