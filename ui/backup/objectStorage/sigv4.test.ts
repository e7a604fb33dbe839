import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { buildObjectUrl, signingRegion, endpointOf, prefixOf, type StorageDestination } from './client';
import { signingSteps, signRequestSigV4, EMPTY_PAYLOAD_SHA256 } from './sigv4';

// botocore's S3SigV4Auth, called step by step at a fixed time, is the
// reference: every row is signed by both and compared byte for byte.
const ORACLE = fileURLToPath(new URL('./testing/botocore_sign.py', import.meta.url));
const TIME = new Date(Date.UTC(2026, 0, 2, 3, 4, 5));
const TIME_TEXT = '20260102T030405Z';

interface Row {
  name: string;
  method: string;
  destination: StorageDestination;
  key?: string;
  query?: [string, string][];
  headers?: Record<string, string>;
  body?: string;
}

const dest = (fields: Partial<StorageDestination>): StorageDestination => ({
  type: 's3',
  endpointUrl: 'http://127.0.0.1:9000',
  bucketName: 'b',
  region: 'us-east-1',
  accessKeyId: 'AKIDEXAMPLE',
  secretAccessKey: 'wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY',
  prefix: 'EmailBackups',
  ...fields,
});

const KEYS = ['with space.dovrell', 'a+b@x.test.dovrell', 'paren(1).zip', 'bang!.zip', 'star*.zip', "quote'.zip", 'per%cent.zip', 'hash#.zip', 'what?.zip', 'Grüße ü.dovrell', '日本.zip'];

const ROWS: Row[] = [
  { name: 'GET bucket with max-keys', method: 'GET', destination: dest({}), query: [['max-keys', '1']] },
  { name: 'list with prefix and marker', method: 'GET', destination: dest({}), query: [['prefix', 'EmailBackups'], ['max-keys', '100'], ['marker', 'EmailBackups/a b+c(1).dovrell']] },
  { name: 'list with a prefix needing encoding', method: 'GET', destination: dest({ prefix: '/Mail Backups (2)!/' }), query: [['prefix', 'Mail Backups (2)!'], ['max-keys', '100']] },
  {
    name: 'PUT with a body',
    method: 'PUT',
    destination: dest({}),
    key: 'EmailBackups/x.dovrell',
    headers: { 'content-type': 'application/octet-stream', 'content-length': '11' },
    body: 'hello world',
  },
  {
    name: 'PUT with no body',
    method: 'PUT',
    destination: dest({}),
    key: 'EmailBackups/empty.dovrell',
    headers: { 'content-type': 'application/octet-stream', 'content-length': '0' },
  },
  { name: 'DELETE', method: 'DELETE', destination: dest({}), key: 'EmailBackups/x.dovrell' },
  { name: 'r2 without region', method: 'GET', destination: dest({ type: 'r2', region: null }), query: [['max-keys', '1']] },
  { name: 'r2 with a blank region, no endpoint', method: 'GET', destination: dest({ type: 'r2', region: '  ', endpointUrl: null }), query: [['max-keys', '1']] },
  { name: 's3 without region or endpoint', method: 'GET', destination: dest({ region: '', endpointUrl: '' }), key: 'EmailBackups/a.zip' },
  { name: 'endpoint without a port', method: 'GET', destination: dest({ endpointUrl: 'https://Storage.Example.test/' }), key: 'EmailBackups/a.zip' },
  { name: 'endpoint with its default port', method: 'GET', destination: dest({ endpointUrl: 'https://storage.example.test:443' }), key: 'EmailBackups/a.zip' },
  { name: 'extra header with inner runs of space', method: 'GET', destination: dest({}), key: 'EmailBackups/a.zip', headers: { 'x-amz-meta-note': '  two   words  ' } },
  ...KEYS.map((k): Row => ({ name: `key ${k}`, method: 'GET', destination: dest({}), key: `EmailBackups/${k}` })),
  ...KEYS.map((k): Row => ({ name: `marker ${k}`, method: 'GET', destination: dest({}), query: [['prefix', 'EmailBackups'], ['marker', `EmailBackups/${k}`]] })),
];

interface Oracle {
  canonicalRequest: string;
  stringToSign: string;
  headers: Record<string, string>;
}

function oracle(rows: Row[]): Oracle[] {
  const input = rows.map((r) => ({
    method: r.method,
    url: buildObjectUrl(r.destination, r.key, r.query),
    region: signingRegion(r.destination),
    accessKeyId: r.destination.accessKeyId,
    secretAccessKey: r.destination.secretAccessKey,
    headers: r.headers ?? {},
    bodyHex: r.body === undefined ? null : Buffer.from(r.body).toString('hex'),
    time: TIME_TEXT,
  }));
  return JSON.parse(execFileSync('/usr/bin/python3', [ORACLE], { input: JSON.stringify(input) }).toString()) as Oracle[];
}

describe('SigV4 signing against botocore', () => {
  const expected = oracle(ROWS);

  it.each(ROWS.map((r, i) => [r.name, r, i] as const))('%s', async (_, row, i) => {
    const input = {
      method: row.method,
      url: buildObjectUrl(row.destination, row.key, row.query),
      region: signingRegion(row.destination),
      accessKeyId: row.destination.accessKeyId ?? '',
      secretAccessKey: row.destination.secretAccessKey ?? '',
      headers: row.headers,
      body: row.body,
      time: TIME,
    };
    const want = expected[i]!;
    const steps = await signingSteps(input);
    expect(steps.canonicalRequest).toBe(want.canonicalRequest);
    expect(steps.stringToSign).toBe(want.stringToSign);
    expect((await signRequestSigV4(input)).headers).toEqual(want.headers);
  });

  it('writes the Authorization line in its fixed shape, with the empty-body hash', async () => {
    const signed = await signRequestSigV4({
      method: 'put',
      url: 'http://127.0.0.1:9000/b/EmailBackups/x.dovrell',
      region: 'auto',
      accessKeyId: 'AK',
      secretAccessKey: 'SK',
      time: TIME,
    });
    expect(signed.headers['x-amz-content-sha256']).toBe(EMPTY_PAYLOAD_SHA256);
    expect(signed.headers.authorization).toMatch(
      /^AWS4-HMAC-SHA256 Credential=AK\/20260102\/auto\/s3\/aws4_request, SignedHeaders=host;x-amz-content-sha256;x-amz-date, Signature=[0-9a-f]{64}$/,
    );
  });
});

describe('destination URLs', () => {
  it.each([
    ['r2 without region is signed "auto"', dest({ type: 'r2', region: null }), 'auto'],
    ['s3 without region is signed "us-east-1"', dest({ region: ' ' }), 'us-east-1'],
    ['a given region is trimmed', dest({ region: ' eu-west-1 ' }), 'eu-west-1'],
  ])('%s', (_, d, region) => {
    expect(signingRegion(d)).toBe(region);
  });

  it.each([
    ['r2 from its region', dest({ type: 'r2', region: 'acct123', endpointUrl: null }), 'https://acct123.r2.cloudflarestorage.com'],
    ['r2 without region', dest({ type: 'r2', region: null, endpointUrl: ' ' }), 'https://us-east-1.r2.cloudflarestorage.com'],
    ['s3 from its region', dest({ region: 'eu-west-1', endpointUrl: null }), 'https://s3.eu-west-1.amazonaws.com'],
    ['a given endpoint loses trailing slashes', dest({ endpointUrl: ' http://127.0.0.1:9000// ' }), 'http://127.0.0.1:9000'],
  ])('endpoint: %s', (_, d, endpoint) => {
    expect(endpointOf(d)).toBe(endpoint);
  });

  it.each([
    ['/Backups/', 'Backups'],
    ['//', 'EmailBackups'],
    [null, 'EmailBackups'],
    ['a/b', 'a/b'],
  ])('prefix %j is used as %j', (prefix, want) => {
    expect(prefixOf({ prefix })).toBe(want);
  });

  it.each([
    ['EmailBackups/a+b@x.test.dovrell', '/b/EmailBackups/a%2Bb%40x.test.dovrell'],
    ['/EmailBackups/what?#%.zip', '/b/EmailBackups/what%3F%23%25.zip'],
    ["EmailBackups/(x)!*'.zip", '/b/EmailBackups/%28x%29%21%2A%27.zip'],
    ['EmailBackups/..', '/b/EmailBackups/%2E%2E'],
  ])('object key %j is sent as a path that no parser rewrites', (key, path) => {
    const url = buildObjectUrl(dest({ bucketName: ' b ' }), key);
    expect(url).toBe(`http://127.0.0.1:9000${path}`);
  });
});
