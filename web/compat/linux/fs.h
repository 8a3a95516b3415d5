// Emscripten's C library has no <linux/fs.h>. mkcard's image reader asks it
// for a block device's size; the page's in-memory files are never devices,
// so the request is only declared.
#pragma once
#include <sys/ioctl.h>
#define BLKGETSIZE64 _IOR(0x12, 114, unsigned long long)
