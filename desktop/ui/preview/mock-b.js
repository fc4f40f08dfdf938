// Sample answers of the Tidy, Grab text and tool commands for the design preview. They
// come after a delay that imitates the native work, and Tidy keeps its state for the
// page's life: what is acted on leaves the suggestions and lands in the history, from
// which an undo puts it back.

import { sample } from './mock-a.js';

const { flags, path: p } = sample;

const later = (ms, f) => new Promise((resolve, reject) => {
  setTimeout(() => {
    try {
      resolve(f());
    } catch (e) {
      reject(e);
    }
  }, ms);
});
const name = (path) => String(path).split(/[\\/]/).pop();

function freshSuggestions() {
  if (flags.has('tidyempty')) return { renames: [], groups: [], space: [], safe: [] };
  return {
    renames: [
      { path: p('Downloads', 'scan0001.pdf'), event_id: 201, old_name: 'scan0001.pdf', new_name: 'Invoice 2041 - Billing.pdf', found: ['Invoice', '2041', 'Billing'], confidence: 0.92 },
      { path: p('Downloads', 'document(3).pdf'), event_id: 202, old_name: 'document(3).pdf', new_name: 'Rental contract 2026.pdf', found: ['Rental', 'contract'], confidence: 0.81 },
      { path: p('Desktop', 'IMG_4410.png'), event_id: 203, old_name: 'IMG_4410.png', new_name: 'Screenshot of the build error.png', found: ['build', 'error'], confidence: 0.66 },
    ],
    groups: [
      { id: 'type:invoices', title: 'Invoices & receipts', description: 'Bills and receipts from your downloads', count: 3, dest_label: 'Documents › Invoices', dest_dir: p('Documents', 'Invoices'), files: [p('Downloads', 'receipt-0419.pdf'), p('Downloads', 'receipt-0502.pdf'), p('Downloads', 'invoice-2041.pdf')], thumbs: [{ event_id: 101, path: p('Downloads', 'invoice-2041.pdf') }] },
      { id: 'project:1', title: 'Lantern project planning', description: 'Files you used while working on this', count: 2, dest_label: 'Documents › Lantern', dest_dir: p('Documents', 'Lantern'), files: [p('Downloads', 'lantern-brief.pdf'), p('Desktop', 'lantern-sketch.png')], thumbs: [] },
    ],
    space: [
      { key: 'installers', title: 'Installers you already used', bytes: 182_000_000, count: 1, items: [{ path: p('Downloads', 'installer-2.1.dmg'), name: 'installer-2.1.dmg', size: 182_000_000, why: 'Installed 5 days ago' }] },
      { key: 'identical', title: 'Identical copies', bytes: 2_400_000, count: 1, items: [{ path: p('Downloads', 'Lake at dusk (1).jpg'), name: 'Lake at dusk (1).jpg', size: 2_400_000, why: 'Same as Lake at dusk.jpg' }] },
    ],
    safe: [
      { path: p('Downloads', 'passport-scan.pdf'), name: 'passport-scan.pdf', label: 'Passport', event_id: 204 },
    ],
  };
}

const tidy = { current: null, history: [], nextGroup: 1, nextAction: 1, askedOnce: false };

function suggestions() {
  if (!tidy.current) tidy.current = freshSuggestions();
  const s = tidy.current;
  const count = s.renames.length + s.groups.length + s.space.reduce((n, c) => n + c.items.length, 0) + s.safe.length;
  const spaceBytes = s.space.reduce((n, c) => n + c.items.reduce((m, i) => m + i.size, 0), 0);
  return { ...structuredClone(s), count, space_bytes: spaceBytes };
}

// Takes the files out of the suggestions and records one undo group.
function act(kind, files, summaryOf, restore) {
  const s = suggestions() && tidy.current;
  const skipped = [];
  let todo = [...files];
  if (kind === 'move' && flags.has('tidyskip') && todo.length > 1) {
    skipped.push(name(todo[todo.length - 1]) + ' is only in the cloud (not downloaded)');
    todo = todo.slice(0, -1);
  }
  const removed = [];
  const take = (list, pick) => {
    for (let i = list.length - 1; i >= 0; i--) {
      if (pick(list[i])) removed.unshift(...list.splice(i, 1).map((x) => [list, x]));
    }
  };
  take(s.renames, (r) => todo.includes(r.path));
  take(s.safe, (f) => todo.includes(f.path));
  for (const c of s.space) take(c.items, (f) => todo.includes(f.path));
  take(s.groups, (g) => g.files.some((f) => todo.includes(f)));
  const group = tidy.nextGroup++;
  const actions = todo.map(() => tidy.nextAction++);
  tidy.history.unshift({
    group_id: group, ts_ms: Date.now(), kind, count: todo.length, undone: false,
    summary: todo.length === 1 ? summaryOf(name(todo[0])) : `${restore} · ${todo.length} files`,
    removed, actions,
  });
  const bytes = kind === 'trash' ? 182_000_000 : 0;
  return { group_id: todo.length ? group : null, done: todo.length, skipped, action_ids: actions, bytes };
}

const LABEL = { rename: 'Renamed', move: 'Moved', safe: 'Moved', trash: 'Moved to the Trash' };

function undo(a) {
  if (a.group == null && a.actionId == null) throw 'Nothing to undo.';
  const entry = tidy.history.find((h) => (a.group != null ? h.group_id === a.group : h.actions.includes(a.actionId)));
  if (!entry) throw 'That action is not in the history';
  if (!a.force && !tidy.askedOnce && entry.kind === 'move') {
    tidy.askedOnce = true;
    return { Changed: { name: entry.summary.replace(/^Moved “(.*)” to .*$/, '$1') } };
  }
  if (entry.undone) return { Done: { restored: 0 } };
  entry.undone = true;
  for (const [list, x] of entry.removed) list.push(x);
  return { Done: { restored: entry.count } };
}

const OCR = {
  text: 'Invoice 2041\nTotal due 1,250.00 EUR\nDue date 30 June 2026\nQuestions: billing@example.com',
  chips: [
    { kind: 'amount', value: '1,250.00 EUR' },
    { kind: 'date', value: '30 June 2026' },
    { kind: 'email', value: 'billing@example.com' },
    { kind: 'reference', value: '2041' },
  ],
  lines: [
    { text: 'Invoice 2041', x: 0.08, y: 0.1, w: 0.3, h: 0.06 },
    { text: 'Total due 1,250.00 EUR', x: 0.08, y: 0.32, w: 0.46, h: 0.06 },
    { text: 'Due date 30 June 2026', x: 0.08, y: 0.45, w: 0.42, h: 0.06 },
    { text: 'Questions: billing@example.com', x: 0.08, y: 0.7, w: 0.6, h: 0.06 },
  ],
};

const PREVIEW = 'data:image/svg+xml;base64,' + btoa('<svg xmlns="http://www.w3.org/2000/svg" width="900" height="560"><rect width="900" height="560" fill="#f4f1ea"/><rect x="60" y="60" width="420" height="28" rx="6" fill="#c8c2b4"/><rect x="60" y="130" width="560" height="20" rx="6" fill="#d9d4c8"/><rect x="60" y="300" width="300" height="24" rx="6" fill="#9fb6d8"/><rect x="60" y="360" width="380" height="24" rx="6" fill="#9fb6d8"/></svg>');

function blurFind() {
  const c = flags.get('blurcase');
  if (c === 'unread') return { preview: PREVIEW, spots: [], read_ok: false };
  if (c === 'none') return { preview: PREVIEW, spots: [], read_ok: true };
  return {
    preview: PREVIEW,
    read_ok: true,
    spots: [
      { kind: 'email', x: 0.066, y: 0.53, w: 0.34, h: 0.05 },
      { kind: 'phone', x: 0.066, y: 0.64, w: 0.42, h: 0.05 },
      { kind: 'card', x: 0.5, y: 0.1, w: 0.36, h: 0.06 },
    ],
  };
}

function toolRun(job) {
  const kind = job?.kind;
  const first = job?.file ?? job?.files?.[0] ?? p('Documents', 'file.pdf');
  const stem = name(first).replace(/\.[^.]+$/, '');
  const dir = String(first).slice(0, String(first).length - name(first).length);
  const out = (ending, ext) => `${dir}${stem} (${ending}).${ext}`;
  switch (kind) {
    case 'merge_pdfs': return { outputs: [out('joined', 'pdf')], message: `Joined ${job.files.length} PDFs into ${stem} (joined).pdf.` };
    case 'lock_pdf': return { outputs: [out('locked', 'pdf')], message: `Saved ${stem} (locked).pdf. Keep the password safe: Vellumark can't recover it.` };
    case 'shrink': return { outputs: job.files.map((f) => f.replace(/(\.[^.]+)$/, ' (smaller)$1')), message: `Saved ${job.files.length} picture${job.files.length === 1 ? '' : 's'}. 4.2 MB → 1.1 MB.` };
    case 'blur': return { outputs: [out('private info hidden', 'png')], message: `Saved ${stem} (private info hidden).png. The original is untouched.` };
    default: return { outputs: [out('pages', 'pdf')], message: `Saved ${stem} (pages).pdf.` };
  }
}

const TABLE = {
  tidy_suggestions: () => later(flags.has('tidyslow') ? 4000 : 700, suggestions),
  tidy_count: () => suggestions().count,
  tidy_hide: (a) => later(60, () => {
    const s = suggestions() && tidy.current;
    if (a.kind === 'group') s.groups = s.groups.filter((g) => g.id !== a.key);
    else if (a.kind === 'rename') s.renames = s.renames.filter((r) => r.path !== a.key);
    else if (a.kind === 'safe') s.safe = s.safe.filter((f) => f.path !== a.key);
    else for (const c of s.space) c.items = c.items.filter((f) => f.path !== a.key);
    return null;
  }),
  tidy_rename: (a) => later(500, () => act('rename', (a.items || []).map((x) => x[0]), (n) => `Renamed “${n}”`, LABEL.rename)),
  tidy_move: (a) => later(500, () => act('move', a.args?.files || [], (n) => `Moved “${n}” to ${a.args?.label ?? 'the folder'}`, LABEL.move)),
  tidy_keep_safe: (a) => later(500, () => act('safe', a.files || [], (n) => `Moved “${n}” to your private folder`, LABEL.safe)),
  tidy_trash: (a) => later(600, () => act('trash', a.files || [], (n) => `Moved “${n}” to the Trash`, LABEL.trash)),
  tidy_history: () => later(120, () => tidy.history.map(({ removed, actions, ...h }) => h)),
  tidy_undo: (a) => later(300, () => undo(a)),
  grab_text: (a) => {
    const path = String(a.path ?? '');
    if (/blank/.test(path)) return later(300, () => ({ text: '', chips: [], lines: [] }));
    return later(350, () => {
      if (/broken|damaged/.test(path)) throw "The words in that picture couldn't be read (the file is damaged).";
      return structuredClone(OCR);
    });
  },
  pick_files: (a) => later(150, () => (a.kind === 'pdf'
    ? (a.multiple ? [p('Documents', 'Report part 1.pdf'), p('Documents', 'Report part 2.pdf'), p('Documents', 'Report part 3.pdf')] : [p('Documents', 'Report part 1.pdf')])
    : (a.multiple ? [p('Pictures', 'Lake at dusk.jpg'), p('Pictures', 'Screenshots', 'Screenshot chart.png')] : [p('Pictures', 'Screenshots', 'Screenshot chart.png')]))),
  write_clipboard: (a) => {
    window.__vmClipboard = String(a.text ?? '');
    try {
      navigator.clipboard?.writeText(window.__vmClipboard).catch(() => {});
    } catch {
      // the browser may refuse; the text stays on the window
    }
    return null;
  },
  tool_pdf_info: (a) => later(250, () => (a.paths || []).map((path, i, all) => ({
    path, name: name(path), pages: 3 + i * 4, locked: flags.has('locked') && all.length > 1 && i === all.length - 1,
  }))),
  tool_blur_find: () => later(900, blurFind),
  tool_run: (a) => (flags.has('toolerror')
    ? later(800, () => { throw "That file doesn't look like a PDF that can be opened."; })
    : later(1600, () => toolRun(a.job))),
};

export function mockB(cmd, args = {}) {
  return Object.hasOwn(TABLE, cmd) ? TABLE[cmd](args) : undefined;
}
