// Korvana's web page: the live picture, state and recordings of every camera.
// Hooks the browser test relies on, keep them stable:
//   section.camera[data-camera="N"]   one card per camera of api/status
//   img.live                          the live MJPEG picture
//   .caption .state .fps .free .file  texts (.state also as data-state)
//   .motion-dot                       has class "on" while something moves
//   .timeline .bar                    motion of the chosen day (data-name, data-offset in seconds)
//   .offer                            shown by a click on a bar: a.download, .chosen, .periods li
//   .recordings li                    recordings of the last 3 days up to the chosen day
//   #day, #conn                       the date input and the "connection lost" note
'use strict';
(function() {
const DAYS_LISTED = 3;
const PERIODS_LISTED = 20;  // per recording in the list; the timeline shows them all
// Built without the user:password@ of the address bar: fetch() refuses URLs holding one.
const base = new URL('.', location.href);
base.username = '';
base.password = '';
const url = (path) => new URL(path, base).href;

const grid = document.getElementById('cameras');
const empty = document.getElementById('empty');
const dayInput = document.getElementById('day');
const conn = document.getElementById('conn');
const template = document.getElementById('card');
const cards = new Map();  // camera number -> card

const pad = (n) => String(n).padStart(2, '0');
const isoDay = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const clock = (d) => `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
const hms = (s) => {
  s = Math.max(0, Math.floor(Number(s) || 0));
  return `${pad(Math.floor(s / 3600))}:${pad(Math.floor(s / 60) % 60)}:${pad(s % 60)}`;
};
// A time of day, with its date when it is not on the reference day.
const stamp = (ms, refDay) => {
  const d = new Date(ms);
  return isoDay(d) === refDay ? clock(d) : `${isoDay(d)} ${clock(d)}`;
};
const span = (a, b, refDay) => `${stamp(a, refDay)}–${stamp(b, isoDay(new Date(a)))}`;
const size = (bytes) => {
  const n = Number(bytes) || 0;
  if (n >= 1e9) return `${(n / 1e9).toFixed(1)} GB`;
  if (n >= 1e6) return `${(n / 1e6).toFixed(1)} MB`;
  return `${Math.ceil(n / 1e3)} kB`;
};
const el = (tag, cls, text) => {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
};

// Local midnight of the chosen day, moved by whole days (a Date copes with DST days).
function dayStart(shift = 0) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(dayInput.value);
  const d = m ? new Date(+m[1], +m[2] - 1, +m[3]) : new Date();
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + shift).getTime();
}

async function getText(path) {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), 8000);
  try {
    const r = await fetch(url(path), {cache: 'no-store', signal: abort.signal});
    if (!r.ok) throw new Error(`HTTP ${r.status}`);
    return await r.text();
  } finally {
    clearTimeout(timer);
  }
}

// Recordings as numbers of milliseconds; anything malformed is dropped or made harmless.
function readRecordings(list) {
  const time = (s) => {
    const t = Date.parse(s);
    return Number.isNaN(t) ? null : t;
  };
  const recs = [];
  for (const r of Array.isArray(list) ? list : []) {
    if (!r || typeof r.name !== 'string' || time(r.start) === null) continue;
    const start = time(r.start);
    const periods = (Array.isArray(r.motion) ? r.motion : [])
                        .filter((p) => p && time(p.start) !== null)
                        .map((p) => ({
                               start: time(p.start),
                               end: Math.max(time(p.start), time(p.end) ?? 0),
                               offset: Number(p.offset) || 0
                             }))
                        .sort((a, b) => a.start - b.start);
    const end = Math.max(start, time(r.end) ?? 0, ...periods.map((p) => p.end));
    recs.push({name: r.name, bytes: r.bytes, start, end, periods});
  }
  return recs.sort((a, b) => b.start - a.start);
}

function addCard(n) {
  const node = template.content.firstElementChild.cloneNode(true);
  const q = (s) => node.querySelector(s);
  const card = {
    n,
    node,
    img: q('img.live'),
    strip: q('.strip'),
    offer: q('.offer'),
    recs: [],
    recText: null,
    retry: 0
  };
  node.dataset.camera = String(n);
  card.img.addEventListener('load', () => {
    q('.nopic').hidden = true;
  });
  card.img.addEventListener('error', () => {
    // A refused stream (too many viewers, program restarting) is tried again shortly.
    q('.nopic').hidden = false;
    clearTimeout(card.retry);
    card.retry = setTimeout(() => startStream(card), 3000);
  });
  card.strip.addEventListener('click', (e) => pickBar(card, e));
  q('.offer .close').addEventListener('click', () => {
    card.offer.hidden = true;
  });
  const ticks = q('.ticks');
  for (let h = 0; h <= 24; h += 3) {
    const t = el('span', 'tick', pad(h));
    t.style.left = `${(h / 24) * 100}%`;
    ticks.append(t);
  }
  const after = [...cards.values()].filter((c) => c.n > n).sort((a, b) => a.n - b.n)[0];
  grid.insertBefore(node, after ? after.node : null);
  cards.set(n, card);
  startStream(card);
  loadRecordings(card);
  return card;
}

function startStream(card) {
  clearTimeout(card.retry);
  card.img.src = url(`cameras/${card.n}/live.mjpg?t=${Date.now()}`);
}

// The browser tells nothing when a running MJPEG stream ends, so a picture that has
// not changed for 20 s is asked for anew (a still room without a clock only reloads).
const probe = document.createElement('canvas');
probe.width = 80;
probe.height = 60;
const probeCtx = probe.getContext('2d', {willReadFrequently: true});
function watchStreams() {
  for (const card of cards.values()) {
    let sum = null;
    try {
      if (card.img.complete && card.img.naturalWidth) {
        probeCtx.drawImage(card.img, 0, 0, probe.width, probe.height);
        sum = 0;
        for (const v of probeCtx.getImageData(0, 0, probe.width, probe.height).data)
          sum = (sum * 31 + v) | 0;
      }
    } catch (e) {
      sum = null;
    }
    card.still = sum === card.sum ? (card.still || 0) + 1 : 0;
    card.sum = sum;
    if (card.still >= 4) {
      card.still = 0;
      startStream(card);
    }
  }
}

function removeCard(card) {
  clearTimeout(card.retry);
  card.img.removeAttribute('src');  // ends the stream
  card.node.remove();
  cards.delete(card.n);
}

function showStatus(st) {
  const cams = Array.isArray(st && st.cameras) ? st.cameras : [];
  document.getElementById('scheduler').textContent =
      `${st && st.running ? 'Running' : 'Stopped'} · scheduler ${
          st && st.scheduler === 'on' ? 'on' : 'off'}` +
      (st && st.holiday ? ' · holiday' : '');
  const seen = new Set();
  for (const c of cams) {
    const n = c && typeof c === 'object' ? c.camera : null;
    if (!Number.isInteger(n) || n < 0 || seen.has(n)) continue;
    seen.add(n);
    const card = cards.get(n) || addCard(n);
    const q = (s) => card.node.querySelector(s);
    const state = String(c.state ?? '');
    if (card.state === 'down' && state !== 'down') startStream(card);  // its camera is back
    card.state = state;
    q('.caption').textContent = String(c.caption || `Camera ${n}`);
    q('.state').textContent = state;
    q('.state').dataset.state = state;
    q('.motion-dot').classList.toggle('on', c.motion === true);
    q('.fps').textContent =
        Number.isFinite(c.frames10s) ? `${(c.frames10s / 10).toFixed(1)} fps` : '';
    const mb = Number(c.freemb);
    q('.free').textContent = c.freemb == null || !Number.isFinite(mb) ? '' :
        mb >= 1024 ? `${(mb / 1024).toFixed(1)} GB free` :
                     `${Math.round(mb)} MB free`;
    const file = typeof c.file === 'string' ? c.file : '';
    q('.file').textContent = file.split('/').pop();
    q('.file').title = file;
  }
  for (const card of [...cards.values()])
    if (!seen.has(card.n)) removeCard(card);
  empty.hidden = cards.size > 0;
}

async function loadRecordings(card, redraw) {
  try {
    const text = await getText(`cameras/${card.n}/recordings`);
    if (text !== card.recText) {
      card.recText = text;
      card.recs = readRecordings(JSON.parse(text));
      redraw = true;
    }
  } catch (e) {
    // The status poll tells about a lost connection; the old list stays until the next try.
  }
  if (redraw && cards.get(card.n) === card) drawRecordings(card);
}

function drawRecordings(card) {
  const d0 = dayStart(), d1 = dayStart(1), from = dayStart(1 - DAYS_LISTED);
  // Periods closer than a pixel or two share one bar, so a busy day stays a light page.
  const msPerPx = (d1 - d0) / (card.strip.clientWidth || 600);
  const bars = [];
  for (const rec of card.recs) {
    for (const p of rec.periods) {
      if (p.end < d0 || p.start >= d1) continue;
      const last = bars[bars.length - 1];
      if (last && last.rec === rec && p.start - last.end < 2 * msPerPx) {
        last.periods.push(p);
        last.end = Math.max(last.end, p.end);
      } else {
        bars.push({rec, periods: [p], start: p.start, end: p.end});
      }
    }
  }
  const nodes = bars.map((b, i) => {
    const bar = el('span', 'bar');
    const a = Math.max(b.start, d0), z = Math.min(b.end, d1);
    bar.style.left = `${((a - d0) / (d1 - d0)) * 100}%`;
    bar.style.width = `${((z - a) / (d1 - d0)) * 100}%`;
    bar.dataset.name = b.rec.name;
    bar.dataset.offset = String(b.periods[0].offset);
    bar.dataset.i = String(i);
    bar.title = `${span(b.start, b.end, isoDay(new Date(d0)))} ${b.rec.name}`;
    return bar;
  });
  card.bars = bars;
  const now = el('span', 'now');
  now.hidden = Date.now() < d0 || Date.now() >= d1;
  now.style.left = `${((Date.now() - d0) / (d1 - d0)) * 100}%`;
  card.strip.replaceChildren(now, ...nodes);  // bars over the marker

  const list = card.node.querySelector('.recordings');
  const items = card.recs.filter((r) => r.end >= from && r.start < d1).map((rec) => {
    const li = el('li');
    const a = el('a', 'download', rec.name);
    a.href = url(`cameras/${card.n}/recordings/${encodeURIComponent(rec.name)}`);
    a.download = rec.name;
    li.append(a, el('span', 'when', ` ${span(rec.start, rec.end, '')}, ${size(rec.bytes)}`));
    const ul = el('ul', 'motion');
    const day = isoDay(new Date(rec.start));
    // A recording of a busy day lists its latest periods; the timeline has them all.
    const hidden = Math.max(0, rec.periods.length - PERIODS_LISTED);
    if (hidden) ul.append(el('li', 'more', `${hidden} earlier periods`));
    for (const p of rec.periods.slice(hidden))
      ul.append(el('li', '', `${span(p.start, p.end, day)} at ${hms(p.offset)} into the file`));
    if (ul.childElementCount) li.append(ul);
    return li;
  });
  if (!items.length) items.push(el('li', 'none', 'No recordings on these days.'));
  list.replaceChildren(...items);
}

// A tap picks the bar under it or, on a phone, the nearest one within a finger's width.
function pickBar(card, e) {
  let bar = e.target.closest('.bar');
  if (!bar) {
    let best = 16;
    for (const b of card.strip.querySelectorAll('.bar')) {
      const r = b.getBoundingClientRect();
      const dist = Math.max(0, r.left - e.clientX, e.clientX - r.right);
      if (dist <= best) {
        best = dist;
        bar = b;
      }
    }
  }
  const hit = bar && card.bars && card.bars[Number(bar.dataset.i)];
  if (!hit) return;
  // A bar may stand for many periods: the one nearest to the tap is offered.
  const r = card.strip.getBoundingClientRect();
  const t = dayStart() + ((e.clientX - r.left) / (r.width || 1)) * (dayStart(1) - dayStart());
  const gap = (p) => Math.max(0, p.start - t, t - p.end);
  let i = 0;
  hit.periods.forEach((p, k) => {
    if (gap(p) < gap(hit.periods[i])) i = k;
  });
  offer(card, hit.rec, hit.periods, i);
}

function offer(card, rec, periods, i) {
  const q = (s) => card.offer.querySelector(s);
  const a = q('a.download');
  a.href = url(`cameras/${card.n}/recordings/${encodeURIComponent(rec.name)}`);
  a.download = rec.name;
  a.textContent = rec.name;
  q('.size').textContent = size(rec.bytes);
  const p = periods[i];
  q('.chosen').textContent =
      `Motion ${span(p.start, p.end, isoDay(new Date(dayStart())))}, period at ${
          hms(p.offset)} into the file`;
  const near = periods.slice(Math.max(0, i - 5), i + 6);
  q('.periods')
      .replaceChildren(...near.map(
          (o) =>
              el('li', o === p ? 'picked' : '',
                 `${span(o.start, o.end, isoDay(new Date(o.start)))} at ${
                     hms(o.offset)} into the file`)));
  card.offer.hidden = false;
}

async function pollStatus() {
  try {
    showStatus(JSON.parse(await getText('api/status')));
    if (!conn.hidden) cards.forEach(startStream);  // streams cut with the connection
    conn.hidden = true;
  } catch (e) {
    conn.hidden = false;
  }
  setTimeout(pollStatus, 1000);
}

let today = isoDay(new Date());
async function pollRecordings() {
  // The page follows the calendar past midnight unless another day was chosen.
  const now = isoDay(new Date());
  if (now !== today && (dayInput.value === today || !dayInput.value)) dayInput.value = now;
  today = now;
  for (const card of [...cards.values()]) await loadRecordings(card, true);
  setTimeout(pollRecordings, 10000);
}

dayInput.value = today;
dayInput.addEventListener('change', () => {
  for (const card of cards.values()) {
    card.offer.hidden = true;
    drawRecordings(card);
    loadRecordings(card);
  }
});
pollStatus();
setTimeout(pollRecordings, 10000);
setInterval(watchStreams, 5000);
})();
