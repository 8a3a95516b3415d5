// The jobs of the programs mkcard runs, done in the worker: the module's
// mkcard calls run(argv, input) where the command line would start sox,
// sfdisk, mkfs.fat or mcopy. FatFs (the js-fatfs build of it) makes and
// fills the FAT volume; the browser decoded the audio before mkcard ran.
import * as FatFs from './js-fatfs/fatfs.js';

const SECTOR = 512;

// Sectors of one image file in the core's file system, seen from `offset`
// bytes on: the disk FatFs works on.
class ImageDisk {
  constructor() { this.fs = null; this.stream = null; this.offset = 0; this.sectors = 0; }
  open(fs, path, offset, sectors) {
    this.fs = fs;
    this.stream = fs.open(path, 'r+');
    this.offset = offset;
    this.sectors = sectors ?? Math.floor((fs.stat(path).size - offset) / SECTOR);
  }
  close() { if (this.stream) this.fs.close(this.stream); this.stream = null; }
  initialize() { return 0; }
  status() { return this.stream ? 0 : FatFs.STA_NOINIT; }
  read(ff, pdrv, buff, sector, count) {
    this.fs.read(this.stream, ff.HEAPU8, buff, count * SECTOR, this.offset + sector * SECTOR);
    return FatFs.RES_OK;
  }
  write(ff, pdrv, buff, sector, count) {
    this.fs.write(this.stream, ff.HEAPU8, buff, count * SECTOR, this.offset + sector * SECTOR);
    return FatFs.RES_OK;
  }
  ioctl(ff, pdrv, cmd, buff) {
    switch (cmd) {
      case FatFs.CTRL_SYNC: return FatFs.RES_OK;
      case FatFs.GET_SECTOR_COUNT: ff.setValue(buff, this.sectors, 'i32'); return FatFs.RES_OK;
      case FatFs.GET_SECTOR_SIZE: ff.setValue(buff, SECTOR, 'i16'); return FatFs.RES_OK;
      case FatFs.GET_BLOCK_SIZE: ff.setValue(buff, 1, 'i32'); return FatFs.RES_OK;
      default: return FatFs.RES_PARERR;
    }
  }
}

const RESULTS = ['ok', 'disk error', 'internal error', 'not ready', 'no file', 'no path', 'invalid name',
  'denied', 'exists', 'invalid object', 'write protected', 'invalid drive', 'not enabled',
  'no file system', 'mkfs aborted', 'timeout', 'locked', 'not enough core', 'too many open files',
  'invalid parameter'];

export class CardTools {
  static async create() {
    const disk = new ImageDisk();
    const ff = await FatFs.create({ diskio: disk });
    return new CardTools(ff, disk);
  }

  constructor(ff, disk) { this.ff = ff; this.disk = disk; this.fs = null; }

  // The core module whose files mkcard reads and writes.
  attach(core) { this.fs = core.FS; core.cardTools = this; }

  run(argv, input) {
    try {
      const tool = { sox: this.sox, sfdisk: this.sfdisk, 'mkfs.fat': this.mkfs, mcopy: this.mcopy }[argv[0]];
      if (!tool) return { status: 127, output: `${argv[0]}: not in the page\n` };
      return tool.call(this, argv, input) || { status: 0, output: '' };
    } catch (e) {
      return { status: 1, output: `${argv[0]}: ${e.message || e}\n` };
    } finally {
      this.disk.close();
    }
  }

  // sox SOURCE ... -L OUT ...: the page decoded SOURCE to 16-bit signed mono
  // 44,100 Hz into SOURCE.s16 (decode.js); that is the conversion's result.
  sox(argv) {
    const source = argv[2], out = argv[argv.indexOf('-L') + 1];
    const decoded = source + '.s16';
    if (!this.fs.analyzePath(decoded).exists)
      return { status: 2, output: `sox FAIL formats: can't open input file \`${source}': the browser could not decode it\n` };
    this.fs.writeFile(out, this.fs.readFile(decoded));
    return null;
  }

  // sfdisk IMAGE with "label: dos\nstart=S, type=T": one primary partition
  // from S to the end. The table is 16 bytes and a signature; FatFs has no
  // call that places a partition where mkcard wants it.
  sfdisk(argv, input) {
    const image = argv[argv.length - 1];
    const start = Number(/start=(\d+)/.exec(input)[1]);
    const type = parseInt(/type=([0-9a-fA-F]+)/.exec(input)[1], 16);
    const sectors = Math.floor(this.fs.stat(image).size / SECTOR);
    const mbr = new Uint8Array(SECTOR);
    const view = new DataView(mbr.buffer);
    const e = 446;
    mbr.set([0x00, 0xFE, 0xFF, 0xFF, type, 0xFE, 0xFF, 0xFF], e);  // CHS past its range: LBA only
    view.setUint32(e + 8, start, true);
    view.setUint32(e + 12, sectors - start, true);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    const s = this.fs.open(image, 'r+');
    this.fs.write(s, mbr, 0, SECTOR, 0);
    this.fs.close(s);
    return null;
  }

  // mkfs.fat -F BITS -n LABEL [--offset S -h S] IMAGE [KIB]. The js-fatfs
  // build has no f_setlabel: the volume has no label, which the player
  // would list and skip.
  mkfs(argv) {
    const opt = (name) => { const i = argv.indexOf(name); return i < 0 ? null : argv[i + 1]; };
    const bits = Number(opt('-F')), offset = Number(opt('--offset') || 0);
    const rest = argv.filter((a, i) => i > 0 && !a.startsWith('-') && !argv[i - 1].startsWith('-'));
    const image = rest[0];
    const kib = rest[1] ? Number(rest[1]) : null;
    this.disk.open(this.fs, image, offset * SECTOR, kib ? kib * 2 : undefined);
    const ff = this.ff;
    const work = ff.malloc(64 * 1024);
    const fmt = (bits === 32 ? FatFs.FM_FAT32 : FatFs.FM_FAT) | FatFs.FM_SFD;
    const r = ff.f_mkfs('', { fmt, n_fat: 2, align: 0, n_root: bits === 32 ? 0 : 512, au_size: 0 }, work, 64 * 1024);
    ff.free(work);
    return this.answer('mkfs.fat', r);
  }

  // mcopy -i IMAGE[@@OFFSET] -D o FILE ::NAME
  mcopy(argv) {
    const [image, offset] = argv[argv.indexOf('-i') + 1].split('@@');
    const from = argv[argv.length - 2], name = argv[argv.length - 1].replace(/^::/, '');
    this.disk.open(this.fs, image, Number(offset || 0));
    const ff = this.ff;
    const r = this.mounted(() => {
      const fil = ff.malloc(FatFs.sizeof_FIL), done = ff.malloc(4), chunk = 64 * 1024, buf = ff.malloc(chunk);
      let res = ff.f_open(fil, '/' + name, FatFs.FA_WRITE | FatFs.FA_CREATE_ALWAYS);
      if (res === FatFs.FR_OK) {
        const src = this.fs.open(from, 'r');
        for (let at = 0; res === FatFs.FR_OK; ) {
          const n = this.fs.read(src, ff.HEAPU8, buf, chunk, at);
          if (n === 0) break;
          res = ff.f_write(fil, buf, n, done);
          at += n;
        }
        this.fs.close(src);
        const closed = ff.f_close(fil);
        if (res === FatFs.FR_OK) res = closed;
      }
      ff.free(buf); ff.free(done); ff.free(fil);
      return res;
    });
    return this.answer('mcopy', r);
  }

  mounted(job) {
    const ff = this.ff, vol = ff.malloc(FatFs.sizeof_FATFS);
    let r = ff.f_mount(vol, '', 1);
    if (r === FatFs.FR_OK) {
      r = job();
      const u = ff.f_unmount('');
      if (r === FatFs.FR_OK) r = u;
    }
    ff.free(vol);
    return r;
  }

  answer(tool, r) {
    return r === FatFs.FR_OK ? null : { status: 1, output: `${tool}: FatFs: ${RESULTS[r] || r}\n` };
  }
}
