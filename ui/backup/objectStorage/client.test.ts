import { describe, expect, it } from 'vitest';
import {
  LISTING_NEVER_ENDS,
  MAX_LIST_PAGES,
  MAX_REASON_LENGTH,
  NOT_A_LISTING,
  collectListing,
  downloadFileName,
  parseS3Error,
  readListPage,
  type ListPage,
} from './client';

describe('error reasons', () => {
  it.each([
    ['the trimmed Message', '<?xml version="1.0"?><Error><Code>NoSuchBucket</Code><Message>  The bucket is gone </Message></Error>', 'The bucket is gone'],
    ['the Code without a Message', '<Error><Code>AccessDenied</Code></Error>', 'AccessDenied'],
    ['an entity in the Message', '<Error><Message>a &lt;b&gt; &amp;amp; c&#x27;s</Message></Error>', "a <b> &amp; c's"],
    ['the first 200 characters of a body that is not XML', 'x'.repeat(150) + 'y'.repeat(350), 'x'.repeat(150) + 'y'.repeat(50)],
    ['an empty body', '', ''],
    ['a long Message, cut', `<Error><Message>${'m'.repeat(5000)}</Message></Error>`, `${'m'.repeat(MAX_REASON_LENGTH)}…`],
  ])('%s', (_, body, reason) => {
    expect(parseS3Error(body)).toBe(reason);
  });

  it('reads a huge error body in time bounded by its head, not its length', () => {
    const body = (n: number) => `<Error><Code>X</Code><Message>${'&amp;'.repeat(n)}</Message></Error>`;
    const timed = (text: string) => {
      const start = performance.now();
      const reason = parseS3Error(text);
      return { reason, ms: performance.now() - start };
    };
    const small = timed(body(20_000));
    const huge = timed(body(4_000_000));
    expect(huge.reason).toBe(`${'&'.repeat(MAX_REASON_LENGTH)}…`);
    expect(small.reason).toBe(`${'&'.repeat(MAX_REASON_LENGTH)}…`);
    // 200 times the text; a whole parse takes about that much longer.
    expect(huge.ms).toBeLessThan(Math.max(small.ms, 5) * 20);
  });
});

const listing = (contents: string, truncated = false) =>
  `<?xml version="1.0" encoding="UTF-8"?><ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/"><Name>b</Name>` +
  `<IsTruncated>${truncated}</IsTruncated>${contents}</ListBucketResult>`;
const item = (key: string, size = '5') =>
  `<Contents><Key>${key}</Key><LastModified>2026-01-01T00:00:00.000Z</LastModified><ETag>"abc"</ETag><Size>${size}</Size></Contents>`;

describe('a ListObjects page', () => {
  it('keeps .dovrell and .zip, decodes entities once, and names the last key for the next page', () => {
    const page = readListPage(
      listing(item('E/a.dovrell') + item('E/it&apos;s &amp;#x27; &#x27;.zip', '0007') + item('E/notes.txt') + item('E/1.dovrell', ''), true),
    );
    expect(page.archives).toEqual([
      { key: 'E/a.dovrell', filename: 'a.dovrell', sizeBytes: 5, lastModified: '2026-01-01T00:00:00.000Z', etag: 'abc' },
      { key: "E/it's &#x27; '.zip", filename: "it's &#x27; '.zip", sizeBytes: 7, lastModified: '2026-01-01T00:00:00.000Z', etag: 'abc' },
      { key: 'E/1.dovrell', filename: '1.dovrell', sizeBytes: 0, lastModified: '2026-01-01T00:00:00.000Z', etag: 'abc' },
    ]);
    expect(page).toMatchObject({ truncated: true, lastKey: 'E/1.dovrell', parsed: true });
  });

  it('gives nothing, and no continuation, for a body that is not XML', () => {
    expect(readListPage('<ListBucketResult><Contents>')).toEqual({ archives: [], keys: [], lastKey: null, truncated: false, parsed: false });
  });
});

describe('a listing paged on', () => {
  const page = (keys: string[], truncated = true): ListPage => readListPage(listing(keys.map((k) => item(k)).join(''), truncated));

  it('ends at the last page, and at a page that brings no new key however its markers go', async () => {
    const cycle = [['E/a.dovrell', 'E/b.dovrell'], ['E/b.dovrell', 'E/a.dovrell'], ['E/c.dovrell']];
    let asked = 0;
    const listed = await collectListing(async () => page(cycle[asked++ % 2]!));
    expect(listed.map((a) => a.filename)).toEqual(['a.dovrell', 'b.dovrell']);
    expect(asked).toBe(2);
    const ends = [page(['E/a.dovrell']), page(['E/b.zip'], false)];
    let at = 0;
    expect((await collectListing(async () => ends[at++]!)).map((a) => a.key)).toEqual(['E/a.dovrell', 'E/b.zip']);
  });

  it('stops a store that says "truncated" with new keys for ever', async () => {
    let asked = 0;
    await expect(collectListing(async () => page([`E/${asked++}.dovrell`]))).rejects.toThrow(LISTING_NEVER_ENDS);
    expect(asked).toBe(MAX_LIST_PAGES);
  });

  it('fails on a page that is no listing, not as an empty bucket', async () => {
    await expect(collectListing(async () => readListPage('<ListBucketResult><Contents>'))).rejects.toThrow(NOT_A_LISTING);
  });

  it('stops asking once its signal is aborted', async () => {
    const stop = new AbortController();
    let asked = 0;
    const listing = collectListing(async () => {
      if (++asked === 3) stop.abort();
      return page([`E/${asked}.dovrell`]);
    }, stop.signal);
    await expect(listing).rejects.toThrow('Request cancelled');
    expect(asked).toBe(3);
  });
});

describe('the local name of a downloaded key', () => {
  it.each([
    ['EmailBackups/a.dovrell', 'a.dovrell'],
    ['EmailBackups/..', 'downloaded_42.dovrell'],
    ['EmailBackups/.', 'downloaded_42.dovrell'],
    ['EmailBackups/', 'downloaded_42.dovrell'],
    ['EmailBackups/..\\..\\x.dovrell', '_.._x.dovrell'],
    ['EmailBackups/.hidden.zip', 'hidden.zip'],
    ['a\u0000b.zip', 'a_b.zip'],
  ])('%j → %j', (key, name) => {
    expect(downloadFileName(key, 42)).toBe(name);
  });
});
