import { describe, expect, it } from 'vitest';
import { downloadFileName, parseS3Error, readListPage } from './client';

describe('error reasons', () => {
  it.each([
    ['the trimmed Message', '<?xml version="1.0"?><Error><Code>NoSuchBucket</Code><Message>  The bucket is gone </Message></Error>', 'The bucket is gone'],
    ['the Code without a Message', '<Error><Code>AccessDenied</Code></Error>', 'AccessDenied'],
    ['an entity in the Message', '<Error><Message>a &lt;b&gt; &amp;amp; c&#x27;s</Message></Error>', "a <b> &amp; c's"],
    ['the first 200 characters of a body that is not XML', 'x'.repeat(150) + 'y'.repeat(350), 'x'.repeat(150) + 'y'.repeat(50)],
    ['an empty body', '', ''],
  ])('%s', (_, body, reason) => {
    expect(parseS3Error(body)).toBe(reason);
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
    expect(readListPage('<ListBucketResult><Contents>')).toEqual({ archives: [], lastKey: null, truncated: false, parsed: false });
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
