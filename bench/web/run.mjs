// The page's budgets in headless chromium: WebAssembly speed, what a visit
// downloads, and the time from a press to the sound changing. Prints
// figure<TAB>value<TAB>limit<TAB>how lines for bench/run.
import { serve, launch, openPlayer } from '../../tests/system/web/browser.mjs';

const SIM_SECONDS = 20;
const server = await serve();
const browser = await launch();
try {
  // The visit's downloads: every response body up to "Ready".
  let bytes = 0;
  const bodies = [];
  browser.context.on('response', (r) => bodies.push(r.body().then((b) => { bytes += b.length; }, () => {})));
  const { page: p } = await openPlayer(browser.context, server.url);
  await Promise.all(bodies);
  browser.context.removeAllListeners('response');

  const seconds = await p.evaluate(async (n) => {
    const t0 = performance.now();
    await window.player.run(n);
    return (performance.now() - t0) / 1000;
  }, SIM_SECONDS);

  await p.getByRole('button', { name: 'Play with sound' }).click();
  await p.waitForTimeout(1500);
  const shared = await p.evaluate(() => self.crossOriginIsolated);
  const presses = [];
  for (let i = 0; i < 5; ++i) {
    presses.push(await p.evaluate((b) => window.player.measureLatency(b), i % 2 ? 'up' : 'down'));
    await p.waitForTimeout(400);
  }
  presses.sort((a, b) => a - b);
  const lat = await p.evaluate(() => window.player.audioLatency());
  const outMs = 1000 * (lat.base + lat.output);
  const how = 'bench/web: headless chromium, the demo card';
  const rows = [
    ['page: WebAssembly speed (simulated s per wall s)', (SIM_SECONDS / seconds).toFixed(2), 'at least 2', `${how}, player.run(${SIM_SECONDS}) in the worker`],
    ['page: download size (bytes)', String(bytes), 'under 2,000,000', `${how}: every response body up to Ready (demo card gzipped)`],
    ['page: press to sound change (ms)', (presses[2] + outMs).toFixed(0), '-',
     `${how}, ${shared ? 'shared ring' : 'messages'}: volume press to the worklet taking the first frame at the new level, median of 5 (${presses.map((x) => x.toFixed(0)).join(', ')} ms), plus the context's base and output latency (${outMs.toFixed(1)} ms)`],
  ];
  for (const r of rows) console.log(r.join('\t'));
  await p.close();
} finally {
  await browser.close();
  server.stop();
}
