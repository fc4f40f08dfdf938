// What a file is, read from its name: its extension, its folder and its kind. The one table
// of kinds that every file tile draws from (Tidy's and the tools' small tiles, the
// collections' tiles, the quick-search bar's). No page is needed: node's test runner loads
// this module as it is.

import { fileName } from './names.js';

// The extension of a path's last name, in small letters: "" when the name has none, or
// starts with its only dot (".bashrc"), or ends with it.
export function extOf(path) {
  const name = fileName(path);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
}

// The name of the folder a path lies in ("" for a bare name).
export function folderOf(path) {
  const parts = String(path ?? '').split(/[\\/]/).filter(Boolean);
  return parts.length > 1 ? parts[parts.length - 2] : '';
}

// Kinds of files by extension.
export const FILE_KINDS = {
  pdf: ['pdf'],
  picture: ['png', 'jpg', 'jpeg', 'gif', 'webp', 'heic', 'heif', 'bmp', 'tif', 'tiff'],
  video: ['mp4', 'mov', 'mkv', 'avi', 'm4v', 'webm'],
  sheet: ['xls', 'xlsx', 'csv', 'numbers', 'ods'],
  slides: ['ppt', 'pptx', 'key'],
  text: ['doc', 'docx', 'pages', 'txt', 'md', 'rtf'],
  archive: ['zip', 'rar', '7z'],
  installer: ['pkg', 'exe', 'msi'],
  disk: ['dmg', 'iso'],
  web: ['html', 'htm', 'webloc', 'url'],
};

const KIND_OF_EXT = new Map(Object.entries(FILE_KINDS).flatMap(([kind, exts]) => exts.map((x) => [x, kind])));

// The kind of an extension (any case), or "" for one the table does not know.
export function extKind(ext) {
  return KIND_OF_EXT.get(String(ext ?? '').toLowerCase()) ?? '';
}

// The kind of a path's file.
export const fileKind = (path) => extKind(extOf(path));
