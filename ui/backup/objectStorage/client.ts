// Object-storage operations over one destination: path-style URLs, every
// request signed with SigV4 and sent through the shell's HTTP facility.
// Archives move between files and the network natively (streamed both ways),
// so their size is bounded by neither the page's memory nor the facility's
// in-memory body limit. Keys are never logged.
import { XMLParser, XMLValidator } from 'fast-xml-parser';
import { exists, stat } from '../../shell/fs';
import { REQUEST_CANCELLED, nativeFetch, type NativeResponse } from '../../shell/http';
import { documentDir, downloadDir } from '../../shell/path';
import { sha256File } from '../archive/nativeArchive';
import type { BackupDestination } from '../backupService';
import { encodeKey, encodeQuery, uriEncode } from './encoding';
import { PROVIDER_ENDPOINTS } from './endpoints';
import { signRequestSigV4, EMPTY_PAYLOAD_SHA256 } from './sigv4';

export type StorageDestination = Pick<
  BackupDestination,
  'type' | 'endpointUrl' | 'bucketName' | 'region' | 'accessKeyId' | 'secretAccessKey' | 'prefix'
>;

export interface RemoteArchive {
  key: string;
  filename: string;
  sizeBytes: number;
  lastModified: string;
  etag: string;
}

export type Query = readonly (readonly [string, string])[];

export const MISSING_CREDENTIALS = 'Missing cloud storage credentials.';
export const DEFAULT_PREFIX = 'EmailBackups';
const ARCHIVE_KEY = /\.(dovrell|zip)$/;
const LIST_PAGE = '100';

const trimmed = (text: string | null | undefined) => (text ?? '').trim();

export function signingRegion(d: StorageDestination): string {
  return trimmed(d.region) || (d.type === 'r2' ? 'auto' : 'us-east-1');
}

export function endpointOf(d: StorageDestination): string {
  const given = trimmed(d.endpointUrl).replace(/\/+$/, '');
  if (given) return given;
  return PROVIDER_ENDPOINTS[d.type === 'r2' ? 'r2' : 's3'](trimmed(d.region) || 'us-east-1');
}

export function prefixOf(d: Pick<BackupDestination, 'prefix'>): string {
  return (d.prefix ?? '').replace(/^\/+|\/+$/g, '') || DEFAULT_PREFIX;
}

export function buildObjectUrl(d: StorageDestination, key?: string, query?: Query): string {
  let url = `${endpointOf(d)}/${uriEncode(trimmed(d.bucketName))}`;
  if (key !== undefined) url += `/${encodeKey(key.replace(/^\/+/, ''))}`;
  if (query && query.length > 0) url += `?${encodeQuery(query)}`;
  return url;
}

// Entities are decoded here, in one pass: stores write key characters as
// numeric references ("&#x27;"), which the parser leaves as they are.
const xml = new XMLParser({
  ignoreAttributes: true,
  parseTagValue: false,
  trimValues: false,
  removeNSPrefix: true,
  processEntities: false,
});
const NAMED: Record<string, string> = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" };

function decodeEntities(text: string): string {
  return text.replace(/&(?:#x([0-9a-fA-F]+)|#(\d+)|(lt|gt|amp|quot|apos));/g, (whole, hex?: string, dec?: string, name?: string) => {
    if (name) return NAMED[name] ?? whole;
    const code = Number.parseInt(hex ?? dec ?? '', hex ? 16 : 10);
    return code <= 0x10ffff ? String.fromCodePoint(code) : whole;
  });
}

function decodeTree(node: unknown): unknown {
  if (typeof node === 'string') return decodeEntities(node);
  if (Array.isArray(node)) return node.map(decodeTree);
  if (node !== null && typeof node === 'object')
    return Object.fromEntries(Object.entries(node).map(([k, v]) => [k, decodeTree(v)]));
  return node;
}

function parseXml(body: string): Record<string, unknown> | null {
  if (XMLValidator.validate(body) !== true) return null;
  try {
    return decodeTree(xml.parse(body)) as Record<string, unknown>;
  } catch {
    return null;
  }
}

function findText(node: unknown, name: string): string | null {
  if (node === null || typeof node !== 'object') return null;
  for (const [k, v] of Object.entries(node as Record<string, unknown>)) {
    if (k === name && (typeof v === 'string' || typeof v === 'number')) return String(v);
  }
  for (const v of Object.values(node as Record<string, unknown>)) {
    const found = findText(v, name);
    if (found !== null) return found;
  }
  return null;
}

// Error answers are a few hundred bytes: a longer body is not parsed whole
// (a server may send tens of megabytes), and a reason is cut to what a line
// of a dialog shows.
const MAX_PARSED_ERROR_BODY = 64 * 1024;
export const MAX_REASON_LENGTH = 500;

const cutReason = (text: string) => (text.length > MAX_REASON_LENGTH ? `${text.slice(0, MAX_REASON_LENGTH)}…` : text);

// The first Message element's text in a body too long to parse.
function leadingMessage(body: string): string | null {
  const found = /<(?:[\w.-]+:)?Message>([^<]*)/.exec(body.slice(0, MAX_PARSED_ERROR_BODY));
  return found ? decodeEntities(found[1] ?? '').trim() || null : null;
}

// The reason of an error answer: its XML Message (trimmed), else its Code,
// else the body's first 200 characters.
export function parseS3Error(body: string): string {
  if (body.length > MAX_PARSED_ERROR_BODY) {
    const message = leadingMessage(body);
    return message ? cutReason(message) : body.slice(0, 200);
  }
  const doc = parseXml(body);
  if (doc) {
    const message = findText(doc, 'Message')?.trim();
    if (message) return cutReason(message);
    const code = findText(doc, 'Code')?.trim();
    if (code) return cutReason(code);
  }
  return body.slice(0, 200);
}

// An empty error body still gets a reason: the status line's.
const reasonOf = (res: NativeResponse) => parseS3Error(res.text()) || res.statusText;

function requireKeys(d: StorageDestination): { accessKeyId: string; secretAccessKey: string } {
  const accessKeyId = trimmed(d.accessKeyId);
  const secretAccessKey = trimmed(d.secretAccessKey);
  if (!accessKeyId || !secretAccessKey) throw new Error(MISSING_CREDENTIALS);
  return { accessKeyId, secretAccessKey };
}

interface Send {
  method: string;
  url: string;
  headers?: Record<string, string>;
  payloadHash?: string;
  bodyFile?: string;
  responseFile?: string;
  signal?: AbortSignal;
}

async function send(d: StorageDestination, request: Send): Promise<NativeResponse> {
  const keys = requireKeys(d);
  const signed = await signRequestSigV4({
    method: request.method,
    url: request.url,
    region: signingRegion(d),
    ...keys,
    headers: request.headers,
    payloadHash: request.payloadHash ?? EMPTY_PAYLOAD_SHA256,
  });
  // libcurl writes the Host line itself, from the same URL.
  const { host: _host, ...headers } = signed.headers;
  return nativeFetch(signed.url, {
    method: request.method,
    headers,
    bodyFile: request.bodyFile,
    responseFile: request.responseFile,
    signal: request.signal,
  });
}

const textOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export async function testConnection(d: StorageDestination): Promise<{ success: boolean; message: string }> {
  const bucket = trimmed(d.bucketName);
  if (!bucket) return { success: false, message: 'Bucket name is required.' };
  if (!trimmed(d.accessKeyId) || !trimmed(d.secretAccessKey))
    return { success: false, message: 'Access Key ID and Secret Access Key are required.' };
  try {
    const res = await send(d, { method: 'GET', url: buildObjectUrl(d, undefined, [['max-keys', '1']]) });
    if (res.ok) return { success: true, message: `Connected to bucket '${bucket}' successfully!` };
    return { success: false, message: `Cloud connection failed (${res.status}): ${reasonOf(res)}` };
  } catch (e) {
    return { success: false, message: `Connection failed: ${textOf(e)}` };
  }
}

const baseName = (path: string) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);

export type UploadProgress = (sentBytes: number, totalBytes: number, percent: number) => void;

export async function uploadArchive(
  d: StorageDestination,
  localFilePath: string,
  remoteName?: string,
  onProgress?: UploadProgress,
): Promise<{ key: string; etag: string; sizeBytes: number }> {
  requireKeys(d);
  const name = remoteName || baseName(localFilePath) || `backup_${Date.now()}.dovrell`;
  const key = `${prefixOf(d)}/${name}`;
  const size = (await stat(localFilePath)).size;
  // Hashed natively from the file, as the body will be read from it.
  const payloadHash = await sha256File(localFilePath);
  onProgress?.(0, size, 0);
  const res = await send(d, {
    method: 'PUT',
    url: buildObjectUrl(d, key),
    headers: { 'content-type': 'application/octet-stream', 'content-length': String(size) },
    payloadHash,
    bodyFile: localFilePath,
  });
  if (!res.ok) throw new Error(`Cloud upload failed (${res.status}): ${reasonOf(res)}`);
  onProgress?.(size, size, 100);
  return { key, etag: (res.headers.get('etag') ?? '').replace(/"/g, ''), sizeBytes: size };
}

function asList(value: unknown): unknown[] {
  if (value === undefined || value === null) return [];
  return Array.isArray(value) ? value : [value];
}

export interface ListPage {
  archives: RemoteArchive[];
  // Every key the page names, archives or not, in its order.
  keys: string[];
  lastKey: string | null;
  truncated: boolean;
  parsed: boolean;
}

export function readListPage(body: string): ListPage {
  const doc = parseXml(body);
  if (!doc) {
    console.error('Failed to parse S3 ListObjects XML:', body.slice(0, 200));
    return { archives: [], keys: [], lastKey: null, truncated: false, parsed: false };
  }
  const result = (doc.ListBucketResult ?? {}) as Record<string, unknown>;
  const archives: RemoteArchive[] = [];
  const keys: string[] = [];
  let lastKey: string | null = null;
  for (const item of asList(result.Contents)) {
    const c = (item ?? {}) as Record<string, unknown>;
    const key = String(c.Key ?? '');
    keys.push(key);
    lastKey = key;
    if (!ARCHIVE_KEY.test(key)) continue;
    const size = Number.parseInt(String(c.Size ?? '0'), 10);
    archives.push({
      key,
      filename: key.slice(key.lastIndexOf('/') + 1),
      sizeBytes: Number.isFinite(size) ? size : 0,
      lastModified: String(c.LastModified ?? ''),
      etag: String(c.ETag ?? '').replace(/"/g, ''),
    });
  }
  const next = typeof result.NextMarker === 'string' && result.NextMarker ? result.NextMarker : lastKey;
  return { archives, keys, lastKey: next, truncated: String(result.IsTruncated) === 'true', parsed: true };
}

// Pages of one listing at most: 100,000 keys under the prefix. A store that
// says "truncated" for ever is stopped here.
export const MAX_LIST_PAGES = 1000;
export const LISTING_NEVER_ENDS = `Failed to list archives: the listing did not end within ${MAX_LIST_PAGES} pages`;
export const NOT_A_LISTING = 'Failed to list archives: the answer is not an object listing';

// The archives of pages read from `marker` on while the store says the
// listing is truncated. It ends at a page that brings no key not seen
// before (nothing to go on from), and fails past MAX_LIST_PAGES pages, on a
// page that is no listing, or once `signal` is aborted.
export async function collectListing(
  readPage: (marker: string | null) => Promise<ListPage>,
  signal?: AbortSignal,
): Promise<RemoteArchive[]> {
  const out: RemoteArchive[] = [];
  const seen = new Set<string>();
  const listed = new Set<string>();
  let marker: string | null = null;
  for (let pages = 0; ; pages++) {
    if (signal?.aborted) throw new Error(REQUEST_CANCELLED);
    if (pages === MAX_LIST_PAGES) throw new Error(LISTING_NEVER_ENDS);
    const page = await readPage(marker);
    if (!page.parsed) throw new Error(NOT_A_LISTING);
    let fresh = false;
    for (const key of page.keys) {
      if (seen.has(key)) continue;
      seen.add(key);
      fresh = true;
    }
    for (const a of page.archives) {
      if (listed.has(a.key)) continue;
      listed.add(a.key);
      out.push(a);
    }
    // A page that names no key further on cannot be continued from.
    if (!page.truncated || !fresh || page.lastKey === null || page.lastKey === marker) return out;
    marker = page.lastKey;
  }
}

// Every archive under the prefix: the version-1 listing paged on with
// `marker` while the store says it is truncated (keys sort by time, so the
// newest archives are on the last page).
export async function listRemoteArchives(d: StorageDestination, signal?: AbortSignal): Promise<RemoteArchive[]> {
  requireKeys(d);
  return collectListing(async (marker) => {
    const query: [string, string][] = [
      ['prefix', prefixOf(d)],
      ['max-keys', LIST_PAGE],
    ];
    if (marker !== null) query.push(['marker', marker]);
    const res = await send(d, { method: 'GET', url: buildObjectUrl(d, undefined, query), signal });
    if (!res.ok) throw new Error(`Failed to list archives (${res.status}): ${reasonOf(res)}`);
    return readListPage(res.text());
  }, signal);
}

// The local name of a downloaded key: its last "/" part, reduced to a plain
// file name (no path separators, control characters or leading dots), else
// "downloaded_{ms}.dovrell".
export function downloadFileName(key: string, now = Date.now()): string {
  const last = key.slice(key.lastIndexOf('/') + 1);
  // eslint-disable-next-line no-control-regex
  const cleaned = last.replace(/[\u0000-\u001f\u007f\\]/g, '_').replace(/^[.\s]+/, '').trim();
  return cleaned || `downloaded_${now}.dovrell`;
}

// "name.dovrell", then "name (2).dovrell", "name (3).dovrell", ...
function numbered(name: string, n: number): string {
  if (n === 1) return name;
  const dot = name.lastIndexOf('.');
  return dot > 0 ? `${name.slice(0, dot)} (${n})${name.slice(dot)}` : `${name} (${n})`;
}

const FREE_NAME_TRIES = 1000;

export async function downloadArchive(
  d: StorageDestination,
  key: string,
  localFolder?: string,
): Promise<{ localFilePath: string; sizeBytes: number }> {
  requireKeys(d);
  let folder = localFolder;
  if (!folder) folder = await downloadDir().catch(() => '');
  if (!folder) folder = await documentDir();
  folder = folder.replace(/[\\/]+$/, '');
  const name = downloadFileName(key);
  for (let n = 1; n <= FREE_NAME_TRIES; n++) {
    const localFilePath = `${folder}/${numbered(name, n)}`;
    if (await exists(localFilePath)) continue;
    let res: NativeResponse;
    try {
      res = await send(d, { method: 'GET', url: buildObjectUrl(d, key), responseFile: localFilePath });
    } catch (e) {
      // Taken between the check and the save: the user's file stays, try the next name.
      if (textOf(e) === `failed to save ${localFilePath}: File exists`) continue;
      throw e instanceof Error ? e : new Error(textOf(e));
    }
    if (!res.ok) throw new Error(`Failed to download archive (${res.status}): ${reasonOf(res)}`);
    return { localFilePath, sizeBytes: res.savedBytes ?? 0 };
  }
  throw new Error(`Failed to download archive: no free file name for ${name} in ${folder}`);
}

export async function deleteRemoteArchive(d: StorageDestination, key: string): Promise<boolean> {
  const res = await send(d, { method: 'DELETE', url: buildObjectUrl(d, key) });
  return res.ok;
}
