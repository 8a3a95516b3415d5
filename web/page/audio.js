// The DAC's output in the audio thread: frames from the worker's ring (or
// its messages), already at the DAC's level, silence when none are there.
// The frames it has played are the clock the worker paces the board by.
class DacOutput extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { sab } = options.processorOptions;
    this.played = 0;
    if (sab) {
      this.ctrl = new Int32Array(sab, 0, 4);
      this.ring = new Float32Array(sab, 16);
    } else {
      this.queue = [];
      this.head = 0;
    }
    this.port.onmessage = (e) => {
      this.worker = e.data.port;
      this.worker.onmessage = (m) => this.queue.push(m.data);
    };
  }

  next() {
    if (this.ring) {
      const r = Atomics.load(this.ctrl, 2);
      if (r === Atomics.load(this.ctrl, 1)) return 0;
      Atomics.store(this.ctrl, 2, (r + 1) % this.ring.length);
      return this.ring[r];
    }
    while (this.queue.length && this.head >= this.queue[0].length) { this.queue.shift(); this.head = 0; }
    return this.queue.length ? this.queue[0][this.head++] : 0;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const n = out[0].length;
    for (let i = 0; i < n; ++i) {
      const v = this.next();
      for (const ch of out) ch[i] = v;
    }
    this.played += n;
    if (this.ctrl) Atomics.store(this.ctrl, 0, this.played);
    else if (this.worker && this.played % 1024 === 0) this.worker.postMessage(this.played);
    return true;
  }
}

registerProcessor('dac-output', DacOutput);
