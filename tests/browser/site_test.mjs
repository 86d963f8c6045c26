// druxsite's page in a real browser: Debian's Chromium, headless, driven by
// playwright-core, against the site written for the example collection and
// served from a local port by this script. The table, the search, the
// sorting and the URL's state; playing, pausing, the next subtune and tune,
// seeking; the in-page render against druxplay's; no console errors and no
// request to any other host; screenshots at desktop and phone widths, light
// and dark, kept in the artefacts folder.
//
//   node tests/browser/site_test.mjs --bin BUILD_DIR [--artefacts DIR] [--large N]
//
// BUILD_DIR holds DRUXted, druxsite and druxplay (and druxsite's engine in
// engine/). --large N instead writes a site of N tunes made by
// bench/make_collection.py and measures the table's first paint and the
// filtering as one types (the figures are printed, not judged by time).
// Exit status 77 (skipped, with the reason) where Chromium, playwright-core
// or the engine is missing.

import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..', '..');

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}
const bin = path.resolve(option('--bin', path.join(repo, 'build', 'release')));
const artefacts = path.resolve(option('--artefacts', path.join(bin, 'browser-artefacts')));
const large = Number(option('--large', '0'));
const chromium_path = process.env.DRUXTED_CHROMIUM || '/usr/bin/chromium';

function skip(reason) {
  console.log(`SKIPPED: ${reason}`);
  process.exit(77);
}

if (!fs.existsSync(chromium_path)) skip(`no Chromium at ${chromium_path} (Debian: chromium; ./test.sh installs it)`);
let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  skip('playwright-core is not installed (npm ci in the source folder; ./test.sh runs it)');
}
for (const program of ['DRUXted', 'druxsite']) {
  if (!fs.existsSync(path.join(bin, program))) skip(`no ${program} in ${bin}`);
}
if (!fs.existsSync(path.join(bin, 'engine', 'druxsite-engine.wasm'))) {
  skip(`no engine in ${bin}/engine (it is built where Emscripten's emcmake is found; Debian: emscripten)`);
}

if (large > 0 && spawnSync('python3', ['--version']).status !== 0) skip('no python3 for bench/make_collection.py');

// ---------------------------------------------------------------- the site

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'druxsite-test.'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));

// A conversion's progress lines are not needed (those of 10,000 tunes would
// outgrow any buffer).
function run(program, args) {
  execFileSync(path.join(bin, program), args, { cwd: scratch, stdio: 'ignore' });
}

if (large > 0) {
  execFileSync('python3', [path.join(repo, 'bench', 'make_collection.py'), String(large), scratch], { stdio: 'ignore' });
} else {
  fs.cpSync(path.join(repo, 'examples', 'collection'), scratch, { recursive: true });
}
run('DRUXted', ['html']);
run('DRUXted', ['players']);
const started = Date.now();
const druxsite = spawnSync(path.join(bin, 'druxsite'), ['site'], { cwd: scratch, encoding: 'utf8', maxBuffer: 1 << 30 });
const site_seconds = (Date.now() - started) / 1000;
assert.equal(druxsite.status, 0, druxsite.stderr);
const site = path.join(scratch, 'site');

function ted_files(folder, below = '') {
  const found = [];
  for (const entry of fs.readdirSync(path.join(folder, below), { withFileTypes: true })) {
    const name = below ? `${below}/${entry.name}` : entry.name;
    if (entry.isDirectory()) found.push(...ted_files(folder, name));
    else if (name.endsWith('.ted')) found.push(name);
  }
  return found;
}
const all_paths = ted_files(path.join(scratch, 'DRUX-ted')).sort();

// A second collection, its site in site/hostile/: a title that closes the
// page's script, and names with quotes, markup, spaces, #, % and bytes that
// are no UTF-8 (two names that differ in those bytes alone).
const hostile = path.join(scratch, 'hostile');
const hostile_names = {
  'Menu_Jingle.ted': 'odd\xFE.ted',
  'demos/Sound_Check.ted': 'odd\xFF.ted',
  'demos/Party_Intro.ted': 'we"ird <dir> & co/a b#1%41?.ted',
  'musicians/Jiri_Rezac/Skala.ted': "it's <b>&amp;.ted",
};
if (large === 0) {
  fs.cpSync(path.join(repo, 'examples', 'collection'), hostile, { recursive: true });
  fs.appendFileSync(path.join(hostile, 'edits/demos/Party_Intro.txt'),
    'Title: </script><img src=x onerror="window.pwned=1">\nAuthor: Tom & "Jerry" <b>\n');
  execFileSync(path.join(bin, 'DRUXted'), ['players'], { cwd: hostile, stdio: 'ignore' });
  for (const [from, to] of Object.entries(hostile_names)) {
    const target = Buffer.from(`${hostile}/DRUX-ted/${to}`, 'latin1');
    fs.mkdirSync(path.dirname(target.toString('latin1')), { recursive: true });
    fs.copyFileSync(path.join(hostile, 'DRUX-ted', from), target);
  }
  // A tune whose two subtunes both start at an address where nothing was
  // loaded: a problem each.
  const broken = fs.readFileSync(path.join(hostile, 'DRUX-ted/demos/Party_Intro.ted'));
  broken.writeUInt16LE(0x8000, broken.indexOf('TEDMUSIC') + 13);
  fs.writeFileSync(path.join(hostile, 'DRUX-ted/broken.ted'), broken);
  const written = spawnSync(path.join(bin, 'druxsite'), [path.join(site, 'hostile')], { cwd: hostile, encoding: 'utf8' });
  assert.equal(written.status, 0, written.stderr);
  // And a collection with no tunes yet, in site/empty/.
  fs.mkdirSync(path.join(scratch, 'empty', 'DRUX-ted'), { recursive: true });
  const empty = spawnSync(path.join(bin, 'druxsite'), [path.join(site, 'empty')], { cwd: path.join(scratch, 'empty') });
  assert.equal(empty.status, 0, String(empty.stderr));
}

// ---------------------------------------------------------------- the server

const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.json': 'application/json', '.txt': 'text/plain; charset=utf-8' };
// A URL's path as the bytes of a file name below the site: every %XX is a
// byte, so that names that are no UTF-8 are served as any server serves them.
function file_of(pathname) {
  const bytes = [];
  for (let i = 0; i < pathname.length; ++i) {
    const hex = pathname.slice(i + 1, i + 3);
    if (pathname[i] === '%' && /^[0-9A-Fa-f]{2}$/.test(hex)) {
      bytes.push(Number.parseInt(hex, 16));
      i += 2;
    } else {
      bytes.push(...Buffer.from(pathname[i]));
    }
  }
  let name = Buffer.from(bytes);
  if (name.toString('latin1').split('/').includes('..')) return null;
  if (name.toString('latin1').endsWith('/')) name = Buffer.concat([name, Buffer.from('index.html')]);
  return Buffer.concat([Buffer.from(site), name]);
}

const server = http.createServer((request, response) => {
  const url = new URL(request.url, 'http://127.0.0.1');
  const file = file_of(url.pathname);
  fs.readFile(file ?? site, (error, bytes) => {
    if (error) {
      response.writeHead(404);
      response.end();
      return;
    }
    const type = types[path.extname(file.toString('latin1'))];
    response.writeHead(200, { 'Content-Type': type || 'application/octet-stream' });
    response.end(bytes);
  });
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const browser = await chromium.launch({
  executablePath: chromium_path,
  args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
});

// Every page of the run reports its console errors and its requests to
// other hosts here; such requests are refused.
const console_errors = [];
const foreign_requests = [];
async function open_page(query = '', options = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, ...options });
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith(`${origin}/`) || url.startsWith('data:') || url.startsWith('blob:')) return route.continue();
    foreign_requests.push(url);
    return route.abort();
  });
  const page = await context.newPage();
  page.on('console', (message) => {
    if (message.type() === 'error') console_errors.push(message.text());
  });
  page.on('pageerror', (error) => console_errors.push(String(error)));
  await page.goto(`${origin}/${query}`);
  try {
    await page.waitForSelector('html[data-ready]', { timeout: 10000 });
  } catch (error) {
    throw new Error(`the page never got ready: ${console_errors.join('; ') || error.message}`);
  }
  return page;
}

const state = (page) => page.evaluate(() => window.druxsite.state());
async function wait_for(page, test, what, timeout = 10000) {
  const end = Date.now() + timeout;
  for (;;) {
    const s = await state(page);
    if (test(s)) return s;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}: ${JSON.stringify({ ...s, shown: undefined })}`);
    await page.waitForTimeout(50);
  }
}

// ---------------------------------------------------------------- the cases

const results = [];
async function test(name, body) {
  const begun = Date.now();
  try {
    await body();
    results.push({ name, ok: true });
    console.log(`ok - ${name} (${Date.now() - begun} ms)`);
  } catch (error) {
    results.push({ name, ok: false });
    console.log(`not ok - ${name}\n  ${String(error.stack || error).replace(/\n/g, '\n  ')}`);
  }
}

const rows_shown = (page) => page.$$eval('tr.tune td.path', (cells) => cells.map((td) => td.textContent));
const count_text = (page) => page.textContent('#count');

async function type_search(page, text) {
  await page.fill('#search', '');
  await page.type('#search', text);
}

if (large > 0) {
  await test(`a site of ${large} tunes is usable`, async () => {
    const page = await open_page();
    const paints = [];
    for (let i = 0; i < 3; ++i) {
      await page.reload();
      await page.waitForSelector('html[data-ready]');
      await page.waitForFunction(() => performance.getEntriesByName('druxsite:painted').length > 0);
      paints.push(await page.evaluate(() => performance.getEntriesByName('druxsite:painted')[0].startTime));
    }
    assert.equal(await count_text(page), `${all_paths.length.toLocaleString('en')} tunes`);
    assert.ok((await rows_shown(page)).length > 10);
    // Filtering as one types: the time from a key to the next frame.
    await page.focus('#search');
    const keys = [];
    for (const key of 'kowalski') {
      keys.push(await page.evaluate((ch) => new Promise((resolve) => {
        const box = document.getElementById('search');
        const start = performance.now();
        box.value += ch;
        box.dispatchEvent(new Event('input'));
        requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
      }), key));
    }
    const narrowed = await count_text(page);
    assert.match(narrowed, /^[\d,]+ of [\d,]+ tunes$/);
    const shown = await page.evaluate(() => window.druxsite.state().shown);
    assert.ok(shown.length > 0 && shown.length < all_paths.length);
    const size = (name) => (fs.statSync(path.join(site, name)).size / 1048576).toFixed(1);
    console.log(`# druxsite for ${large} tunes: ${site_seconds.toFixed(1)} s; index.html ${size('index.html')} MiB, ` +
      `details.json ${size('details.json')} MiB`);
    console.log(`# first frame with the table ${paints.map((t) => t.toFixed(0)).join(', ')} ms after navigation`);
    console.log(`# filter per key (to the next frame): ${keys.map((t) => t.toFixed(1)).join(', ')} ms; ${narrowed}`);
    await page.context().close();
  });
} else {
  const page = await open_page();

  await test('the table lists every tune', async () => {
    assert.equal(all_paths.length, 9);
    assert.deepEqual([...(await rows_shown(page))].sort(), all_paths);
    assert.equal(await count_text(page), '9 tunes');
  });

  await test('search narrows the table and clears', async () => {
    const cases = [
      ['kowalski', ['musicians/Jan_Kowalski/Polar_Night.ted', 'musicians/Jan_Kowalski/early/First_Steps.ted']],
      ['rezac', ['musicians/Jiri_Rezac/Moravian_Dance.ted', 'musicians/Jiri_Rezac/Skala.ted']], // Řezáč too
      ['ryba tracker', ['musicians/Zdenek_Ryba/Night_Train.ted']], // the tool, two words
      ['demos/', ['demos/Party_Intro.ted', 'demos/Sound_Check.ted']], // the path
      ['NIGHT', ['musicians/Jan_Kowalski/Polar_Night.ted', 'musicians/Zdenek_Ryba/Night_Train.ted']],
      ['no such tune', []],
    ];
    for (const [text, expected] of cases) {
      await type_search(page, text);
      assert.deepEqual(await rows_shown(page), expected, text);
      assert.equal(await count_text(page), `${expected.length} of 9 tunes`, text);
      assert.equal(await page.isVisible('#nothing'), expected.length === 0, text);
    }
    await page.fill('#search', '');
    assert.equal((await rows_shown(page)).length, 9);
    assert.equal(await count_text(page), '9 tunes');
  });

  await test('each column sorts, and a second click reverses', async () => {
    const data = await page.evaluate(() => JSON.parse(document.getElementById('druxsite-data').textContent).tunes);
    const by_path = Object.fromEntries(data.map((t) => [t.path, t]));
    const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
    const rank = (t) => ({ u: Infinity, n: -1 }[t.times[0][1]] ?? t.times[0][0]);
    const keys = {
      title: (a, b) => collator.compare(a.title, b.title),
      author: (a, b) => collator.compare(a.author, b.author),
      date: (a, b) => collator.compare(a.date, b.date),
      tool: (a, b) => collator.compare(a.tool, b.tool),
      path: (a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0),
      subtunes: (a, b) => a.subtunes - b.subtunes,
      time: (a, b) => rank(a) - rank(b),
      problems: (a, b) => a.problems.length - b.problems.length,
    };
    for (const [key, compare] of Object.entries(keys)) {
      for (const descending of [false, true]) {
        await page.click(`th[data-key="${key}"] button`);
        if (key === 'path' && !descending && (await page.getAttribute('th[data-key="path"]', 'aria-sort')) !== 'ascending') {
          await page.click(`th[data-key="${key}"] button`);
        }
        const shown = (await rows_shown(page)).map((p) => by_path[p]);
        assert.equal(shown.length, 9);
        for (let i = 1; i < shown.length; ++i) {
          const order = compare(shown[i - 1], shown[i]) * (descending ? -1 : 1);
          assert.ok(order <= 0, `${key}${descending ? ' descending' : ''}: ${shown[i - 1].path} before ${shown[i].path}`);
        }
        assert.equal(await page.getAttribute(`th[data-key="${key}"]`, 'aria-sort'), descending ? 'descending' : 'ascending');
      }
    }
    // Ascending by path again: the table's own order.
    await page.click('th[data-key="path"] button');
    assert.deepEqual(await rows_shown(page), all_paths);
  });

  await test('play starts sound, pause stops it', async () => {
    await page.click('tr.tune:has-text("Party Intro") .title-play');
    const playing = await wait_for(page, (s) => s.state === 'playing' && s.frames > s.rate / 2, 'half a second of sound');
    assert.equal(playing.tune, 'demos/Party_Intro.ted');
    assert.equal(playing.subtune, 1);
    assert.ok(playing.heard > 0, 'the worklet played nothing but silence');
    assert.equal(await page.getAttribute('#player', 'data-state'), 'playing');
    assert.match(await page.textContent('#now-title'), /Party Intro/);
    await page.click('#play');
    const paused = await state(page);
    await page.waitForTimeout(400);
    const later = await state(page);
    assert.equal(later.state, 'paused');
    assert.ok(later.frames - paused.frames < later.rate * 0.1, `${later.frames - paused.frames} frames after the pause`);
    // Space plays and pauses, also with a button in focus.
    await page.focus('#next-tune');
    await page.keyboard.press(' ');
    await wait_for(page, (s) => s.state === 'playing' && s.frames > later.frames + later.rate / 4, 'the sound again');
    assert.equal((await state(page)).tune, 'demos/Party_Intro.ted');
    await page.keyboard.press(' ');
    assert.equal((await state(page)).state, 'paused');
    await page.click('#play');
    await wait_for(page, (s) => s.state === 'playing', 'playing by the button');
  });

  await test('next subtune and next tune switch, by the buttons and the keys', async () => {
    await page.keyboard.press('n');
    let s = await wait_for(page, (x) => x.subtune === 2 && x.state === 'playing' && x.frames > 0, 'subtune 2');
    assert.equal(s.tune, 'demos/Party_Intro.ted');
    assert.match(await page.textContent('#now-sub'), /subtune 2\/2/);
    await page.keyboard.press('p');
    await wait_for(page, (x) => x.subtune === 1 && x.state === 'playing', 'subtune 1');
    await page.click('#next-sub');
    await wait_for(page, (x) => x.subtune === 2 && x.state === 'playing', 'subtune 2 by its button');
    await page.keyboard.press('ArrowDown');
    s = await wait_for(page, (x) => x.tune === 'demos/Sound_Check.ted' && x.state === 'playing' && x.heard > 0, 'the next tune');
    assert.equal(s.subtune, 1);
    await page.click('#prev-tune');
    await wait_for(page, (x) => x.tune === 'demos/Party_Intro.ted' && x.state === 'playing', 'the previous tune');
    assert.equal(await page.getAttribute('tr.current td.path', 'title'), 'demos/Party_Intro.ted');
  });

  await test('seek moves the elapsed time', async () => {
    await page.$eval('#seek', (bar) => {
      bar.value = '30';
      bar.dispatchEvent(new Event('input'));
      bar.dispatchEvent(new Event('change'));
    });
    const s = await wait_for(page, (x) => x.state === 'playing' && x.elapsed >= 30, 'elapsed 30 s');
    assert.ok(s.elapsed < 33, `elapsed ${s.elapsed}`);
    assert.match(await page.textContent('#elapsed'), /^0:3\d$/);
    assert.equal(await page.textContent('#length'), '0:45');
    // A pause while the seek renders keeps the place asked for.
    await page.$eval('#seek', (bar) => {
      bar.value = '40';
      bar.dispatchEvent(new Event('change'));
    });
    await page.keyboard.press(' ');
    await page.waitForTimeout(200);
    assert.equal((await state(page)).state, 'paused');
    await page.keyboard.press(' ');
    await wait_for(page, (x) => x.state === 'playing' && x.elapsed >= 30, 'playing on after the seek');
  });

  await test('the URL keeps the search, the order and the tune, and restores them', async () => {
    await type_search(page, 'rezac');
    await page.click('th[data-key="title"] button');
    await page.click('th[data-key="title"] button'); // descending
    await page.click('tr.tune:has-text("Moravian Dance") .title-play');
    await wait_for(page, (x) => x.tune === 'musicians/Jiri_Rezac/Moravian_Dance.ted' && x.state === 'playing', 'Moravian Dance');
    await page.keyboard.press('n');
    await wait_for(page, (x) => x.subtune === 2, 'subtune 2');
    const url = new URL(page.url());
    assert.equal(url.searchParams.get('q'), 'rezac');
    assert.equal(url.searchParams.get('sort'), '-title');
    assert.equal(url.searchParams.get('tune'), 'musicians/Jiri_Rezac/Moravian_Dance.ted');
    assert.equal(url.searchParams.get('sub'), '2');
    const again = await open_page(url.search);
    assert.equal(await again.inputValue('#search'), 'rezac');
    assert.equal(await again.getAttribute('th[data-key="title"]', 'aria-sort'), 'descending');
    assert.deepEqual(await rows_shown(again), ['musicians/Jiri_Rezac/Skala.ted', 'musicians/Jiri_Rezac/Moravian_Dance.ted']);
    const s = await state(again);
    assert.equal(s.tune, 'musicians/Jiri_Rezac/Moravian_Dance.ted');
    assert.equal(s.subtune, 2);
    assert.match(await again.textContent('#now-sub'), /subtune 2\/3/);
    // Play goes on from there.
    await again.click('#play');
    await wait_for(again, (x) => x.state === 'playing' && x.subtune === 2 && x.heard > 0, 'subtune 2 playing');
    await again.context().close();
    await page.fill('#search', '');
    await page.click('#play');
  });

  await test('the detail view shows the fields, the notes and the download', async () => {
    await page.click('tr.tune:has-text("Moravian Dance") .info');
    await page.waitForSelector('#detail[data-loaded]');
    assert.equal(await page.textContent('#detail-title'), 'Moravian Dance');
    const fields = await page.$$eval('#detail-fields dt', (dts) => dts.map((dt) => dt.textContent));
    for (const key of ['Path', 'SubTunes', 'PlayTime', 'PlayTime3', 'InitAddress', 'LengthFound']) {
      assert.ok(fields.includes(key), `${key} in ${fields}`);
    }
    const notes = await page.textContent('#detail-notes');
    const expected = fs.readFileSync(path.join(scratch, 'DRUX-info/musicians/Jiri_Rezac/Moravian_Dance.txt'), 'utf8');
    assert.equal(notes, expected);
    const href = await page.getAttribute('#detail-download', 'href');
    const response = await page.request.get(`${origin}/${href}`);
    assert.deepEqual(Buffer.from(await response.body()),
      fs.readFileSync(path.join(scratch, 'DRUX-ted/musicians/Jiri_Rezac/Moravian_Dance.ted')));
    await page.keyboard.press('Escape');
    assert.equal(await page.isHidden('#detail'), true);
  });

  await test('render() gives the seconds asked for, and refuses a subtune the tune does not have', async () => {
    const [whole, part, refused] = await page.evaluate(async () => {
      const take = (promise) => promise.then((samples) => samples, (error) => String(error));
      const first = await window.druxsite.render('demos/Party_Intro.ted', 1, 3, 48000);
      const cut = await window.druxsite.render('demos/Party_Intro.ted', 1, 2.5, 48000);
      return [Array.from(first.subarray(0, 120000)), Array.from(cut),
        await take(window.druxsite.render('demos/Party_Intro.ted', 3, 1, 48000))];
    });
    assert.equal(part.length, 120000);
    assert.deepEqual(part, whole);
    assert.match(String(refused), /has no subtune 3/);
  });

  await test('the in-page render of the first 10 s equals druxplay\'s', async () => {
    const druxplay = path.join(bin, 'druxplay');
    if (!fs.existsSync(druxplay)) {
      console.log('# skipped: no druxplay (it needs SDL2 and libsndfile)');
      return;
    }
    const cases = [
      ['demos/Party_Intro.ted', 1], ['demos/Party_Intro.ted', 2], ['musicians/Jiri_Rezac/Moravian_Dance.ted', 3],
      ['musicians/Zdenek_Ryba/Night_Train.ted', 1], ['demos/Sound_Check.ted', 1],
    ];
    for (const [tune, subtune] of cases) {
      const wav = path.join(scratch, `render-${subtune}.wav`);
      execFileSync(druxplay, ['--rate', '48000', '-t', '0:10', '-s', String(subtune), '-o', wav, `DRUX-ted/${tune}`],
        { cwd: scratch, stdio: 'ignore' });
      const bytes = fs.readFileSync(wav);
      const data = bytes.indexOf('data', 12);
      const samples = new Int16Array(bytes.buffer.slice(bytes.byteOffset + data + 8, bytes.byteOffset + bytes.length));
      const rendered = await page.evaluate(async ([p, k]) => Array.from(await window.druxsite.render(p, k, 10, 48000)),
        [tune, subtune]);
      assert.equal(rendered.length, 480000, tune);
      assert.equal(samples.length, 480000, tune);
      let worst = 0;
      let heard = 0;
      for (let i = 0; i < samples.length; ++i) {
        worst = Math.max(worst, Math.abs(Math.round(rendered[i] * 32768) - samples[i]));
        if (samples[i] !== 0) ++heard;
      }
      assert.ok(heard > 0, `${tune} ${subtune} is silent`);
      assert.ok(worst <= 1, `${tune} subtune ${subtune}: off by ${worst} of 32768`);
      console.log(`# ${tune} subtune ${subtune}: 480000 samples, at most ${worst} of 32768 off druxplay's`);
    }
  });

  await test('hostile names and texts stay text, and each tune plays and downloads its own file', async () => {
    const odd = await open_page('hostile/');
    const fetched = [];
    odd.on('request', (request) => fetched.push(new URL(request.url()).pathname));
    assert.equal(await odd.evaluate(() => window.pwned ?? null), null);
    assert.equal(await odd.$$eval('img, b', (found) => found.length), 0);
    const data = await odd.evaluate(() => JSON.parse(document.getElementById('druxsite-data').textContent).tunes);
    assert.equal(await count_text(odd), `${data.length} tunes`);
    const titles = await odd.$$eval('tr.tune .title-play', (buttons) => buttons.map((b) => b.textContent));
    assert.ok(titles.includes('</script><img src=x onerror="win'), titles.join(' | '));
    for (const [from, to] of Object.entries(hostile_names)) {
      const at = data.findIndex((tune) => tune.href === `DRUX-ted/${to.replace(/[^A-Za-z0-9._~/-]/g,
        (c) => `%${c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0')}`)}`);
      assert.ok(at >= 0, `no tune for ${to}`);
      const response = await odd.request.get(`${origin}/hostile/${data[at].href}`);
      assert.deepEqual(Buffer.from(await response.body()), fs.readFileSync(path.join(hostile, 'DRUX-ted', from)), to);
      await odd.click(`tr.tune[data-index="${at}"] .title-play`);
      await wait_for(odd, (x) => x.state === 'playing' && x.heard > 0, `${to} playing`);
      assert.ok(fetched.includes(`/hostile/${data[at].href}`), `${to} played without its file being fetched`);
    }
    // The problems: all of them in the row's tooltip, their count in its
    // badge, said in words where a phone has no room for the first.
    const problems = await odd.getAttribute('tr.tune:has(td.path[title="broken.ted"]) td.problems', 'title');
    assert.match(problems, /^subtune 1: .*\nsubtune 2: /);
    assert.equal(await odd.textContent('tr.tune:has(td.path[title="broken.ted"]) .badge'), '2');
    const phone = await open_page('hostile/', { viewport: { width: 390, height: 700 } });
    const badges = await phone.$$eval('td.problems .badge', (found) => found.map((badge) =>
      `${badge.textContent}${getComputedStyle(badge, '::after').content.replace(/^"|"$/g, '')}`));
    assert.deepEqual(badges, ['2 problems']);
    await phone.context().close();
    // The URL of the one playing now restores it.
    const again = await open_page(`hostile/${new URL(odd.url()).search}`);
    assert.equal((await state(again)).tune, (await state(odd)).tune);
    await again.context().close();
    await odd.context().close();
  });

  await test('the player bar names a tune without an author by its title alone', async () => {
    const bar = await open_page('?tune=Menu_Jingle.ted');
    assert.equal(await bar.textContent('#now-title'), 'Menu Jingle');
    await bar.goto(`${origin}/?tune=demos/Party_Intro.ted`);
    await bar.waitForSelector('html[data-ready]');
    assert.equal(await bar.textContent('#now-title'), 'Party Intro \u2014 Pawe\u0142 Wr\u00f3bel');
    await bar.context().close();
  });

  await test('the previous and next tune buttons are off at the ends of the table', async () => {
    const cases = [['', false, false], ['?tune=Menu_Jingle.ted', true, false],
      ['?tune=musicians/Zdenek_Ryba/Night_Train.ted', false, true], ['?q=nothing+like+it', true, true]];
    for (const [query, prev_off, next_off] of cases) {
      const ends = await open_page(query);
      assert.equal(await ends.isDisabled('#prev-tune'), prev_off, `${query}: previous`);
      assert.equal(await ends.isDisabled('#next-tune'), next_off, `${query}: next`);
      await ends.context().close();
    }
  });

  await test('a collection with no tunes says so', async () => {
    const none = await open_page('empty/');
    assert.equal(await count_text(none), '0 tunes');
    assert.equal(await none.isVisible('#nothing'), true);
    assert.equal(await none.textContent('#nothing'), 'The collection has no tunes.');
    await none.context().close();
  });

  await test('the phone layout\'s header holds every sort button in sight', async () => {
    for (const width of [390, 320]) {
      const phone = await open_page('', { viewport: { width, height: 700 } });
      const boxes = await phone.$$eval('thead th button', (buttons) => buttons.map((button) => {
        const box = button.getBoundingClientRect();
        return { key: button.parentElement.dataset.key, left: box.left, right: box.right, width: box.width,
          fits: button.scrollWidth <= button.clientWidth };
      }));
      assert.equal(boxes.length, 8);
      for (const box of boxes) {
        assert.ok(box.width > 0 && box.left >= 0 && box.right <= width, `${width} px: ${box.key} at ${box.left} to ${box.right}`);
        assert.ok(box.fits, `${width} px: ${box.key} is cut`);
      }
      // The header's columns stand over the rows' cells: the title's and
      // the author's at the left, the time's and the problems' at the right.
      const edge = (selector, side) => phone.$eval(selector, (e, s) => e.getBoundingClientRect()[s], side);
      for (const [key, cell, side] of [['title', 'title', 'left'], ['author', 'author', 'left'],
        ['time', 'time', 'right'], ['problems', 'problems', 'right']]) {
        const head = await edge(`th[data-key="${key}"] button`, side);
        const body = await edge(`tr.tune td.${cell}`, side);
        assert.ok(Math.abs(head - body) <= 12, `${width} px: ${key}'s ${side} edge ${head}, its cells' ${body}`);
      }
      // So do the player bar's controls.
      for (const control of await phone.$$eval('#player button, #player input', (found) => found.map((e) => {
        const box = e.getBoundingClientRect();
        return { id: e.id, left: box.left, right: box.right, width: box.width };
      }))) {
        assert.ok(control.width > 20 && control.left >= 0 && control.right <= width,
          `${width} px: #${control.id} at ${control.left} to ${control.right}`);
      }
      await phone.click('th[data-key="date"] button');
      assert.equal(await phone.getAttribute('th[data-key="date"]', 'aria-sort'), 'ascending');
      await phone.context().close();
    }
  });

  await test('screenshots of the index and a playing tune, desktop and phone, light and dark', async () => {
    fs.mkdirSync(artefacts, { recursive: true });
    const sizes = { desktop: { width: 1280, height: 800 }, phone: { width: 390, height: 844 } };
    for (const [size, viewport] of Object.entries(sizes)) {
      for (const scheme of ['light', 'dark']) {
        const shot = await open_page('', { viewport, colorScheme: scheme, deviceScaleFactor: size === 'phone' ? 2 : 1 });
        await shot.screenshot({ path: path.join(artefacts, `index-${size}-${scheme}.png`) });
        await shot.click('tr.tune:has-text("Moravian Dance") .title-play');
        await wait_for(shot, (x) => x.state === 'playing' && x.elapsed > 1.5, 'a second and a half');
        await shot.screenshot({ path: path.join(artefacts, `playing-${size}-${scheme}.png`) });
        await shot.click('tr.current .info');
        await shot.waitForSelector('#detail[data-loaded]');
        await shot.screenshot({ path: path.join(artefacts, `detail-${size}-${scheme}.png`) });
        await shot.context().close();
      }
    }
    assert.ok(fs.existsSync(path.join(artefacts, 'playing-phone-dark.png')));
  });
}

await test('no console errors and no request to any other host', async () => {
  assert.deepEqual(console_errors, []);
  assert.deepEqual(foreign_requests, []);
});

await browser.close();
server.close();
const failed = results.filter((r) => !r.ok).length;
console.log(`${results.length - failed} of ${results.length} passed`);
process.exit(failed === 0 ? 0 : 1);
