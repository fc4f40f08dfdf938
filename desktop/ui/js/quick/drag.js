// Dragging a file out of the quick-search bar: the shell's drag with a picture of a sheet
// of paper that names the file's extension; the bar stays open while the drag lasts.

import { call } from '../api.js';
import { extOf } from '../lib/files.js';
import { S, shell } from './state.js';
import { pathOf } from './rows.js';
import { flash } from './draw.js';

// The drag's picture: a sheet of paper with the file's extension on it.
export function dragImage(ext) {
  const canvas = document.createElement('canvas');
  canvas.width = 64;
  canvas.height = 64;
  const g = canvas.getContext('2d');
  const [x, y, w, h, r] = [6, 2, 52, 60, 8];
  g.beginPath();
  g.moveTo(x + r, y);
  g.arcTo(x + w, y, x + w, y + h, r);
  g.arcTo(x + w, y + h, x, y + h, r);
  g.arcTo(x, y + h, x, y, r);
  g.arcTo(x, y, x + w, y, r);
  g.closePath();
  g.fillStyle = '#ffffff';
  g.fill();
  g.lineWidth = 2;
  g.strokeStyle = '#d5dae8';
  g.stroke();
  const label = ext ? String(ext).toUpperCase().slice(0, 4) : 'FILE';
  g.font = 'bold 14px Inter, sans-serif';
  g.fillStyle = '#3d4666';
  g.textAlign = 'center';
  g.textBaseline = 'middle';
  g.fillText(label, 32, 38);
  return canvas.toDataURL('image/png');
}

export async function dragOut(row) {
  const path = row.path ?? pathOf(row.memory);
  if (!path) return;
  S.dragged = true;
  try {
    await call('quick_dragging');
  } catch {
    flash("Couldn't drag this file");
    return;
  }
  const ended = () => call('quick_drag_done').catch(() => {});
  try {
    await shell.drag.startDrag({ item: [path], image: dragImage(extOf(path)) }, ended);
  } catch {
    flash("Couldn't drag this file");
    // No drag holds the bar open any more.
    ended();
  }
}
