// Placeholder entry points of the card kit so the image links; replaced next.
#include "firmware/storage/efs.h"
#include "firmware/storage/sdspi.h"

namespace fw {

constinit CardFileSystem efs{};
constinit FileHandle fp{};

int efs_init(CardFileSystem*, const char*) { return -1; }
int ls_openDir(DirListing*, Volume*, const char*) { return -1; }
int ls_getNext(DirListing*) { return -1; }
int file_fopen(FileHandle*, Volume*, const char*, char) { return -1; }
uint32_t file_read(FileHandle*, uint32_t, uint8_t*) { return 0; }
uint32_t file_fread(FileHandle*, uint32_t, uint32_t, uint8_t*) { return 0; }
uint32_t file_getAddress(FileHandle*, uint32_t) { return 0; }
int file_fclose(FileHandle*) { return 0; }
void sd_Resp8bError(uint8_t) {}
uint8_t SPIWrite(uint8_t) { return 0xFF; }
void sdSendCommand(uint8_t, uint32_t, uint8_t) {}
uint32_t sdBlockArgument(uint32_t sector) { return sector << 9; }

}  // namespace fw
