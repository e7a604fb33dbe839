// The one request path of the five back ends: a JSON POST through the
// shell's native HTTP facility with a time limit, and one reading of a
// service's error answer. Nothing here logs: requests carry the user's key.
import { nativeFetch } from '../../shell/http';
import { AiError, AiHttpFailure, TIMED_OUT_TEXT } from './errors';

export const AI_REQUEST_TIME_LIMIT_MS = 60_000;

export interface HttpClientOptions {
  // The service's root, without a final "/".
  base: string;
  headers: Record<string, string>;
  // The secret the headers carry, kept out of every error text.
  secret: string;
  timeLimitMs?: number;
}

export interface HttpClient {
  readonly base: string;
  postJson(path: string, body: unknown): Promise<unknown>;
}

function redact(text: string, secret: string): string {
  return secret.length > 0 ? text.split(secret).join('***') : text;
}

function stringsOf(value: unknown): string[] {
  return typeof value === 'string' && value !== '' ? [value] : typeof value === 'number' ? [String(value)] : [];
}

// A service's own message is shown as it stands, up to this length.
const MAX_ERROR_MESSAGE = 300;

// The documented error bodies: Anthropic {"type":"error","error":{type,
// message}}, OpenAI-compatible {"error":{message,type,code}}, Google
// {"error":{code,message,status,details:[{reason}]}}. Anything else keeps
// the body's start as its message.
export function readErrorBody(text: string): { message: string; codes: string[] } {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { message: text.trim().slice(0, MAX_ERROR_MESSAGE), codes: [] };
  }
  const error = (parsed as { error?: unknown } | null)?.error;
  if (typeof error === 'string') return { message: error.slice(0, MAX_ERROR_MESSAGE), codes: [] };
  if (typeof error !== 'object' || error === null) return { message: text.trim().slice(0, MAX_ERROR_MESSAGE), codes: [] };
  const e = error as Record<string, unknown>;
  const codes = [...stringsOf(e.type), ...stringsOf(e.code), ...stringsOf(e.status)];
  if (Array.isArray(e.details)) {
    for (const detail of e.details) codes.push(...stringsOf((detail as { reason?: unknown } | null)?.reason));
  }
  return { message: typeof e.message === 'string' ? e.message.slice(0, MAX_ERROR_MESSAGE) : '', codes };
}

export function createHttpClient(options: HttpClientOptions): HttpClient {
  const limit = options.timeLimitMs ?? AI_REQUEST_TIME_LIMIT_MS;
  return {
    base: options.base,
    async postJson(path, body) {
      const controller = new AbortController();
      let timedOut = false;
      const timer = setTimeout(() => {
        timedOut = true;
        controller.abort();
      }, limit);
      let status: number;
      let text: string;
      try {
        const res = await nativeFetch(options.base + path, {
          method: 'POST',
          headers: { ...options.headers, 'content-type': 'application/json' },
          body: JSON.stringify(body),
          signal: controller.signal,
        });
        status = res.status;
        text = res.text();
      } catch (reason) {
        if (timedOut) throw new AiError('NETWORK_ERROR', TIMED_OUT_TEXT);
        throw new Error(redact(reason instanceof Error ? reason.message : String(reason), options.secret));
      } finally {
        clearTimeout(timer);
      }
      if (status < 200 || status > 299) {
        const { message, codes } = readErrorBody(text);
        throw new AiHttpFailure(status, redact(message, options.secret), codes);
      }
      try {
        return JSON.parse(text) as unknown;
      } catch {
        throw new Error('The AI service sent an answer that is not JSON');
      }
    },
  };
}
