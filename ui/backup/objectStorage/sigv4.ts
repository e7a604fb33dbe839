// AWS Signature Version 4 for object-storage requests, computed in the page
// with WebCrypto. The payload hash of a body held in a file is computed
// natively and passed in, so an archive never has to be read into memory.
import { uriEncode } from './encoding';

export const EMPTY_PAYLOAD_SHA256 = 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855';

export interface SignRequestInput {
  method: string;
  // Already encoded with uriEncode (as buildObjectUrl makes it): its path is
  // signed as it stands and its query pairs are taken as they are written.
  url: string;
  region: string;
  service?: string;
  accessKeyId: string;
  secretAccessKey: string;
  // Names are sent and signed in lower case.
  headers?: Record<string, string>;
  // The body, or instead its SHA-256 in lower-case hex (e.g. of a file).
  body?: Uint8Array | string | null;
  payloadHash?: string;
  time?: Date;
}

export interface SignedRequest {
  url: string;
  // The signed headers (host, x-amz-date, x-amz-content-sha256 and the
  // caller's) plus "authorization", all names in lower case.
  headers: Record<string, string>;
}

const encoder = new TextEncoder();
const bytesOf = (data: Uint8Array | string): Uint8Array<ArrayBuffer> =>
  typeof data === 'string' ? encoder.encode(data) : new Uint8Array(data);

function hex(buffer: ArrayBuffer): string {
  return Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');
}

export async function sha256Hex(data: Uint8Array | string): Promise<string> {
  return hex(await crypto.subtle.digest('SHA-256', bytesOf(data)));
}

async function hmac(key: Uint8Array<ArrayBuffer> | ArrayBuffer, text: string): Promise<ArrayBuffer> {
  const cryptoKey = await crypto.subtle.importKey('raw', key, { name: 'HMAC', hash: 'SHA-256' }, false, ['sign']);
  return crypto.subtle.sign('HMAC', cryptoKey, encoder.encode(text));
}

// "20260101T120000Z"
export function amzDate(time: Date): string {
  return time.toISOString().replace(/[-:]/g, '').replace(/\.\d{3}/, '');
}

const trimAll = (value: string) => value.trim().replace(/\s+/g, ' ');

// The URL split as written: the WHATWG parser would resolve "%2E%2E" path
// segments, and the path must be signed as it is sent.
const URL_PARTS = /^([A-Za-z][A-Za-z0-9+.-]*):\/\/([^/?#]*)([^?#]*)(\?[^#]*)?$/;
const DEFAULT_PORTS: Record<string, string> = { http: '80', https: '443' };

function splitUrl(url: string): { host: string; path: string; search: string } {
  const m = URL_PARTS.exec(url);
  if (!m) throw new Error(`signRequestSigV4: not an absolute URL without a fragment: ${url}`);
  const scheme = (m[1] ?? '').toLowerCase();
  let host = (m[2] ?? '').toLowerCase();
  const port = /:(\d+)$/.exec(host);
  if (port && port[1] === DEFAULT_PORTS[scheme]) host = host.slice(0, -port[0].length);
  return { host, path: m[3] ?? '', search: m[4] ?? '' };
}

// The query as written in the URL, pairs sorted by name then value.
function canonicalQuery(search: string): string {
  if (search.length <= 1) return '';
  const pairs = search
    .slice(1)
    .split('&')
    .map((pair): [string, string] => {
      const at = pair.indexOf('=');
      return at < 0 ? [pair, ''] : [pair.slice(0, at), pair.slice(at + 1)];
    });
  pairs.sort(([an, av], [bn, bv]) => (an < bn ? -1 : an > bn ? 1 : av < bv ? -1 : av > bv ? 1 : 0));
  return pairs.map(([n, v]) => `${n}=${v}`).join('&');
}

// The canonical request and the string to sign, apart so tests can compare
// each step with a reference implementation.
export interface SigningSteps {
  canonicalRequest: string;
  stringToSign: string;
  scope: string;
  signedHeaders: string;
  headers: Record<string, string>;
}

export async function signingSteps(input: SignRequestInput): Promise<SigningSteps> {
  const url = splitUrl(input.url);
  const service = input.service ?? 's3';
  const time = amzDate(input.time ?? new Date());
  const payloadHash = input.payloadHash ?? (input.body ? await sha256Hex(input.body) : EMPTY_PAYLOAD_SHA256);
  const headers: Record<string, string> = {};
  for (const [name, value] of Object.entries(input.headers ?? {})) headers[name.toLowerCase()] = value;
  headers.host = url.host;
  headers['x-amz-date'] = time;
  headers['x-amz-content-sha256'] = payloadHash;
  const names = Object.keys(headers).sort();
  const signedHeaders = names.join(';');
  const canonicalRequest = [
    input.method.toUpperCase(),
    url.path || '/',
    canonicalQuery(url.search),
    names.map((n) => `${n}:${trimAll(headers[n] ?? '')}\n`).join(''),
    signedHeaders,
    payloadHash,
  ].join('\n');
  const scope = `${time.slice(0, 8)}/${input.region}/${service}/aws4_request`;
  const stringToSign = ['AWS4-HMAC-SHA256', time, scope, await sha256Hex(canonicalRequest)].join('\n');
  return { canonicalRequest, stringToSign, scope, signedHeaders, headers };
}

export async function signRequestSigV4(input: SignRequestInput): Promise<SignedRequest> {
  const steps = await signingSteps(input);
  const service = input.service ?? 's3';
  let key: ArrayBuffer = await hmac(encoder.encode(`AWS4${input.secretAccessKey}`), steps.scope.slice(0, 8));
  for (const part of [input.region, service, 'aws4_request']) key = await hmac(key, part);
  const signature = hex(await hmac(key, steps.stringToSign));
  return {
    url: input.url,
    headers: {
      ...steps.headers,
      authorization:
        `AWS4-HMAC-SHA256 Credential=${input.accessKeyId}/${steps.scope}, ` +
        `SignedHeaders=${steps.signedHeaders}, Signature=${signature}`,
    },
  };
}

export { uriEncode };
