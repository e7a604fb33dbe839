// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';

import {
  fileToBase64,
  formatFileSize,
  getFileIcon,
  isArchiveFile,
  isImageFile,
  isPdfFile,
  isPreviewableFile,
  isSpreadsheetFile,
  isTextFile,
  isWordFile,
  MAX_SAFE_NAME_BYTES,
  safeAttachmentName,
  shownAttachmentName,
} from './attachmentUtils';
import { safeBaseName } from '../../backup/viewer/viewerText';

describe('formatFileSize', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'],
    [5 * 1024 ** 3, '5120.0 MB'],
  ])('%i bytes', (n, text) => expect(formatFileSize(n)).toBe(text));
});

describe('file kinds', () => {
  it.each<[string, boolean, string | null, string | null]>([
    ['image by type', true, 'image/png', null],
    ['no type is no image', false, null, null],
  ])('isImageFile: %s', (_, want, t) => expect(isImageFile(t)).toBe(want));

  it.each<[string, (t: string | null, n?: string | null) => boolean, string | null, string | null, boolean]>([
    ['pdf by type', isPdfFile, 'application/pdf', null, true],
    ['pdf by name, any case', isPdfFile, 'application/octet-stream', 'Report.PDF', true],
    ['not a pdf', isPdfFile, 'text/plain', 'notes.txt', false],
    ['word by type', isWordFile, 'application/vnd.openxmlformats-officedocument.wordprocessingml.document', null, true],
    ['word: rtf type', isWordFile, 'application/rtf', null, true],
    ['word by name', isWordFile, null, 'a.ODT', true],
    ['sheet: excel type', isSpreadsheetFile, 'application/vnd.ms-excel', null, true],
    ['sheet: csv type', isSpreadsheetFile, 'text/csv', null, true],
    ['sheet by name', isSpreadsheetFile, null, 'x.xlsx', true],
    ['previewable text', isPreviewableFile, 'application/json', null, true],
    ['previewable pdf by name', isPreviewableFile, null, 'a.pdf', true],
    ['not previewable', isPreviewableFile, 'application/zip', 'a.zip', false],
  ])('%s', (_, fn, t, n, want) => expect(fn(t, n)).toBe(want));

  it.each<[string | null, boolean]>([
    ['text/plain', true],
    ['text/csv', true],
    ['application/json', true],
    ['application/xml', true],
    ['application/pdf', false],
    [null, false],
  ])('isTextFile(%s)', (t, want) => expect(isTextFile(t)).toBe(want));

  it.each<[string | null, boolean]>([
    ['application/zip', true],
    ['application/x-7z-compressed', true],
    ['application/x-tar', true],
    ['application/gzip', true],
    ['application/x-gzip', true],
    ['application/pdf', false],
  ])('isArchiveFile(%s)', (t, want) => expect(isArchiveFile(t)).toBe(want));

  it.each<[string | null, string]>([
    ['image/jpeg', '🖼'],
    ['video/mp4', '🎬'],
    ['audio/ogg', '🎵'],
    ['application/pdf', '📄'],
    ['application/vnd.ms-excel', '📊'],
    ['application/zip', '📦'],
    ['text/plain', '📎'],
    [null, '📎'],
  ])('getFileIcon(%s)', (t, icon) => expect(getFileIcon(t)).toBe(icon));
});

describe('safeAttachmentName', () => {
  it.each<[string | null, string]>([
    ['report.pdf', 'report.pdf'],
    ['../../.bashrc', 'bashrc'],
    ['/etc/passwd', 'passwd'],
    ['C:\\Windows\\evil.exe', 'evil.exe'],
    ['line\r\nbreak\u0000.txt', 'linebreak.txt'],
    ['dir/', 'attachment'],
    ['..', 'attachment'],
    ['', 'attachment'],
    [null, 'attachment'],
    [' . .hidden', 'hidden'],
    ['invoice\u202Efdp.exe', 'invoicefdp.exe'],
    ['\u2067a\u2069\u200E\u200F\u061C.txt', 'a.txt'],
    [`${'n'.repeat(1000)}.pdf`, `${'n'.repeat(MAX_SAFE_NAME_BYTES - 4)}.pdf`],
    [`${'é'.repeat(150)}`, 'é'.repeat(MAX_SAFE_NAME_BYTES / 2)],
    [`${'😀'.repeat(60)}.x`, `${'😀'.repeat(49)}.x`],
  ])('%j', (name, want) => expect(safeAttachmentName(name)).toBe(want));

  it('is the archive viewer\'s rule too, and its names fit a file system', () => {
    for (const name of ['.env', '../.ssh/id_rsa', 'a\u202Eb', 'x'.repeat(5000), '\u0000', `${'字'.repeat(300)}.docx`]) {
      const safe = safeAttachmentName(name);
      expect(safeBaseName(name)).toBe(safe);
      expect(new TextEncoder().encode(safe).length).toBeLessThanOrEqual(MAX_SAFE_NAME_BYTES);
      expect(safe).not.toMatch(/^\.|[\u0000-\u001f\u202a-\u202e\u2066-\u2069]/);
    }
  });
});

describe('shownAttachmentName', () => {
  it.each([
    ['report.pdf', 'report.pdf'],
    ['a\u0007b\r\n.txt', 'a\uFFFDb\uFFFD\uFFFD.txt'],
    ['invoice\u202Efdp.exe', 'invoice\uFFFDfdp.exe'],
  ])('%j', (name, shown) => expect(shownAttachmentName(name)).toBe(shown));
});

describe('fileToBase64', () => {
  it('gives the standard base64 of the bytes', async () => {
    expect(await fileToBase64(new Blob([new Uint8Array([0, 255, 10, 13])]))).toBe('AP8KDQ==');
  });
});
