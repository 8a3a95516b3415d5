// The page: draws the board from the worker's state and sends the user's
// input through window.player, as the tests do.
import { player } from './player.js';
import { decodeToRaw } from './decode.js';

const $ = (id) => document.getElementById(id);
const term = new Terminal({ convertEol: true, fontSize: 13, rows: 24, scrollback: 5000 });
term.open($('terminal'));
term.onData((d) => player.key(d));

let demoCard = null;
const waveHistory = [];

const FORMATS = ['16-bit right', '20-bit right', '24-bit right', '24-bit left', '16-bit I2S', '24-bit I2S', 'format 6', 'format 7'];

function showListing(check) {
  const body = $('listing').tBodies[0];
  body.replaceChildren(...(check?.entries || []).map((e) => {
    const tr = document.createElement('tr');
    tr.dataset.name = e.name;
    for (const v of [e.name, e.size, e.verdict]) tr.insertCell().textContent = v;
    return tr;
  }));
}

function showPlaying(p, seconds) {
  if (!p) return;
  $('playing').textContent = `Playing ${p.name}`;
  $('time').textContent = `${Math.max(0, seconds - p.since).toFixed(1)} s`;
  for (const tr of $('listing').tBodies[0].rows) tr.classList.toggle('playing-now', tr.dataset.name === p.name);
}

// A scrolling plot of the output: one column per 256 frames, newest right.
function drawWave(columns) {
  const c = $('wave'), g = c.getContext('2d');
  for (let i = 0; i < columns.length; i += 2) waveHistory.push([columns[i], columns[i + 1]]);
  if (waveHistory.length > c.width) waveHistory.splice(0, waveHistory.length - c.width);
  g.fillStyle = '#102028';
  g.fillRect(0, 0, c.width, c.height);
  g.fillStyle = '#5fd3a0';
  // Scaled to the loudest column in view, so that a quiet tune still shows.
  const peak = waveHistory.reduce((m, [lo, hi]) => Math.max(m, -lo, hi), 1024);
  const x0 = c.width - waveHistory.length, mid = c.height / 2;
  waveHistory.forEach(([lo, hi], x) => g.fillRect(x0 + x, mid - (hi / peak) * mid, 1, Math.max(1, ((hi - lo) / peak) * mid)));
}

player.onState((s) => {
  if (s.op === 'latency') return;
  if (s.op === 'booted') {
    term.reset();
    waveHistory.length = 0;
    $('playing').textContent = 'No file yet';
    $('time').textContent = '';
    showListing(s.check);
    return;
  }
  term.write(s.text);
  showPlaying(s.playing, s.seconds);
  $('led-a').classList.toggle('on', !!s.leds[0]);
  $('led-b').classList.toggle('on', !!s.leds[1]);
  $('dac-on').textContent = s.dacOn ? 'on' : 'off';
  $('dac-level').textContent = `${s.dac[0] & 0x3F}${s.dac[0] & 0x80 ? ' muted' : ''} / ${s.dac[1] & 0x3F}${s.dac[1] & 0x80 ? ' muted' : ''}`;
  $('dac-mode').textContent = `${FORMATS[s.dac[2] & 7]}${s.dac[2] & 0x10 ? ', mixing' : ''}${s.dac[2] & 0x08 ? ', de-emphasis' : ''}${s.dac[2] & 0x80 ? ', oversampling' : ''}`;
  if (s.fault) $('status').textContent = s.fault;
  drawWave(s.columns);
});

for (const b of document.querySelectorAll('[data-button]'))
  b.addEventListener('click', () => player.press(b.dataset.button, 0.25));
$('full-mix').addEventListener('change', () => player.key('a'));
$('tracker').addEventListener('change', () => player.key('t'));
$('battery').addEventListener('input', (e) => {
  $('battery-volts').textContent = `${Number(e.target.value).toFixed(2)} V`;
  player.battery(Number(e.target.value));
});
$('power').addEventListener('click', async () => {
  await player.startAudio();
  $('power').disabled = true;
  $('status').textContent = self.crossOriginIsolated ? 'Playing (shared ring)' : 'Playing (messages)';
});
$('demo').addEventListener('click', () => demoCard && player.boot(demoCard));

// Dropped files: audio decoded here, the card built by mkcard in the worker.
async function useFiles(list) {
  const files = [...list];
  const kinds = await player.kinds(files.map((f) => f.name));
  const inputs = [];
  for (const [i, f] of files.entries()) {
    const bytes = new Uint8Array(await f.arrayBuffer());
    const input = { name: f.name, bytes };
    if (kinds[i] === 'audio') input.pcm = await decodeToRaw(bytes).catch(() => null);
    inputs.push(input);
  }
  $('build-log').textContent = 'Building the card…';
  try {
    const image = await player.buildCard(inputs);
    $('build-log').textContent = player.lastBuild.log;
    const link = $('download');
    if (link.href.startsWith('blob:')) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(new Blob([image], { type: 'application/octet-stream' }));
    $('download-line').hidden = false;
    await player.boot(image);
  } catch (e) {
    $('build-log').textContent = e.message;
  }
}
const drop = $('drop');
drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (e) => { e.preventDefault(); drop.classList.remove('over'); useFiles(e.dataTransfer.files); });
$('files').addEventListener('change', (e) => useFiles(e.target.files));

// A gzipped file, inflated by the browser's own decompression stream.
async function inflated(url) {
  const body = (await fetch(url)).body.pipeThrough(new DecompressionStream('gzip'));
  return new Uint8Array(await new Response(body).arrayBuffer());
}

await player.ready;
demoCard = await inflated('demo-card.img.gz');
await player.boot(demoCard);
$('status').textContent = 'Ready: press "Play with sound", or drop your own files';
