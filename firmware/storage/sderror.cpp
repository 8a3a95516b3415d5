// The console meaning of an R1 response byte.
#include "firmware/console/debug.h"
#include "firmware/storage/efs.h"

namespace fw {

void sd_Resp8bError(uint8_t response) {
  switch (response) {
    case 0x01: lpc2000_debug_printf("Card is initialising.\n"); break;
    case 0x02: lpc2000_debug_printf("Erase reset (see SanDisk docs p5-13).\n"); break;
    case 0x04: lpc2000_debug_printf("Illegal command.\n"); break;
    case 0x08: lpc2000_debug_printf("CRC failed.\n"); break;
    case 0x10: lpc2000_debug_printf("Error during erase sequence.\n"); break;
    case 0x20: lpc2000_debug_printf("Address out of bounds.\n"); break;
    case 0x40: lpc2000_debug_printf("Argument out of bounds.\n"); break;
    default:
      lpc2000_debug_printf("Unknown error 0x%x (see SanDisk docs p5-13).\n", response);
      break;
  }
}

}  // namespace fw
