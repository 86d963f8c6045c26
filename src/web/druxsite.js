// druxsite's page: the collection's table (search, sorting, the count, the
// state in the URL), the detail view and the player. The tunes are played
// by the engine, druxplay's own machine and sound built for WebAssembly
// (engine/druxsite-engine.js), which renders a little ahead of an audio
// worklet (engine/druxsite-worklet.js) at the audio context's rate. Nothing
// is fetched from anywhere but the site itself.
//
// window.druxsite.render(path, subtune, seconds, rate) gives a Promise of a
// Float32Array of what the engine renders (-1 to 1), path as the table has
// it (below DRUX-ted/, with its .ted): the same samples as
// `druxplay --rate RATE -o x.wav`.

const data = JSON.parse(document.getElementById('druxsite-data').textContent);
const tunes = data.tunes;

// A subtune without a play time of its own or a suggestion plays this long,
// as in druxplay.
const default_seconds = 180;
// The seek bar's reach for a subtune that plays until stopped.
const unlimited_seek_seconds = 600;
// How far the engine renders ahead of what is heard, and in what blocks.
const ahead_seconds = 0.5;
const block_frames = 2048;
// The playing slot and the one for render() (the engine has a few).
const play_slot = 0;
const render_slot = 1;

const $ = (id) => document.getElementById(id);
const search_box = $('search');
const count_out = $('count');
const rows = $('rows');
const nothing = $('nothing');
const player_bar = $('player');
const play_button = $('play');
const seek_bar = $('seek');
const volume_bar = $('volume');

// ---------------------------------------------------------------- text

const fold = (text) => text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();

function clock(seconds) {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

// How long subtune k (from 1) of a tune plays, in seconds; 0 for no end.
function play_seconds(tune, subtune) {
  const [seconds, source] = tune.times[subtune - 1] || [0, 'n'];
  if (source === 'u') return 0;
  return source === 'n' ? default_seconds : seconds;
}

// The table's words for subtune 1's time, and what they mean.
function time_cell(tune) {
  const [seconds, source] = tune.times[0] || [0, 'n'];
  if (source === 'f') return { text: clock(seconds), note: 'the file\u2019s play time' };
  if (source === 's') return { text: clock(seconds), note: 'suggested by the play check (the file has none)', mark: true };
  if (source === 'u') return { text: '\u221e', note: 'Unlimited: plays until stopped' };
  return { text: '\u2013', note: `no play time: plays ${clock(default_seconds)}` };
}


for (const [i, tune] of tunes.entries()) {
  tune.index = i;
  tune.haystack = fold(`${tune.title}\n${tune.author}\n${tune.tool}\n${tune.path}`);
}

// ---------------------------------------------------------------- the table's order

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
const sort_keys = ['title', 'author', 'date', 'tool', 'path', 'subtunes', 'time', 'problems'];
const time_rank = (tune) => {
  const [seconds, source] = tune.times[0] || [0, 'n'];
  return source === 'u' ? Infinity : source === 'n' ? -1 : seconds;
};
const compare = {
  title: (a, b) => collator.compare(a.title, b.title),
  author: (a, b) => collator.compare(a.author, b.author),
  date: (a, b) => collator.compare(a.date, b.date),
  tool: (a, b) => collator.compare(a.tool, b.tool),
  path: (a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0),
  subtunes: (a, b) => a.subtunes - b.subtunes,
  time: (a, b) => time_rank(a) - time_rank(b),
  problems: (a, b) => a.problems.length - b.problems.length,
};
const orders = new Map();
// The tunes' indices in ascending order of `key`, ties by path.
function order_of(key) {
  if (!orders.has(key)) {
    const order = tunes.map((tune) => tune.index);
    order.sort((a, b) => compare[key](tunes[a], tunes[b]) || compare.path(tunes[a], tunes[b]));
    orders.set(key, order);
  }
  return orders.get(key);
}

const view = {
  query: '',
  sort: 'path',
  descending: false,
  shown: [], // indices of the tunes shown, in the table's order
};

function matches(tune, words) {
  for (const word of words) if (!tune.haystack.includes(word)) return false;
  return true;
}

function refresh_view() {
  const words = fold(view.query).split(/\s+/).filter(Boolean);
  const order = order_of(view.sort);
  const shown = [];
  if (view.descending) {
    for (let i = order.length - 1; i >= 0; --i) if (matches(tunes[order[i]], words)) shown.push(order[i]);
  } else {
    for (const i of order) if (matches(tunes[i], words)) shown.push(i);
  }
  view.shown = shown;
  const all = tunes.length;
  const noun = all === 1 ? 'tune' : 'tunes';
  const number = (n) => n.toLocaleString('en');
  count_out.textContent = shown.length === all ? `${number(all)} ${noun}` : `${number(shown.length)} of ${number(all)} ${noun}`;
  nothing.hidden = shown.length > 0;
  nothing.textContent = all === 0 ? 'The collection has no tunes.' : 'No tune matches the search.';
  for (const th of document.querySelectorAll('#tunes th')) {
    const sorted = th.dataset.key === view.sort;
    th.setAttribute('aria-sort', sorted ? (view.descending ? 'descending' : 'ascending') : 'none');
  }
  paint_rows(true);
  show_player();
}

// ---------------------------------------------------------------- the rows
// Only the rows in and near the window are in the document, between two
// spacers, so that a table of many thousands of tunes paints and filters
// at once.

const overscan = 12;
let painted = { first: -1, last: -1 };
let row_height = 40;

function measure_rows() {
  const value = getComputedStyle(document.documentElement).getPropertyValue('--row-height');
  const probe = document.createElement('div');
  probe.style.height = value || '2.5rem';
  probe.style.position = 'absolute';
  probe.style.visibility = 'hidden';
  document.body.append(probe);
  row_height = probe.getBoundingClientRect().height || 40;
  probe.remove();
}

function cell(tr, className, text, title) {
  const td = document.createElement('td');
  td.className = className;
  td.textContent = text;
  if (title) td.title = title;
  tr.append(td);
  return td;
}

function make_row(index) {
  const tune = tunes[index];
  const tr = document.createElement('tr');
  tr.dataset.index = index;
  tr.className = 'tune';
  if (index === player.tune) tr.classList.add('current');
  const title = document.createElement('td');
  title.className = 'title';
  const play = document.createElement('button');
  play.type = 'button';
  play.className = 'title-play';
  play.textContent = tune.title;
  play.title = `Play ${tune.title}`;
  const info = document.createElement('button');
  info.type = 'button';
  info.className = 'info';
  info.textContent = 'i';
  info.title = 'Details and download';
  info.setAttribute('aria-label', `Details of ${tune.title}`);
  title.append(play, info);
  tr.append(title);
  cell(tr, 'author', tune.author);
  cell(tr, 'date', tune.date);
  cell(tr, 'tool', tune.tool);
  cell(tr, 'path', tune.path, tune.path);
  cell(tr, 'subtunes num', String(tune.subtunes), tune.subtunes === 1 ? '1 subtune' : `${tune.subtunes} subtunes`);
  const time = time_cell(tune);
  const td = cell(tr, `time num${time.mark ? ' suggested' : ''}`, time.text, time.note);
  td.dataset.note = time.mark ? 'suggested' : '';
  const problems = cell(tr, 'problems', '', tune.problems.join('\n'));
  if (tune.problems.length > 0) {
    const badge = document.createElement('span');
    badge.className = 'badge';
    badge.textContent = String(tune.problems.length);
    badge.dataset.count = String(tune.problems.length);
    const first = document.createElement('span');
    first.className = 'problem-text';
    first.textContent = tune.problems[0];
    problems.append(badge, first);
  }
  return tr;
}

function spacer(height) {
  const tr = document.createElement('tr');
  tr.className = 'spacer';
  tr.setAttribute('aria-hidden', 'true');
  const td = document.createElement('td');
  td.colSpan = 8;
  tr.append(td);
  tr.style.height = `${height}px`;
  return tr;
}

function paint_rows(force = false) {
  const count = view.shown.length;
  const top = rows.getBoundingClientRect().top + window.scrollY;
  const from = Math.floor((window.scrollY - top) / row_height);
  const first = Math.max(0, Math.min(count, from - overscan));
  const last = Math.min(count, Math.max(0, from + Math.ceil(window.innerHeight / row_height) + overscan));
  if (!force && first === painted.first && last === painted.last) return;
  painted = { first, last };
  const fragment = document.createDocumentFragment();
  fragment.append(spacer(first * row_height));
  for (let i = first; i < last; ++i) fragment.append(make_row(view.shown[i]));
  fragment.append(spacer((count - last) * row_height));
  rows.replaceChildren(fragment);
}

let paint_pending = false;
function paint_soon() {
  if (paint_pending) return;
  paint_pending = true;
  requestAnimationFrame(() => {
    paint_pending = false;
    paint_rows();
  });
}

function mark_current() {
  for (const tr of rows.querySelectorAll('tr.tune')) {
    tr.classList.toggle('current', Number(tr.dataset.index) === player.tune);
  }
}

// Scrolls the table so that the tune's row is in sight.
function reveal(index) {
  const at = view.shown.indexOf(index);
  if (at < 0) return;
  const top = rows.getBoundingClientRect().top + window.scrollY + at * row_height;
  const header = document.querySelector('.masthead').getBoundingClientRect().height + row_height;
  const bottom_room = player_bar.getBoundingClientRect().height;
  if (top - header < window.scrollY) {
    window.scrollTo(0, top - header);
  } else if (top + row_height > window.scrollY + window.innerHeight - bottom_room) {
    window.scrollTo(0, top + row_height - window.innerHeight + bottom_room);
  }
  paint_rows();
}

// ---------------------------------------------------------------- the URL
// ?q=SEARCH&sort=KEY (or -KEY, descending)&tune=PATH&sub=N

function save_state() {
  const params = new URLSearchParams();
  if (view.query) params.set('q', view.query);
  if (view.sort !== 'path' || view.descending) params.set('sort', `${view.descending ? '-' : ''}${view.sort}`);
  if (player.tune !== null) {
    params.set('tune', tunes[player.tune].path);
    if (player.subtune !== 1) params.set('sub', String(player.subtune));
  }
  const query = params.toString();
  const url = `${location.pathname}${query ? `?${query}` : ''}`;
  if (url !== `${location.pathname}${location.search}`) history.replaceState(null, '', url);
}

function restore_state() {
  const params = new URLSearchParams(location.search);
  view.query = params.get('q') || '';
  search_box.value = view.query;
  const sort = params.get('sort') || '';
  const key = sort.replace(/^-/, '');
  if (sort_keys.includes(key)) {
    view.sort = key;
    view.descending = sort.startsWith('-');
  }
  const path = params.get('tune');
  if (path !== null) {
    const tune = tunes.find((t) => t.path === path);
    if (tune) {
      const subtune = Number.parseInt(params.get('sub') || '1', 10);
      select(tune.index, subtune >= 1 && subtune <= tune.subtunes ? subtune : 1);
    }
  }
}

// ---------------------------------------------------------------- the engine

let engine_promise = null;

// The engine's module, loaded at the first need; it stays.
function engine() {
  if (!engine_promise) {
    engine_promise = import('./engine/druxsite-engine.js').then(async (module) => {
      const mod = await module.default({ locateFile: (name) => new URL(`engine/${name}`, location.href).href });
      const buffers = new Map();
      // A float buffer of the engine's memory for a slot, `frames` long.
      const buffer_of = (slot, frames) => {
        let at = buffers.get(slot);
        if (!at || at.frames < frames) {
          if (at) mod._free(at.pointer);
          at = { pointer: mod._malloc(frames * 4), frames };
          buffers.set(slot, at);
        }
        return at.pointer;
      };
      return {
        load(slot, bytes) {
          const pointer = mod._malloc(bytes.length || 1);
          mod.HEAPU8.set(bytes, pointer);
          const subtunes = mod._drux_load(slot, pointer, bytes.length);
          mod._free(pointer);
          return subtunes;
        },
        start: (slot, subtune, rate, seconds, fade_ms) => mod._drux_start(slot, subtune, rate, seconds, fade_ms) === 1,
        // Up to `frames` samples, as a new Float32Array (shorter at the end).
        render(slot, frames) {
          const pointer = buffer_of(slot, frames);
          const done = mod._drux_render(slot, pointer, frames);
          return mod.HEAPF32.slice(pointer / 4, pointer / 4 + done);
        },
        skip: (slot, frames) => mod._drux_skip(slot, frames),
      };
    });
  }
  return engine_promise;
}

// The files' bytes by their URLs: two names that differ only in bytes that
// are no UTF-8 have one path in the table, but each has its own URL.
const tune_bytes = new Map();
async function bytes_of(tune) {
  if (!tune_bytes.has(tune.href)) {
    const response = await fetch(tune.href);
    if (!response.ok) throw new Error(`${tune.path}: ${response.status} ${response.statusText}`);
    tune_bytes.set(tune.href, new Uint8Array(await response.arrayBuffer()));
  }
  return tune_bytes.get(tune.href);
}

// Lets the page breathe between pieces of long work.
const breathe = () => new Promise((resolve) => setTimeout(resolve, 0));

async function render(path, subtune = 1, seconds = 10, rate = 48000) {
  const tune = tunes.find((t) => t.path === path);
  if (!tune) throw new Error(`no tune ${path} on this page`);
  if (!Number.isInteger(subtune) || subtune < 1 || subtune > tune.subtunes) {
    throw new Error(`${path} has no subtune ${subtune} (it has ${tune.subtunes})`);
  }
  const e = await engine();
  if (e.load(render_slot, await bytes_of(tune)) === 0) throw new Error(`${path} is no TED music file`);
  // The engine counts whole seconds; the samples are cut to those asked for.
  if (!e.start(render_slot, subtune, rate, Math.ceil(seconds), 0)) {
    throw new Error(`${path}: subtune ${subtune} does not start`);
  }
  const out = new Float32Array(Math.round(seconds * rate));
  let at = 0;
  while (at < out.length) {
    const piece = e.render(render_slot, Math.min(rate, out.length - at));
    if (piece.length === 0) break;
    out.set(piece, at);
    at += piece.length;
    await breathe();
  }
  return out.subarray(0, at);
}

// ---------------------------------------------------------------- the player

const player = {
  tune: null,      // the index of the tune in the player
  subtune: 1,
  seconds: 0,      // how long the subtune plays; 0: no end
  state: 'idle',   // idle, loading, seeking, playing, paused, ended, error
  run: 0,          // counts the starts; messages of an older run are dropped
  rate: 0,
  base: 0,         // the frames skipped by a seek, before those played
  sent: 0,         // frames handed to the worklet in this run
  played: 0,       // frames the worklet played in this run
  heard: 0,        // frames played that were not silence, in all runs
  heard_before: 0, // of them, before this run
  rendered_all: false,
  resumable: false, // paused while playing: the worklet holds the rest
  from: 0,          // where the run was asked to start, in seconds
  context: null,
  node: null,
  gain: null,
  message: '',
};

// The audio context and the worklet, made at the first play (from a click
// or a key, as browsers want).
async function audio() {
  if (!player.context) {
    player.context = new AudioContext();
    player.gain = player.context.createGain();
    player.gain.gain.value = Number(volume_bar.value);
    player.gain.connect(player.context.destination);
    player.ready = player.context.audioWorklet.addModule('engine/druxsite-worklet.js').then(() => {
      player.node = new AudioWorkletNode(player.context, 'druxsite', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
      });
      player.node.connect(player.gain);
      player.node.port.onmessage = (event) => on_played(event.data);
    });
  }
  if (player.context.state === 'suspended') player.context.resume();
  await player.ready;
  return player.context;
}

function set_state(state, message = '') {
  player.state = state;
  player.message = message;
  player_bar.dataset.state = state;
  document.body.dataset.player = state;
  const playing = state === 'playing' || state === 'loading' || state === 'seeking';
  play_button.setAttribute('aria-label', playing ? 'Pause' : 'Play');
  show_player();
}

// Puts a tune in the player without playing it.
function select(index, subtune = 1) {
  player.tune = index;
  player.subtune = subtune;
  player.seconds = play_seconds(tunes[index], subtune);
  player.base = 0;
  player.played = 0;
  player.run += 1;
  player.resumable = false;
  set_state('paused');
  mark_current();
  save_state();
}

function show_player() {
  const tune = player.tune === null ? null : tunes[player.tune];
  // An author left empty is a field of spaces in the file.
  const author = tune ? tune.author.trim() : '';
  $('now-title').textContent = tune ? `${tune.title}${author ? ` \u2014 ${author}` : ''}` : 'Nothing playing';
  const status = { loading: 'loading\u2026', seeking: 'seeking\u2026', ended: 'ended', error: player.message }[player.state];
  $('now-sub').textContent = tune
    ? `subtune ${player.subtune}/${tune.subtunes}${status ? ` \u00b7 ${status}` : ''}`
    : (player.message || '');
  show_time();
  for (const id of ['prev-sub', 'next-sub']) $(id).disabled = !tune || tune.subtunes === 1;
  // Off where there is no tune to go to (the tune is first or last shown).
  const at = tune ? view.shown.indexOf(player.tune) : -1;
  $('prev-tune').disabled = view.shown.length === 0 || at === 0;
  $('next-tune').disabled = view.shown.length === 0 || (at >= 0 && at === view.shown.length - 1);
  seek_bar.disabled = !tune;
}

let seek_dragging = false;
function elapsed_seconds() {
  return player.rate > 0 ? (player.base + player.played) / player.rate : 0;
}
function show_time() {
  const length = player.seconds;
  const reach = length > 0 ? length : unlimited_seek_seconds;
  seek_bar.max = String(reach);
  if (!seek_dragging) {
    const elapsed = elapsed_seconds();
    $('elapsed').textContent = clock(elapsed);
    seek_bar.value = String(Math.min(reach, Math.floor(elapsed)));
  }
  $('length').textContent = player.tune === null ? '\u2013:\u2013\u2013' : length > 0 ? clock(length) : '\u221e';
  seek_bar.style.setProperty('--done', `${(100 * Number(seek_bar.value)) / reach}%`);
}

// Plays subtune `subtune` of tune `index` from `from` seconds on.
async function play(index, subtune = 1, from = 0) {
  const run = ++player.run;
  player.resumable = false;
  player.from = from;
  const tune = tunes[index];
  player.tune = index;
  player.subtune = subtune;
  player.seconds = play_seconds(tune, subtune);
  player.base = 0;
  player.played = 0;
  player.sent = 0;
  player.heard_before = player.heard;
  player.rendered_all = false;
  mark_current();
  save_state();
  set_state('loading');
  try {
    const context = await audio();
    const e = await engine();
    const bytes = await bytes_of(tune);
    if (run !== player.run) return;
    player.rate = context.sampleRate;
    if (e.load(play_slot, bytes) === 0) throw new Error('not a TED music file');
    if (!e.start(play_slot, subtune, player.rate, player.seconds, 0)) throw new Error(`subtune ${subtune} does not start`);
    player.node.port.postMessage({ type: 'start', run });
    if (from > 0) {
      // The engine has no way back or forth but rendering from the start.
      set_state('seeking');
      let left = Math.floor(from * player.rate);
      while (left > 0) {
        const done = e.skip(play_slot, Math.min(left, player.rate));
        if (done === 0) break;
        left -= done;
        player.base += done;
        show_time();
        await breathe();
        if (run !== player.run) return;
      }
    }
    set_state('playing');
    feed(e);
  } catch (error) {
    if (run === player.run) set_state('error', error.message || String(error));
  }
}

// Renders ahead of the worklet up to ahead_seconds.
function feed(e) {
  const ahead = Math.ceil(ahead_seconds * player.rate);
  while (!player.rendered_all && player.sent - player.played < ahead) {
    const samples = e.render(play_slot, block_frames);
    const count = samples.length; // the block is handed over, and empty here then
    if (count > 0) {
      player.node.port.postMessage({ type: 'block', run: player.run, samples }, [samples.buffer]);
      player.sent += count;
    }
    if (count < block_frames) {
      player.rendered_all = true;
      player.node.port.postMessage({ type: 'end', run: player.run });
    }
  }
}

function on_played(message) {
  if (message.type !== 'played' || message.run !== player.run) return;
  player.heard = player.heard_before + message.heard;
  player.played = message.frames;
  if (player.state === 'playing') {
    if (message.ended) {
      set_state('ended');
      advance();
      return;
    }
    engine().then(feed);
  }
  show_time();
}

// After a subtune's end: the next subtune, else the next tune of the table.
function advance() {
  const tune = tunes[player.tune];
  if (player.subtune < tune.subtunes) {
    play(player.tune, player.subtune + 1);
    return;
  }
  const at = view.shown.indexOf(player.tune);
  if (at >= 0 && at + 1 < view.shown.length) {
    play(view.shown[at + 1]);
    reveal(view.shown[at + 1]);
  }
}

function toggle() {
  if (player.tune === null) {
    if (view.shown.length > 0) play(view.shown[0]);
    return;
  }
  if (player.state === 'playing') {
    // Held where it is: the worklet keeps what it has queued.
    player.context.suspend();
    player.resumable = true;
    set_state('paused');
    return;
  }
  if (player.state === 'loading' || player.state === 'seeking') {
    // The start is dropped; play starts it again from the place asked for.
    player.run += 1;
    if (player.node) player.node.port.postMessage({ type: 'start', run: player.run });
    player.base = Math.floor(player.from * player.rate);
    player.played = 0;
    set_state('paused');
    return;
  }
  if (player.state === 'paused' && player.resumable) {
    player.resumable = false;
    player.context.resume();
    set_state('playing');
    engine().then(feed);
    return;
  }
  play(player.tune, player.subtune, player.state === 'paused' ? elapsed_seconds() : 0);
}

function step_subtune(by) {
  if (player.tune === null) return;
  const tune = tunes[player.tune];
  const subtune = player.subtune + by;
  if (subtune < 1 || subtune > tune.subtunes) return;
  play(player.tune, subtune);
}

function step_tune(by) {
  if (view.shown.length === 0) return;
  const at = player.tune === null ? -1 : view.shown.indexOf(player.tune);
  let next = at < 0 ? (by > 0 ? 0 : view.shown.length - 1) : at + by;
  next = Math.max(0, Math.min(view.shown.length - 1, next));
  if (next === at) return;
  play(view.shown[next]);
  reveal(view.shown[next]);
}

function seek(seconds) {
  if (player.tune === null) return;
  play(player.tune, player.subtune, seconds);
}

// ---------------------------------------------------------------- the detail view

const detail = $('detail');
let details_promise = null;
// The detail view's further fields of every tune, in the table's data order.
function details() {
  if (!details_promise) {
    details_promise = fetch('details.json').then((response) => {
      if (!response.ok) throw new Error(`details.json: ${response.status}`);
      return response.json();
    });
  }
  return details_promise;
}
async function open_detail(index) {
  const tune = tunes[index];
  detail.dataset.index = index;
  delete detail.dataset.loaded;
  const notes = $('detail-notes');
  notes.textContent = 'Loading\u2026';
  $('detail-title').textContent = tune.title;
  $('detail-author').textContent = [tune.author, tune.date, tune.tool].filter((t) => t.trim()).join(' \u00b7 ');
  const download = $('detail-download');
  download.href = tune.href;
  download.setAttribute('download', tune.path.split('/').pop());
  download.textContent = `Download ${tune.path.split('/').pop()}`;
  const problems = $('detail-problems');
  problems.replaceChildren(...tune.problems.map((text) => {
    const li = document.createElement('li');
    li.textContent = text;
    return li;
  }));
  const fields = $('detail-fields');
  fields.replaceChildren();
  const field = (key, value) => {
    const dt = document.createElement('dt');
    dt.textContent = key;
    const dd = document.createElement('dd');
    dd.textContent = value;
    fields.append(dt, dd);
    return dd;
  };
  // A long path breaks after its slashes rather than inside a name.
  const path_dd = field('Path', '');
  for (const [i, part] of tune.path.split('/').entries()) {
    if (i > 0) path_dd.append('/', document.createElement('wbr'));
    path_dd.append(part);
  }
  field('SubTunes', String(tune.subtunes));
  for (let k = 1; k <= tune.subtunes; ++k) {
    const [seconds, source] = tune.times[k - 1] || [0, 'n'];
    const text = { f: clock(seconds), s: `${clock(seconds)}, suggested by the play check`, u: 'Unlimited', n: 'none' }[source];
    field(k === 1 ? 'PlayTime' : `PlayTime${k}`, text);
  }
  detail.hidden = false;
  document.body.classList.add('detail-open');
  $('detail-close').focus({ preventScroll: true });
  const lines = await details().then((all) => all[index] || '', () => '');
  if (Number(detail.dataset.index) !== index) return;
  for (const line of lines.split('\n')) {
    const colon = line.indexOf(': ');
    if (colon < 0) continue;
    const dt = document.createElement('dt');
    dt.textContent = line.slice(0, colon);
    const dd = document.createElement('dd');
    dd.textContent = line.slice(colon + 2);
    fields.append(dt, dd);
  }
  if (!tune.notes) notes.textContent = 'No notes text.';
  if (tune.notes) {
    try {
      const response = await fetch(tune.notes);
      const text = response.ok ? await response.text() : '';
      if (Number(detail.dataset.index) === index) notes.textContent = text || 'No notes text.';
    } catch {
      notes.textContent = 'The notes text could not be read.';
    }
  }
  if (Number(detail.dataset.index) === index) detail.dataset.loaded = 'true';
}

function close_detail() {
  detail.hidden = true;
  document.body.classList.remove('detail-open');
}

// ---------------------------------------------------------------- wiring

search_box.addEventListener('input', () => {
  view.query = search_box.value;
  refresh_view();
  save_state();
});

for (const th of document.querySelectorAll('#tunes th')) {
  th.querySelector('button').addEventListener('click', () => {
    const key = th.dataset.key;
    view.descending = view.sort === key ? !view.descending : false;
    view.sort = key;
    refresh_view();
    save_state();
  });
}

rows.addEventListener('click', (event) => {
  const tr = event.target.closest('tr.tune');
  if (!tr) return;
  const index = Number(tr.dataset.index);
  if (event.target.closest('.info')) {
    open_detail(index);
    return;
  }
  play(index);
});

play_button.addEventListener('click', toggle);
$('prev-sub').addEventListener('click', () => step_subtune(-1));
$('next-sub').addEventListener('click', () => step_subtune(1));
$('prev-tune').addEventListener('click', () => step_tune(-1));
$('next-tune').addEventListener('click', () => step_tune(1));
$('detail-close').addEventListener('click', close_detail);
$('detail-play').addEventListener('click', () => play(Number(detail.dataset.index)));

seek_bar.addEventListener('input', () => {
  seek_dragging = true;
  $('elapsed').textContent = clock(Number(seek_bar.value));
  seek_bar.style.setProperty('--done', `${(100 * Number(seek_bar.value)) / Number(seek_bar.max)}%`);
});
seek_bar.addEventListener('change', () => {
  seek_dragging = false;
  seek(Number(seek_bar.value));
});
volume_bar.addEventListener('input', () => {
  if (player.gain) player.gain.gain.value = Number(volume_bar.value);
  volume_bar.style.setProperty('--done', `${100 * Number(volume_bar.value)}%`);
});
volume_bar.style.setProperty('--done', `${100 * Number(volume_bar.value)}%`);

document.addEventListener('keydown', (event) => {
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  const target = event.target;
  const typing = target instanceof HTMLInputElement && target.type !== 'range';
  if (event.key === 'Escape') {
    if (!detail.hidden) close_detail();
    else if (typing && search_box.value) {
      search_box.value = '';
      search_box.dispatchEvent(new Event('input'));
    }
    return;
  }
  if (typing) return;
  const on_range = target instanceof HTMLInputElement;
  const actions = {
    ' ': toggle,
    n: () => step_subtune(1),
    p: () => step_subtune(-1),
    ArrowDown: () => step_tune(1),
    ArrowUp: () => step_tune(-1),
    ArrowRight: () => step_tune(1),
    ArrowLeft: () => step_tune(-1),
  };
  if (on_range && event.key.startsWith('Arrow')) return;
  const action = actions[event.key];
  if (!action) return;
  event.preventDefault();
  action();
});

// A focused button takes space on its release: space is the player's alone.
document.addEventListener('keyup', (event) => {
  if (event.key === ' ' && event.target instanceof HTMLButtonElement) event.preventDefault();
});

window.addEventListener('scroll', paint_soon, { passive: true });
window.addEventListener('resize', () => {
  measure_rows();
  paint_rows(true);
});

window.druxsite = {
  render,
  // What the player is doing, for tests and for pages built on this one.
  state: () => ({
    tune: player.tune === null ? null : tunes[player.tune].path,
    subtune: player.subtune,
    state: player.state,
    elapsed: elapsed_seconds(),
    length: player.seconds,
    frames: player.played,
    heard: player.heard,
    rate: player.rate,
    shown: view.shown.map((i) => tunes[i].path),
  }),
};

measure_rows();
restore_state();
refresh_view();
if (player.tune !== null) reveal(player.tune);
show_player();
performance.mark('druxsite:table');
// The first frame with the table in it.
requestAnimationFrame(() => setTimeout(() => performance.mark('druxsite:painted'), 0));
document.documentElement.dataset.ready = 'true';
