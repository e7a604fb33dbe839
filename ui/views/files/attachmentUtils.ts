// File helpers shared by every view that shows a file: sizes, kinds and
// pictograms by MIME type and name, and reading a picked file as base64.
export const MAX_ATTACHMENT_TOTAL_BYTES = 24 * 1024 * 1024;

export function fileToBase64(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const text = String(reader.result ?? '');
      const comma = text.indexOf(',');
      resolve(comma < 0 ? text : text.slice(comma + 1));
    };
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

const type = (mimeType: string | null | undefined) => (mimeType ?? '').toLowerCase();
const nameEndsWith = (name: string | null | undefined, endings: readonly string[]) => {
  const lower = (name ?? '').toLowerCase();
  return endings.some((e) => lower.endsWith(e));
};

export const isImageFile = (mimeType: string | null | undefined) => type(mimeType).startsWith('image/');

export const isPdfFile = (mimeType: string | null | undefined, name?: string | null) =>
  type(mimeType) === 'application/pdf' || nameEndsWith(name, ['.pdf']);

export const isTextFile = (mimeType: string | null | undefined) => {
  const t = type(mimeType);
  return t.startsWith('text/') || t === 'application/json' || t === 'application/xml';
};

export const isPreviewableFile = (mimeType: string | null | undefined, name?: string | null) =>
  isImageFile(mimeType) || isPdfFile(mimeType, name) || isTextFile(mimeType);

export function isWordFile(mimeType: string | null | undefined, name?: string | null): boolean {
  const t = type(mimeType);
  return (
    ['msword', 'wordprocessingml', 'opendocument.text'].some((s) => t.includes(s)) ||
    t === 'application/rtf' ||
    nameEndsWith(name, ['.doc', '.docx', '.odt', '.rtf'])
  );
}

export function isSpreadsheetFile(mimeType: string | null | undefined, name?: string | null): boolean {
  const t = type(mimeType);
  return t.includes('spreadsheet') || t.includes('excel') || t === 'text/csv' || nameEndsWith(name, ['.xls', '.xlsx', '.ods', '.csv']);
}

export function isArchiveFile(mimeType: string | null | undefined): boolean {
  const t = type(mimeType);
  return ['zip', 'compressed', 'archive', 'tar'].some((s) => t.includes(s)) || t === 'application/gzip' || t === 'application/x-gzip';
}

export type FileIconKind = 'image' | 'video' | 'audio' | 'pdf' | 'spreadsheet' | 'archive' | 'other';

export function fileIconKind(mimeType: string | null | undefined): FileIconKind {
  const t = type(mimeType);
  if (t.startsWith('image/')) return 'image';
  if (t.startsWith('video/')) return 'video';
  if (t.startsWith('audio/')) return 'audio';
  if (t === 'application/pdf') return 'pdf';
  if (t.includes('spreadsheet') || t.includes('excel')) return 'spreadsheet';
  if (t.includes('zip') || t.includes('compressed') || t.includes('archive')) return 'archive';
  return 'other';
}

const PICTOGRAMS: Record<FileIconKind, string> = {
  image: '🖼',
  video: '🎬',
  audio: '🎵',
  pdf: '📄',
  spreadsheet: '📊',
  archive: '📦',
  other: '📎',
};

// As text, where only text fits; the pages draw FileIcon.
export function getFileIcon(mimeType: string | null | undefined): string {
  return PICTOGRAMS[fileIconKind(mimeType)];
}

// Characters that change how the text around them runs (the right-to-left
// override turns "invoice\u202Efdp.exe" into "invoiceexe.pdf" on screen).
// eslint-disable-next-line no-control-regex
const CONTROL_OR_BIDI = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;

// File systems take names of 255 bytes; room is left for " (2)" and the like.
export const MAX_SAFE_NAME_BYTES = 200;

const utf8Length = (text: string) => new TextEncoder().encode(text).length;

// The first code points of `text` that fit in `bytes` bytes of UTF-8.
function cutToBytes(text: string, bytes: number): string {
  let out = '';
  let used = 0;
  for (const ch of text) {
    used += utf8Length(ch);
    if (used > bytes) break;
    out += ch;
  }
  return out;
}

// The name a save dialog proposes for an attachment, in the reading pane and
// the archive viewer alike: a sender chooses it, so it keeps only its last
// path segment, loses control and direction characters and its leading dots
// (it can neither point the dialog at another folder nor hide itself there),
// and is cut to MAX_SAFE_NAME_BYTES, its extension kept.
export function safeAttachmentName(name: string | null | undefined, fallback = 'attachment'): string {
  const base = (name ?? '').split(/[/\\]/).pop() ?? '';
  const clean = base.replace(CONTROL_OR_BIDI, '').replace(/^[.\s]+/, '').trim();
  if (clean === '') return fallback;
  if (utf8Length(clean) <= MAX_SAFE_NAME_BYTES) return clean;
  const dot = clean.lastIndexOf('.');
  const extension = dot > 0 && clean.length - dot <= 16 ? clean.slice(dot) : '';
  const stem = cutToBytes(clean.slice(0, clean.length - extension.length), MAX_SAFE_NAME_BYTES - utf8Length(extension));
  return stem.trimEnd() + extension;
}

// An attachment name as the lists show it: control and direction
// characters are shown as "\uFFFD", never acted on.
export function shownAttachmentName(name: string): string {
  return name.replace(CONTROL_OR_BIDI, '\uFFFD');
}
