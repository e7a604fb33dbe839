import { describe, expect, it } from 'vitest';
import {
  DAY_MS,
  MB,
  NO_FILTERS,
  filterAttachments,
  formatRelativeAge,
  type LibraryFilters,
} from './libraryFilters';

const NOW = Date.UTC(2025, 5, 15, 12);

interface Row {
  filename: string | null;
  mime_type: string | null;
  size: number | null;
  date: number;
  subject: string | null;
  from_name: string | null;
  from_address: string | null;
}

const row = (over: Partial<Row>): Row => ({
  filename: 'file.bin',
  mime_type: 'application/octet-stream',
  size: 10,
  date: NOW - 1000,
  subject: 'Subject',
  from_name: 'Ann',
  from_address: 'ann@example.org',
  ...over,
});

const passes = (r: Row, f: Partial<LibraryFilters>) => filterAttachments([r], { ...NO_FILTERS, ...f }, NOW).length === 1;

describe('attachment library filters', () => {
  it.each<[string, Partial<Row>, Partial<LibraryFilters>, boolean]>([
    ['1,048,576 bytes is not small', { size: MB }, { size: 'small' }, false],
    ['1,048,576 bytes is medium', { size: MB }, { size: 'medium' }, true],
    ['one byte less is small', { size: MB - 1 }, { size: 'small' }, true],
    ['10,485,760 bytes is still medium', { size: 10 * MB }, { size: 'medium' }, true],
    ['10,485,760 bytes is not large', { size: 10 * MB }, { size: 'large' }, false],
    ['one byte more is large', { size: 10 * MB + 1 }, { size: 'large' }, true],
    ['a missing size counts as 0', { size: null }, { size: 'small' }, true],
    ['exactly 24 h is not today', { date: NOW - DAY_MS }, { age: 'today' }, false],
    ['just under 24 h is today', { date: NOW - DAY_MS + 1 }, { age: 'today' }, true],
    ['exactly 7 days is not this week', { date: NOW - 7 * DAY_MS }, { age: 'week' }, false],
    ['29 days is this month', { date: NOW - 29 * DAY_MS }, { age: 'month' }, true],
    ['365 days is not this year', { date: NOW - 365 * DAY_MS }, { age: 'year' }, false],
    ['no date passes every age', { date: 0 }, { age: 'today' }, true],
    ['.PDF with octet-stream is a PDF', { filename: 'SCAN.PDF' }, { type: 'pdfs' }, true],
    ['.zip with octet-stream is not an archive', { filename: 'bundle.zip' }, { type: 'archives' }, false],
    ['.zip with octet-stream is other', { filename: 'bundle.zip' }, { type: 'other' }, true],
    ['a PDF is not other', { filename: 'a.pdf' }, { type: 'other' }, false],
    ['application/x-gzip is an archive', { mime_type: 'application/x-gzip' }, { type: 'archives' }, true],
    ['.DOCX is a document', { filename: 'Plan.DOCX' }, { type: 'documents' }, true],
    ['text/csv is a spreadsheet', { mime_type: 'text/csv' }, { type: 'spreadsheets' }, true],
    ['image/png is an image', { mime_type: 'image/png' }, { type: 'images' }, true],
    ['sender must match exactly', { from_address: 'Ann@example.org' }, { sender: 'ann@example.org' }, false],
    ['sender matches', {}, { sender: 'ann@example.org' }, true],
    ['search is lower-cased', { filename: 'Invoice.pdf' }, { search: 'INVOICE' }, true],
    ['search looks at the subject', { subject: 'Quarterly' }, { search: 'quart' }, true],
    ['search looks at the sender name', {}, { search: 'ann' }, true],
    ['a trailing blank is not trimmed', { filename: 'report.pdf', subject: 'x' }, { search: 'report ' }, false],
    ['a trailing blank matches a blank', { filename: 'report final.pdf' }, { search: 'report ' }, true],
  ])('%s', (_name, over, filters, expected) => {
    expect(passes(row(over), filters)).toBe(expected);
  });

  it('keeps the order of the load', () => {
    const rows = [row({ filename: 'c' }), row({ filename: 'a' }), row({ filename: 'b' })];
    expect(filterAttachments(rows, NO_FILTERS, NOW).map((r) => r.filename)).toEqual(['c', 'a', 'b']);
  });
});

describe('formatRelativeAge', () => {
  it.each([
    [59 * 60_000, '59m ago'],
    [60 * 60_000, '1h ago'],
    [23 * 3_600_000 + 59 * 60_000, '23h ago'],
    [DAY_MS, '1d ago'],
    [29 * DAY_MS, '29d ago'],
    [45 * DAY_MS, '1mo ago'],
    [359 * DAY_MS, '11mo ago'],
    [400 * DAY_MS, '1y ago'],
    [800 * DAY_MS, '2y ago'],
  ])('%i ms ago reads %j', (age, text) => {
    expect(formatRelativeAge(NOW - age, NOW)).toBe(text);
  });

  it('is empty without a date', () => {
    expect(formatRelativeAge(null, NOW)).toBe('');
  });
});
