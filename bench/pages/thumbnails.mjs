// A screenshot's stored thumbnail for the pages' benchmarks: 480 × 300, drawn and encoded
// as JPEG by the browser (some 45 kB), and where the memory keeps the stored thumbnails.

import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

// The body of a function that draws the picture in a page and returns its JPEG in base64,
// the same in every engine the benchmarks measure.
export const DRAW_THUMBNAIL = `
  const c = document.createElement('canvas');
  c.width = 480;
  c.height = 300;
  const g = c.getContext('2d');
  const grad = g.createLinearGradient(0, 0, 480, 300);
  grad.addColorStop(0, '#3570f2');
  grad.addColorStop(1, '#e8ecf4');
  g.fillStyle = grad;
  g.fillRect(0, 0, 480, 300);
  g.fillStyle = '#fff';
  g.fillRect(30, 40, 420, 220);
  g.fillStyle = '#223';
  g.font = '14px sans-serif';
  for (let i = 0; i < 12; i++) g.fillText('Quarterly planning line ' + i + ' · budget 1,250.00 EUR · milestone ' + i * 7, 40, 62 + i * 16);
  return c.toDataURL('image/jpeg', 0.8).split(',')[1];`;

// The picture, drawn on a page of `origin` (any page of the pages' folder).
export async function thumbnail(browser, origin) {
  const context = await browser.newContext({ viewport: { width: 480, height: 300 } });
  const p = await context.newPage();
  await p.goto(origin + '/index.html');
  const b64 = await p.evaluate(`(() => {${DRAW_THUMBNAIL}})()`);
  await context.close();
  return Buffer.from(b64, 'base64');
}

// Writes `jpeg` as the stored thumbnail of each event id in the memory's folder.
export function storeThumbnails(dataDir, ids, jpeg) {
  const dir = join(dataDir, 'artifacts', 'thumbs');
  mkdirSync(dir, { recursive: true });
  for (const id of ids) writeFileSync(join(dir, `${id}.jpg`), jpeg);
}
