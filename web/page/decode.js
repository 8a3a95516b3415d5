// Audio files as the player's RAW wants them: the browser decodes WAV, FLAC,
// OGG and the like, and an offline context mixes them to mono and resamples
// to 44,100 Hz; the result is 16-bit signed samples, as sox would give.
const RATE = 44100;

export async function decodeToRaw(bytes) {
  const probe = new OfflineAudioContext(1, 1, RATE);
  const decoded = await probe.decodeAudioData(bytes.slice().buffer);
  const length = Math.ceil(decoded.duration * RATE);
  const ctx = new OfflineAudioContext(1, Math.max(1, length), RATE);
  const src = ctx.createBufferSource();
  src.buffer = decoded;
  src.connect(ctx.destination);
  src.start();
  const mono = (await ctx.startRendering()).getChannelData(0);
  const pcm = new Int16Array(mono.length);
  for (let i = 0; i < mono.length; ++i) pcm[i] = Math.max(-32768, Math.min(32767, Math.round(mono[i] * 32767)));
  return pcm;
}
