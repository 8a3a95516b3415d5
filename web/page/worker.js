// The board in a Worker: the simulator compiled to WebAssembly runs here, as
// fast as asked (run) or paced by the audio clock (start), and never on the
// page's own thread. Frames go to the audio worklet through a shared ring
// when the page is cross-origin isolated, through a message port otherwise.
import createPlayerCore from './player-core.js';
import { CardTools } from './card-tools.js';

const LEAD_SECONDS = 0.08;   // simulated time kept ahead of the audio clock
const SLICE_SECONDS = 0.02;  // the longest run between two looks at the clock
const COLUMN_FRAMES = 256;   // frames in one column of the page's plot

let core, flash;
let consoleSent = 0, framesSent = 0, framesToAudio = 0;
let playingLine = '';  // the console line being printed, to date "Playing file"
let playing = null;    // { name, since }
let pacing = null;  // { ctrl, ring, port, rate, audioAt, simAt, timer }
let probe = null;   // a press whose sound change is being timed: { t0, level, at }

const wallMs = () => performance.timeOrigin + performance.now();
// The DAC's analog level on register 1: 63 is 0 dB, each step 1 dB down; the
// mute bit and level 0 are silent.
const dacGain = (reg) => ((reg & 0x80) || (reg & 0x3F) === 0 ? 0 : Math.pow(10, -(63 - (reg & 0x3F)) / 20));
const dacLevel = () => new Uint32Array(core.HEAPU32.buffer, core._boardState(), 8)[3];

const ready = (async () => {
  core = await createPlayerCore({ locateFile: (p) => new URL(p, import.meta.url).href });
  const tools = await CardTools.create();
  tools.attach(core);
  flash = new Uint8Array(await (await fetch(new URL('player.bin', import.meta.url))).arrayBuffer());
  postMessage({ op: 'ready' });
})();

const bytesOf = (ptr, n) => core.HEAPU8.slice(ptr, ptr + n);
// Console bytes as lpc-sim writes them: one character per byte.
const latin1 = (bytes) => { let s = ''; for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode(...bytes.subarray(i, i + 8192)); return s; };
const frameView = () => new Int16Array(core.HEAP16.buffer, core._boardFrames(), core._boardFrameCount());

// The file playing, dated by the console byte that named it.
function follow(text, from) {
  for (let i = 0; i < text.length; ++i) {
    const c = text[i];
    if (c === '\n' || c === '\r') { playingLine = ''; continue; }
    playingLine += c;
    const m = /Playing file (\S+?)\.\.\.$/.exec(playingLine);
    if (m) playing = { name: m[1], since: core._boardConsoleSeconds(from + i) };
  }
}

// Lowest and highest frame of each whole column since the last state.
function columns() {
  const frames = frameView();
  const n = Math.floor((frames.length - framesSent) / COLUMN_FRAMES);
  const out = new Int16Array(2 * n);
  for (let c = 0; c < n; ++c) {
    let lo = 0, hi = 0;
    for (let i = framesSent + c * COLUMN_FRAMES, end = i + COLUMN_FRAMES; i < end; ++i) {
      const v = frames[i];
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
    out[2 * c] = lo;
    out[2 * c + 1] = hi;
  }
  framesSent += n * COLUMN_FRAMES;
  return out;
}

function state() {
  const n = core._boardConsoleBytes();
  const text = latin1(bytesOf(core._boardConsole() + consoleSent, n - consoleSent));
  follow(text, consoleSent);
  consoleSent = n;
  const s = new Uint32Array(core.HEAPU32.buffer, core._boardState(), 8);
  return { op: 'state', text, seconds: core._boardSeconds(), playing, leds: [s[0], s[1]], dacOn: s[2],
           dac: [s[3], s[4], s[5], s[6]], battery: s[7], columns: columns(), fault: core.UTF8ToString(core._boardFault()) };
}

function stopPacing() {
  if (pacing) clearTimeout(pacing.timer);
  pacing = null;
}

// Frames the board made since the last call go to the worklet, at the
// DAC's level as it is now (one pacing step, 10 ms, is its resolution).
function feedAudio() {
  const frames = frameView();
  const fresh = frames.subarray(framesToAudio);
  framesToAudio = frames.length;
  if (!fresh.length) return;
  const level = dacLevel(), gain = dacGain(level) / 32768;
  if (pacing.ring) {
    const { ctrl, ring } = pacing;
    let w = Atomics.load(ctrl, 1);
    if (probe && probe.at === undefined && level !== probe.level) probe.at = w;
    const r = Atomics.load(ctrl, 2);
    for (let i = 0; i < fresh.length; ++i) {
      const next = (w + 1) % ring.length;
      if (next === r) break;  // the worklet stopped taking them: drop, never block
      ring[w] = fresh[i] * gain;
      w = next;
    }
    Atomics.store(ctrl, 1, w);
  } else {
    pacing.port.postMessage(Float32Array.from(fresh, (v) => v * gain));
  }
}

// The timed press is heard once the worklet reads past the first frame at
// the new level; its output latency comes on top.
function checkProbe() {
  if (!probe || probe.at === undefined) return;
  const { ctrl, ring } = pacing;
  const ahead = (Atomics.load(ctrl, 1) - probe.at + ring.length) % ring.length;
  const unread = (Atomics.load(ctrl, 1) - Atomics.load(ctrl, 2) + ring.length) % ring.length;
  if (unread > ahead) return;
  postMessage({ op: 'latency', ms: wallMs() - probe.t0 });
  probe = null;
}

function pace() {
  const played = pacing.ctrl ? Atomics.load(pacing.ctrl, 0) : pacing.played;
  const target = pacing.simAt + (played - pacing.audioAt) / pacing.rate + LEAD_SECONDS;
  for (let now = core._boardSeconds(); now < target && !core.UTF8ToString(core._boardFault()); now = core._boardSeconds())
    core._boardRun(Math.min(SLICE_SECONDS, target - now));
  feedAudio();
  checkProbe();
  postMessage(state());
  pacing.timer = setTimeout(pace, 10);
}

const handlers = {
  boot({ card }) {
    stopPacing();
    core.FS.writeFile('/card.img', card);
    const p = core._malloc(flash.length);
    core.HEAPU8.set(flash, p);
    const error = core.ccall('boardBoot', 'string', ['number', 'number', 'string'], [p, flash.length, '/card.img']);
    core._free(p);
    consoleSent = framesSent = framesToAudio = 0;
    playingLine = '';
    playing = null;
    return { error, check: JSON.parse(core.ccall('cardCheck', 'string', ['string'], ['/card.img'])) };
  },
  run({ seconds }) { core._boardRun(seconds); return {}; },
  consoleText() { return { text: latin1(bytesOf(core._boardConsole(), core._boardConsoleBytes())) }; },
  frames() { const f = frameView().slice(); return { frames: f, transfer: [f.buffer] }; },
  press({ button, seconds }) { core._boardPress(button, seconds); return {}; },
  key({ text }) { core.ccall('boardKey', null, ['string'], [text]); return {}; },
  kinds({ names }) { return { kinds: names.map((n) => core.ccall('cardKind', 'number', ['string'], [n])) }; },
  battery({ volts }) { core._boardBattery(volts); return {}; },
  // mkcard in the page: each file into /in (with its decoded samples beside
  // it for audio), the card built as mkcard -o builds it.
  buildCard({ files }) {
    const FS = core.FS;
    if (!FS.analyzePath('/in').exists) FS.mkdir('/in');
    for (const f of FS.readdir('/in')) {
      if (f !== '.' && f !== '..') FS.unlink('/in/' + f);
    }
    for (const f of files) {
      FS.writeFile('/in/' + f.name, f.bytes);
      if (f.pcm) FS.writeFile('/in/' + f.name + '.s16', new Uint8Array(f.pcm.buffer, f.pcm.byteOffset, f.pcm.byteLength));
    }
    const image = '/tmp/built.img';
    if (FS.analyzePath(image).exists) FS.unlink(image);
    const answer = core.ccall('cardBuild', 'string', ['string', 'string'], [image, files.map((f) => '/in/' + f.name).join('\n')]);
    const nl = answer.indexOf('\n');
    const status = Number(answer.slice(0, nl)), log = answer.slice(nl + 1);
    const bytes = FS.analyzePath(image).exists ? FS.readFile(image) : null;
    return { status, log, image: bytes, transfer: bytes ? [bytes.buffer] : [] };
  },
  start({ sab, port, rate }) {
    stopPacing();
    pacing = { rate, simAt: core._boardSeconds(), played: 0 };
    if (sab) {
      pacing.ctrl = new Int32Array(sab, 0, 4);
      pacing.ring = new Float32Array(sab, 16);
    } else {
      pacing.port = port;
      port.onmessage = (e) => { pacing && (pacing.played = e.data); };
    }
    pacing.audioAt = pacing.ctrl ? Atomics.load(pacing.ctrl, 0) : 0;
    framesToAudio = core._boardFrameCount();
    pace();
    return {};
  },
  stop() { stopPacing(); return {}; },
  // Presses a button while playing and times it until the sound changes
  // (posted as op 'latency'); for the volume buttons, on the shared ring.
  probeLatency({ button, seconds }) {
    probe = { t0: wallMs(), level: dacLevel() };
    core._boardPress(button, seconds);
    return {};
  },
};

onmessage = async ({ data }) => {
  await ready;
  let reply;
  try {
    reply = handlers[data.op](data);
  } catch (e) {
    reply = { error: String(e && e.stack || e) };
  }
  const transfer = reply.transfer || [];
  delete reply.transfer;
  postMessage({ id: data.id, ...reply }, transfer);
  if (data.op !== 'frames' && data.op !== 'consoleText') postMessage(state());
};
