// window.player: the one small API over the worker's board. The page's own
// controls use it, and so do the browser tests.
const BUTTONS = { pause: 0, down: 1, up: 2, next: 3, 'volume down': 1, 'volume up': 2 };
const RING_FRAMES = 16384;

const worker = new Worker(new URL('worker.js', import.meta.url), { type: 'module' });
const waiting = new Map();
const listeners = new Set();
let nextId = 1;
let audio = null;

const ready = new Promise((resolve) => {
  worker.addEventListener('message', ({ data }) => {
    if (data.op === 'ready') resolve();
    else if (data.op === 'state' || data.op === 'latency') for (const fn of listeners) fn(data);
    else if (waiting.has(data.id)) {
      waiting.get(data.id)(data);
      waiting.delete(data.id);
    }
  });
});

function ask(op, args = {}, transfer = []) {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    waiting.set(id, (d) => (d.error && op !== 'boot' ? reject(new Error(d.error)) : resolve(d)));
    worker.postMessage({ op, id, ...args }, transfer);
  });
}

const buttonIndex = (b) => (typeof b === 'number' ? b : BUTTONS[String(b).toLowerCase()]);

export const player = {
  ready,
  // Resets the board with the card image in its slot.
  async boot(card) {
    const r = await ask('boot', { card: new Uint8Array(card) });
    if (r.error) throw new Error(r.error);
    if (audio) await ask('start', audio.startArgs(), audio.transfer());
    player.lastCheck = r.check;
    for (const fn of listeners) fn({ op: 'booted', check: r.check });
    return r.check;
  },
  // Simulated seconds as fast as the worker runs them, without pacing.
  async run(seconds) { await ask('run', { seconds }); },
  async consoleText() { return (await ask('consoleText')).text; },
  async frames() { return (await ask('frames')).frames; },
  async press(button, seconds = 0.25) { await ask('press', { button: buttonIndex(button), seconds }); },
  async key(text) { await ask('key', { text }); },
  // What mkcard makes of each name: 'module', 'raw', 'audio' or 'other'.
  async kinds(names) { return (await ask('kinds', { names })).kinds.map((k) => ['module', 'raw', 'audio', 'other'][k]); },
  async battery(volts) { await ask('battery', { volts }); },
  // files: [{name, bytes, pcm?}]; the image as mkcard would make it, with
  // mkcard's messages in player.lastBuild.
  async buildCard(files) {
    const r = await ask('buildCard', { files });
    player.lastBuild = { status: r.status, log: r.log };
    if (!r.image) throw new Error(r.log);
    return r.image;
  },
  // Real-time play through Web Audio, from a user's gesture.
  async startAudio() {
    if (audio) return;
    const ctx = new AudioContext({ sampleRate: 44100, latencyHint: 'interactive' });
    await ctx.audioWorklet.addModule(new URL('audio.js', import.meta.url));
    const shared = self.crossOriginIsolated;
    const sab = shared ? new SharedArrayBuffer(16 + 4 * RING_FRAMES) : null;
    const node = new AudioWorkletNode(ctx, 'dac-output', { processorOptions: { sab }, outputChannelCount: [2] });
    node.connect(ctx.destination);
    let channel = null;
    audio = {
      ctx, node,
      startArgs() {
        if (shared) return { sab, rate: ctx.sampleRate };
        channel = new MessageChannel();
        node.port.postMessage({ port: channel.port1 }, [channel.port1]);
        return { port: channel.port2, rate: ctx.sampleRate };
      },
      transfer() { return channel ? [channel.port2] : []; },
    };
    await ask('start', audio.startArgs(), audio.transfer());
    await ctx.resume();
  },
  // Milliseconds from a press to the first frame it changed leaving the
  // worklet, while playing with the shared ring; plus the context's own
  // output latency (audioLatency).
  measureLatency(button, seconds = 0.25) {
    return new Promise((resolve) => {
      const once = (s) => { if (s.op === 'latency') { listeners.delete(once); resolve(s.ms); } };
      listeners.add(once);
      worker.postMessage({ op: 'probeLatency', id: 0, button: buttonIndex(button), seconds });
    });
  },
  audioLatency() { return audio ? { base: audio.ctx.baseLatency, output: audio.ctx.outputLatency || 0 } : null; },
  onState(fn) { listeners.add(fn); },
};

window.player = player;
