// HTTP performed by the native shell for the page: no cross-origin rules and
// no connect-src apply, so it reaches object stores, one-click unsubscribe
// addresses, the local model server and CalDAV servers. Redirects are not
// followed unless `maxRedirections` says so; the native side bounds the time
// and the body size.
import { invoke } from './invoke';

export type HeaderInit = Record<string, string> | [string, string][] | Headers;

export interface NativeFetchInit {
  method?: string;
  headers?: HeaderInit;
  body?: string | Uint8Array | ArrayBuffer | null;
  // 0 (the default): a redirect is answered as it came.
  maxRedirections?: number;
  // Milliseconds to set up the connection.
  connectTimeout?: number;
  // For an address that outside input chose (a link in a mail): https only,
  // only public addresses (checked as the connection is made), no redirects,
  // 15 s for the whole exchange. A refusal rejects with
  // "request refused: {host} is not a public address".
  publicOnly?: boolean;
  // Aborting cancels the request; the call then rejects with "Request cancelled".
  signal?: AbortSignal;
  // A file (in the file scope) sent as the body, streamed natively; instead of `body`.
  bodyFile?: string;
  // A path that does not exist yet, where a 2xx body is saved (streamed to a
  // temporary file and renamed when complete). Any other answer keeps its
  // body in memory. Neither file has the in-memory body limit.
  responseFile?: string;
}

export interface NativeResponse {
  status: number;
  statusText: string;
  ok: boolean;
  // Where the answer came from (after redirects, when followed).
  url: string;
  headers: Headers;
  // In the order received, repeated names kept.
  rawHeaders: [string, string][];
  bytes(): Uint8Array;
  text(): string;
  json<T = unknown>(): T;
  // With `responseFile`: the bytes saved there, or null when the body was not saved.
  savedBytes: number | null;
}

export const REQUEST_CANCELLED = 'Request cancelled';

interface FetchSendAnswer {
  status: number;
  statusText: string;
  headers: [string, string][];
  url: string;
  rid: number;
  savedBytes?: number;
}

function headerPairs(init: HeaderInit | undefined): [string, string][] {
  if (!init) return [];
  if (Array.isArray(init)) return init.map(([n, v]) => [n, v]);
  if (typeof Headers !== 'undefined' && init instanceof Headers) return [...init.entries()];
  return Object.entries(init as Record<string, string>);
}

function bodyBytes(body: NativeFetchInit['body']): number[] | null {
  if (body === undefined || body === null) return null;
  if (typeof body === 'string') return Array.from(new TextEncoder().encode(body));
  if (body instanceof ArrayBuffer) return Array.from(new Uint8Array(body));
  return Array.from(body);
}

export function decodeBase64(text: string): Uint8Array {
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

function response(answer: FetchSendAnswer, body: Uint8Array): NativeResponse {
  const headers = new Headers();
  for (const [name, value] of answer.headers) headers.append(name, value);
  return {
    status: answer.status,
    statusText: answer.statusText,
    ok: answer.status >= 200 && answer.status < 300,
    url: answer.url,
    headers,
    rawHeaders: answer.headers,
    bytes: () => body,
    text: () => new TextDecoder().decode(body),
    json: <T>() => JSON.parse(new TextDecoder().decode(body)) as T,
    savedBytes: answer.savedBytes ?? null,
  };
}

export async function nativeFetch(url: string, init: NativeFetchInit = {}): Promise<NativeResponse> {
  const signal = init.signal;
  if (signal?.aborted) throw REQUEST_CANCELLED;
  const clientConfig: Record<string, unknown> = {
    method: (init.method ?? 'GET').toUpperCase(),
    url,
    headers: headerPairs(init.headers),
    data: bodyBytes(init.body),
  };
  if (init.maxRedirections !== undefined) clientConfig.maxRedirections = init.maxRedirections;
  if (init.connectTimeout !== undefined) clientConfig.connectTimeout = init.connectTimeout;
  if (init.publicOnly) clientConfig.publicOnly = true;
  if (init.bodyFile !== undefined) clientConfig.bodyFile = init.bodyFile;
  if (init.responseFile !== undefined) clientConfig.responseFile = init.responseFile;

  const rid = await invoke<number>('http:fetch', { clientConfig });
  const cancel = () => {
    void invoke('http:fetch_cancel', { rid }).catch(() => {});
  };
  // Aborted while the request was being registered: cancel it now.
  if (signal?.aborted) cancel();
  signal?.addEventListener('abort', cancel, { once: true });
  try {
    const answer = await invoke<FetchSendAnswer>('http:fetch_send', { rid });
    const body = decodeBase64(await invoke<string>('http:fetch_read_body', { rid }));
    return response(answer, body);
  } catch (reason) {
    // The native side forgets a request once it failed or its body was read;
    // the body of one that failed after its headers would otherwise stay.
    void invoke('http:fetch_cancel_body', { rid }).catch(() => {});
    throw reason;
  } finally {
    signal?.removeEventListener('abort', cancel);
  }
}
