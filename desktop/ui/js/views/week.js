// Your week: a recap of the last seven days worked out on this computer, what Tidy could
// do, and every upcoming date found in the user's files. The recap can be shared as a
// picture that holds numbers only.

import { call, inApp } from '../api.js';
import { esc, fmtBytes, plural, domainOf, fileName, toast, sheet, icon } from '../ui.js';
import { site } from '../site.js';
import { calTile, whenLabel, whereOf, kindOf, tile, hydrateThumbs, openTarget, revealText } from './collections.js';
import { errorText, windowRows, drawingLife } from './common.js';

const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];
const FONT = 'Inter, -apple-system, "Segoe UI", system-ui, sans-serif';
const num = (n) => (Number(n) || 0).toLocaleString();

// The product's address as people write it: no scheme, no trailing slash.
export function siteAddress() {
  return String(site.website ?? '').replace(/^[a-z][a-z0-9+.-]*:\/\//i, '').replace(/\/+$/, '');
}

export function rangeText(since, until) {
  const a = new Date(since);
  const b = new Date(until);
  if (a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth()) {
    return `${a.getDate()} – ${b.getDate()} ${MONTHS[b.getMonth()]}`;
  }
  return `${a.getDate()} ${MONTHS[a.getMonth()].slice(0, 3)} – ${b.getDate()} ${MONTHS[b.getMonth()].slice(0, 3)}`;
}

export function findHeadline(search) {
  if (!search) return null;
  const found = Number(search.found) || 0;
  const first = Number(search.first_try) || 0;
  if (found > 0) {
    let line = `Found ${found} ${found === 1 ? 'file' : 'files'} this week`;
    if (first > 0) line += `, ${first === found && found > 1 ? 'all' : first} on the first try`;
    return line;
  }
  if (search.avg_ms != null && Number(search.avg_ms) !== 0) return `Average time to find: ${(Number(search.avg_ms) / 1000).toFixed(1)} s`;
  return null;
}

const MONTH_RE = '(jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\\.?';
const MONTH_NO = { jan: 1, feb: 2, mar: 3, apr: 4, may: 5, jun: 6, jul: 7, aug: 8, sep: 9, oct: 10, nov: 11, dec: 12 };
const FORMS = [
  [new RegExp(`\\b(\\d{1,2})(?:st|nd|rd|th)?[\\s\\-/.]+${MONTH_RE},?[\\s\\-/.]+(\\d{4})\\b`, 'gi'), (m) => [[+m[3], MONTH_NO[m[2].toLowerCase()], +m[1]]]],
  [new RegExp(`\\b${MONTH_RE}\\s+(\\d{1,2})(?:st|nd|rd|th)?,?\\s+(\\d{4})\\b`, 'gi'), (m) => [[+m[3], MONTH_NO[m[1].toLowerCase()], +m[2]]]],
  [/\b(\d{4})-(\d{2})-(\d{2})\b/g, (m) => [[+m[1], +m[2], +m[3]]]],
  [/\b(\d{1,2})[/.-](\d{1,2})[/.-](\d{4})\b/g, (m) => [[+m[3], +m[2], +m[1]], [+m[3], +m[1], +m[2]]]],
];

// Marks every written form of the date in a text; everything else is escaped.
export function markDate(text, date) {
  const t = String(text ?? '');
  const [y, mo, d] = String(date ?? '').split('-').map(Number);
  const found = [];
  for (const [re, readings] of FORMS) {
    for (const m of t.matchAll(re)) {
      if (readings(m).some(([a, b, c]) => a === y && b === mo && c === d)) found.push([m.index, m.index + m[0].length]);
    }
  }
  found.sort((a, b) => a[0] - b[0] || b[1] - a[1]);
  let out = '';
  let last = 0;
  for (const [s, e] of found) {
    if (s < last) continue;
    out += esc(t.slice(last, s)) + '<mark>' + esc(t.slice(s, e)) + '</mark>';
    last = e;
  }
  return out + esc(t.slice(last));
}

function datePlace(dt) {
  if (dt.path) return whereOf(dt.path);
  if (dt.url) return 'Web page · ' + domainOf(dt.url);
  return '';
}

function dateTile(dt) {
  const name = fileName(dt.path || dt.name || '');
  const dot = name.indexOf('.');
  const ext = dot >= 0 && name.slice(dot + 1) ? name.slice(name.lastIndexOf('.') + 1) : '';
  return tile(kindOf({ path: dt.path, url: dt.url, ext }, 'doc'), dt);
}

function statTiles(recap, tidy) {
  const tiles = [
    { value: num(recap.new_files), label: 'new files' },
    { value: num(recap.pages), label: 'web pages read' },
    { value: num(recap.found), label: 'things found with Vellumark' },
  ];
  // fmtBytes never shows less than 1 KB, so nothing to get back shows no tile at all.
  if (tidy && typeof tidy.space_bytes === 'number' && tidy.space_bytes > 0) {
    tiles.push({ value: fmtBytes(tidy.space_bytes), label: 'space you could get back' });
  }
  return tiles;
}

function tidyFigures(tidy) {
  const n = (x) => (Array.isArray(x) ? x.length : 0);
  const out = [];
  if (n(tidy.renames) > 0) out.push(plural(n(tidy.renames), 'file') + ' to rename');
  if (n(tidy.groups) > 0) out.push(plural(n(tidy.groups), 'group') + ' to put together');
  if (Number(tidy.space_bytes) > 0) out.push(fmtBytes(tidy.space_bytes) + ' of space to get back');
  if (n(tidy.safe) > 0) out.push(plural(n(tidy.safe), 'private file') + ' to keep safe');
  return out;
}

export async function renderWeek(root, ctx, params = {}) {
  const signal = drawingLife(root, ctx);
  const tok = Math.random().toString(36).slice(2);
  root.dataset.lbaTok = tok;
  const alive = () => !signal.aborted;
  root.innerHTML = `<div class="lbA" data-lba-tok="${tok}"><div class="loading-row"><span class="spinner"></span></div></div>`;
  const [recap, dates, tidy] = await Promise.all([
    call('week_recap').catch((e) => ({ error: errorText(e, '') })),
    call('lib_upcoming').catch(() => []),
    call('tidy_suggestions').catch(() => null),
  ]);
  if (!alive()) return;
  if (!recap || recap.error !== undefined) {
    root.innerHTML = `<div class="empty">${icon('week')}<h3>Your week isn't available</h3><p>${esc(recap?.error || 'Try again in a moment.')}</p></div>`;
    return;
  }
  const list = Array.isArray(dates) ? dates : [];
  const tiles = statTiles(recap, tidy);
  const top = (Array.isArray(recap.top_projects) ? recap.top_projects : []).slice(0, 3);
  const largest = Math.max(0.0001, ...top.map((p) => Number(p.share) || 0));
  const headline = findHeadline(recap.search);
  const projects = Number(recap.projects) || 0;
  let tidyBox = '';
  if (tidy) {
    const count = Number(tidy.count) || 0;
    const figures = tidyFigures(tidy);
    tidyBox = `<div class="lbA-box lbA-tidy"><h4>${count > 0 ? 'Tidy has ' + esc(plural(count, 'suggestion')) : 'Tidy has nothing for you'}</h4>` +
      `<p class="small">${count > 0 && figures.length ? esc(figures.join(', ') + '.') : 'Your files are in good shape right now.'}</p>` +
      '<button type="button" class="btn primary lbA-opentidy">Open Tidy</button></div>';
  }
  root.innerHTML = `<div class="lbA" data-lba-tok="${tok}">` +
    `<div class="lbA-weekhead"><p class="lbA-lead">${esc(rangeText(recap.since_ms, recap.until_ms))} · worked out on this computer, never uploaded.</p>` +
    `<button type="button" class="btn primary lbA-share">${icon('export')}<span>Share as image</span></button></div>` +
    '<div class="lbA-recap"><div class="lbA-rc"><small>This week</small>' +
    (projects > 0 ? `<h3>You worked on <em>${esc(plural(projects, 'project'))}</em>.</h3>` : '<h3>A quiet week <em>so far</em>.</h3>') +
    (headline ? `<p class="lbA-headline">${esc(headline)}</p>` : '') +
    `<div class="lbA-stats${tiles.length === 3 ? ' three' : ''}">${tiles.map((t) => `<div class="st"><b>${esc(t.value)}</b><span>${esc(t.label)}</span></div>`).join('')}</div>` +
    (top.length ? '<div class="lbA-top3">' + top.map((p) =>
      `<div class="tp"><span class="nm" title="${esc(p.title)}">${esc(p.title)}</span>` +
      `<span class="tr"><i style="width:${Math.max(4, Math.round((Number(p.share) || 0) / largest * 100))}%"></i></span>` +
      `<span class="pc">${Math.round((Number(p.share) || 0) * 100)}%</span></div>`).join('') + '</div>' : '') +
    '</div><div class="lbA-side"><div class="lbA-box"><h4>This week in numbers</h4><div class="lbA-facts">' +
    `<span>Busiest day</span><b>${esc(recap.busiest_day || 'Not enough yet')}</b>` +
    `<span>Most used app</span><b>${esc(recap.top_app || 'Not enough yet')}</b>` +
    `<span>Dates found in new files</span><b>${esc(num(recap.dates_found))}</b></div></div>${tidyBox}</div></div>` +
    '<section class="lbA-sec" id="lbA-dates"><h3>Upcoming dates <small>· click a file to see where the date was found</small></h3>' +
    (list.length ? '<div class="lbA-dlist"></div>'
      : `<div class="empty lbA-empty small">${icon('week')}<h3>No upcoming dates yet</h3><p>When a bill, contract or policy has a date on it, Vellumark will list it here.</p></div>`) +
    '</section></div>';

  root.querySelector('.lbA-share').addEventListener('click', () => shareImage({ recap, tiles, top, headline }));
  root.querySelector('.lbA-opentidy')?.addEventListener('click', () => ctx.navigate('tidy'));

  let flashId = null;
  const drawRow = (i) => {
    const dt = list[i];
    const w = whenLabel(Number(dt.days_away));
    return `<div class="lbA-drow${dt.id === flashId ? ' flash' : ''}" data-i="${i}" data-id="${esc(dt.id)}">${calTile(dt.date)}` +
      `<div class="lb"><b>${esc(dt.label)}</b><span class="${w.soon ? 'soon' : ''}">${esc(w.text)}</span></div>` +
      `<button type="button" class="lbA-fbtn" title="${esc(dt.name)}">${dateTile(dt)}<span>${esc(dt.name)}</span></button>` +
      `<div class="in">${esc(datePlace(dt))}</div></div>`;
  };
  const host = root.querySelector('.lbA-dlist');
  let rows = null;
  if (host) {
    rows = windowRows(host, list.length, drawRow, { guess: 62, onPaint: (body) => hydrateThumbs(body) });
    host.addEventListener('click', (e) => {
      const b = e.target.closest('.lbA-fbtn');
      if (b) whereFound(list[Number(b.closest('.lbA-drow').dataset.i)]);
    });
  }
  hydrateThumbs(root);

  if (params?.dates || params?.highlight != null) {
    setTimeout(() => {
      if (!alive()) return;
      const section = root.querySelector('#lbA-dates');
      const i = params.highlight == null || !rows ? -1 : list.findIndex((d) => String(d.id) === String(params.highlight));
      if (i >= 0) {
        flashId = list[i].id;
        rows.refresh();
      }
      // The dates come to the top of the view; a row further down than that shows is
      // brought into view itself.
      const view = root.closest('.view') ?? document.scrollingElement;
      const below = i >= 0 ? host.getBoundingClientRect().top - section.getBoundingClientRect().top + rows.top(i + 1) : 0;
      if (below > view.clientHeight) rows.reveal(i);
      else section.scrollIntoView({ behavior: 'smooth', block: 'start' });
      if (i < 0) return;
      setTimeout(() => {
        flashId = null;
        for (const el of root.querySelectorAll('.lbA-drow.flash')) el.classList.remove('flash');
      }, 1800);
    }, 80);
  }

  document.addEventListener('vm-library-updated', () => renderWeek(root, ctx, {}), { signal, once: true });
}

async function whereFound(dt) {
  if (!dt) return;
  const reveal = dt.path ? `<button type="button" class="btn" data-result="reveal">${esc(revealText())}</button>` : '';
  const openLabel = dt.url && !dt.path ? 'Open the page' : 'Open';
  const place = datePlace(dt);
  const result = await sheet(
    `<div class="lbA-pvhead">${dateTile(dt)}<div><h3 class="selectable">${esc(dt.name)}</h3>` +
    `<p class="small muted">${esc(place)} · date found: <b>${esc(dt.label)}</b></p></div></div>` +
    (dt.snippet ? `<div class="lbA-ex big selectable">${markDate(dt.snippet, dt.date)}</div>` : '<p class="muted">No text was kept for this one.</p>') +
    `<div class="buttons">${reveal}<button type="button" class="btn" data-result="close">Close</button>` +
    `<button type="button" class="btn primary" data-result="open">${openLabel}</button></div>`,
    { wide: true, onMount: (el) => hydrateThumbs(el) },
  );
  if (result === 'open') openTarget(dt);
  else if (result === 'reveal') openTarget(dt, { reveal: true });
}

// ---- The picture to share ----

function rounded(g, x, y, w, h, r) {
  g.beginPath();
  g.moveTo(x + r, y);
  g.arc(x + w - r, y + r, r, -Math.PI / 2, 0);
  g.arc(x + w - r, y + h - r, r, 0, Math.PI / 2);
  g.arc(x + r, y + h - r, r, Math.PI / 2, Math.PI);
  g.arc(x + r, y + r, r, Math.PI, Math.PI * 1.5);
  g.closePath();
}

function wrap(g, text, width) {
  const lines = [];
  let line = '';
  for (const word of String(text).split(/\s+/).filter(Boolean)) {
    const next = line ? line + ' ' + word : word;
    if (line && g.measureText(next).width > width) {
      lines.push(line);
      line = word;
    } else {
      line = next;
    }
  }
  if (line) lines.push(line);
  return lines;
}

export function drawCard(canvas, data, withNames, logo) {
  canvas.width = 1200;
  canvas.height = 675;
  const g = canvas.getContext('2d');
  const font = (w, s) => `${w} ${s}px ${FONT}`;
  const text = (t, x, y, w, s, color, align = 'left') => {
    g.font = font(w, s);
    g.fillStyle = color;
    g.textAlign = align;
    g.fillText(t, x, y);
  };
  g.textBaseline = 'alphabetic';
  const bg = g.createLinearGradient(0, 0, 720, 675);
  bg.addColorStop(0, '#16204A');
  bg.addColorStop(1, '#0B1230');
  g.fillStyle = bg;
  g.fillRect(0, 0, 1200, 675);
  const glow = g.createRadialGradient(1080, 80, 10, 1080, 80, 340);
  glow.addColorStop(0, 'rgba(124,92,252,.5)');
  glow.addColorStop(1, 'rgba(124,92,252,0)');
  g.fillStyle = glow;
  g.fillRect(0, 0, 1200, 675);
  const address = siteAddress();
  let col = 72;
  if (logo) {
    g.save();
    rounded(g, 72, 52, 52, 52, 13);
    g.clip();
    g.drawImage(logo, 72, 52, 52, 52);
    g.restore();
    col = 140;
  }
  text('MY WEEK WITH VELLUMARK', col, 86, 700, 22, '#9DB8FF');
  if (logo && address) text(address, col, 108, 600, 18, 'rgba(255,255,255,.55)');
  const projects = Number(data.recap.projects) || 0;
  if (projects > 0) {
    text('I worked on ', 72, 168, 800, 58, '#FFFFFF');
    const w = g.measureText('I worked on ').width;
    text(plural(projects, 'project'), 72 + w, 168, 800, 58, '#C4B5FD');
  } else {
    text('A quiet week', 72, 168, 800, 58, '#FFFFFF');
  }
  text(rangeText(data.recap.since_ms, data.recap.until_ms), 72, 208, 500, 24, 'rgba(255,255,255,.6)');
  if (data.headline) text(data.headline, 72, 262, 800, 38, '#8FF0B4');
  const n = data.tiles.length;
  const tw = (1200 - 144 - 18 * (n - 1)) / n;
  const ty = data.headline ? 296 : 250;
  data.tiles.forEach((t, i) => {
    const x = 72 + i * (tw + 18);
    g.fillStyle = 'rgba(255,255,255,.08)';
    rounded(g, x, ty, tw, 132, 20);
    g.fill();
    text(t.value, x + 24, ty + 70, 800, 52, '#FFFFFF');
    g.font = font(500, 19);
    wrap(g, t.label, tw - 40).forEach((line, j) => text(line, x + 24, ty + 102 + 22 * j, 500, 19, 'rgba(255,255,255,.65)'));
  });
  const largest = Math.max(0.0001, ...data.top.map((p) => Number(p.share) || 0));
  data.top.slice(0, 3).forEach((p, i) => {
    const y = (data.headline ? 478 : 432) + 46 * i;
    const name = withNames ? Array.from(String(p.title ?? '')).slice(0, 26).join('') : 'Project ' + (i + 1);
    text(name, 72, y + 18, 600, 22, 'rgba(255,255,255,.85)');
    g.fillStyle = 'rgba(255,255,255,.1)';
    rounded(g, 330, y, 708, 14, 7);
    g.fill();
    const bar = g.createLinearGradient(330, 0, 1038, 0);
    bar.addColorStop(0, '#8FB5FF');
    bar.addColorStop(1, '#C4B5FD');
    g.fillStyle = bar;
    rounded(g, 330, y, Math.max(14, 708 * (Number(p.share) || 0) / largest), 14, 7);
    g.fill();
    text(Math.round((Number(p.share) || 0) * 100) + '%', 1128, y + 18, 700, 22, 'rgba(255,255,255,.85)', 'right');
  });
  text(address ? 'Made with Vellumark · ' + address : 'Made with Vellumark', 72, 639, 600, 20, 'rgba(255,255,255,.5)');
}

const SAVED = 'Saved the image. It has numbers only.';
const PICTURE_NAME = 'Vellumark week.png';

function download(dataUrl) {
  const a = document.createElement('a');
  a.href = dataUrl;
  a.download = PICTURE_NAME;
  document.body.append(a);
  a.click();
  a.remove();
  toast(SAVED);
}

async function shareImage(data) {
  await Promise.all([
    document.fonts?.load('800 40px Inter').catch(() => {}),
    document.fonts?.load('500 20px Inter').catch(() => {}),
  ]);
  await sheet(
    '<h3>Share your week</h3><p class="small muted">This picture has numbers only. No file names, page titles or text from your files.</p>' +
    '<canvas class="lbA-canvas" width="1200" height="675"></canvas>' +
    (data.top.length ? '<label class="lbA-check"><input type="checkbox" class="lbA-names"> Include project names</label>' : '') +
    '<div class="buttons"><button type="button" class="btn" data-result="close">Close</button>' +
    '<button type="button" class="btn lbA-copyimg">Copy image</button><button type="button" class="btn primary lbA-saveimg">Save image</button></div>',
    {
      wide: true,
      onMount: (el) => {
        const canvas = el.querySelector('canvas');
        const names = el.querySelector('.lbA-names');
        let logo = null;
        const draw = () => drawCard(canvas, data, !!names?.checked, logo);
        draw();
        const img = new Image();
        img.onload = () => {
          logo = img;
          if (canvas.isConnected) draw();
        };
        img.src = 'img/icon.png';
        names?.addEventListener('change', draw);
        el.querySelector('.lbA-saveimg').addEventListener('click', async () => {
          const dataUrl = canvas.toDataURL('image/png');
          // Only a plain browser (the sample data) saves by a download link: the program's
          // window handles no downloads, so there a failed save must say so.
          if (!inApp) {
            download(dataUrl);
            return;
          }
          try {
            // true: written; false: the user cancelled the dialog, which needs no word.
            const saved = await call('save_png', { dataUrl, name: PICTURE_NAME });
            if (saved === true) toast(SAVED);
          } catch (e) {
            toast(errorText(e, "The image couldn't be saved."));
          }
        });
        el.querySelector('.lbA-copyimg').addEventListener('click', () => {
          canvas.toBlob(async (blob) => {
            try {
              await navigator.clipboard.write([new ClipboardItem({ 'image/png': blob })]);
              toast('Copied the image. Paste it anywhere.');
            } catch {
              toast("Couldn't copy the image here. Try Save image.");
            }
          }, 'image/png');
        });
      },
    },
  );
}
