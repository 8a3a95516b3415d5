// The page in a real browser: the same board as lpc-sim, a card built in the
// page, the board's buttons, and a screenshot (build/web-page.png, or SCREENSHOT).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { root, web, serve, launch, openPlayer } from './browser.mjs';

const lpcSim = process.env.LPC_SIM || path.join(root, 'build/host/sim/frontend/lpc-sim');
const modgen = process.env.MODGEN || path.join(root, 'build/host/tools/modgen/modgen');
let server, browser;

before(async () => {
  server = await serve();
  browser = await launch();
});
after(async () => {
  await browser?.close();
  server?.stop();
});

test('the demo card over 14 s gives lpc-sim\'s console and DAC frames, bit for bit', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'page-native-'));
  const native = execFileSync(lpcSim, [path.join(web, 'player.bin'), '--card', path.join(web, 'demo-card.img'),
    '--seconds', '14', '--wav', path.join(dir, 'out.wav')], { encoding: 'latin1', maxBuffer: 1 << 24 });
  const wav = fs.readFileSync(path.join(dir, 'out.wav'));
  fs.rmSync(dir, { recursive: true });
  const nativeFrames = Buffer.from(wav.subarray(44)).toString('base64');

  const { page, errors } = await openPlayer(browser.context, server.url);
  const got = await page.evaluate(async () => {
    const card = await (await fetch('demo-card.img')).arrayBuffer();
    await window.player.boot(new Uint8Array(card));
    await window.player.run(14);
    const frames = await window.player.frames();
    const bytes = new Uint8Array(frames.buffer, frames.byteOffset, frames.byteLength);
    let bin = '';
    for (let i = 0; i < bytes.length; i += 8192) bin += String.fromCharCode(...bytes.subarray(i, i + 8192));
    return { console: await window.player.consoleText(), frames: btoa(bin), count: frames.length };
  });
  assert.deepEqual(errors, []);
  assert.ok(got.count > 14 * 40000, `${got.count} frames`);
  assert.equal(got.console, native);
  assert.ok(got.frames === nativeFrames, `the page's ${got.count} frames differ from lpc-sim's ${(wav.length - 44) / 2}`);
  await page.close();
});

test('a card built in the page from a module plays it, named and checked as mkcard does', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'page-mod-'));
  execFileSync(modgen, ['--suite', dir]);
  const mod = fs.readFileSync(path.join(dir, 'EFFECTS.MOD')).toString('base64');
  fs.rmSync(dir, { recursive: true });
  const { page, errors } = await openPlayer(browser.context, server.url);
  const got = await page.evaluate(async (mod) => {
    const bytes = Uint8Array.from(atob(mod), (c) => c.charCodeAt(0));
    const image = await window.player.buildCard([{ name: 'my tune.mod', bytes }, { name: 'notes.txt', bytes: new Uint8Array(10) }]);
    const check = await window.player.boot(image);
    await window.player.run(3);
    return { log: window.player.lastBuild.log, status: window.player.lastBuild.status, check,
             console: await window.player.consoleText(), frames: (await window.player.frames()).length };
  }, mod);
  assert.deepEqual(errors, []);
  assert.equal(got.status, 0, got.log);
  assert.match(got.log, /my tune\.mod: not an 8\.3 name; stored as MYTUNE\.MOD/);
  assert.match(got.log, /notes\.txt: copied as NOTES\.TXT; the player skips it/);
  assert.deepEqual(got.check.entries.map((e) => [e.name, e.verdict]), [['MYTUNE.MOD', 'play'], ['NOTES.TXT', 'skip']]);
  assert.match(got.console, /Playing file MYTUNE\.MOD\.\.\./);
  assert.ok(got.frames > 44100, `${got.frames} frames in 3 s`);
  await page.close();
});

test('the Next button moves to the next file', async () => {
  const { page, errors } = await openPlayer(browser.context, server.url);
  await page.evaluate(() => window.player.run(2));
  await page.getByRole('button', { name: 'Next' }).click();
  const text = await page.evaluate(async () => { await window.player.run(1.5); return window.player.consoleText(); });
  assert.deepEqual(errors, []);
  // Without the press STREAMS.MOD starts at about 13 s.
  assert.match(text, /Playing file DEMO\.MOD\.\.\.[\s\S]*Playing file STREAMS\.MOD\.\.\./);
  for (const name of ['Pause', 'Volume down', 'Volume up', 'Next'])
    assert.equal(await page.getByRole('button', { name, exact: true }).count(), 1, name);
  await page.close();
});

test('a screenshot of the page playing', async () => {
  const { page, errors } = await openPlayer(browser.context, server.url);
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.evaluate(() => window.player.run(4));
  await page.waitForFunction(() => document.getElementById('playing').textContent.includes('DEMO.MOD'));
  await page.waitForTimeout(300);
  // The tests never write the tree: docs/web-page.png is refreshed on purpose
  // (docs/web.md says how).
  await page.screenshot({ path: process.env.SCREENSHOT || path.join(root, 'build/web-page.png') });
  assert.deepEqual(errors, []);
  await page.close();
});
