// The assistant's one error type, and the rule that turns any back-end
// failure into one of its codes.
export type AiErrorCode = 'NOT_CONFIGURED' | 'AUTH_ERROR' | 'RATE_LIMITED' | 'NETWORK_ERROR';

export class AiError extends Error {
  readonly code: AiErrorCode;
  constructor(code: AiErrorCode, message: string) {
    super(message);
    this.name = 'AiError';
    this.code = code;
  }
}

export const AUTH_ERROR_TEXT = 'Invalid API key';
export const RATE_LIMITED_TEXT = 'Rate limited — please try again shortly';
export const TIMED_OUT_TEXT = 'AI request timed out after 60 seconds';
export const DISABLED_TEXT = 'AI assistant is disabled';

export function notConfiguredText(providerId: string): string {
  return `${providerId} API key not configured`;
}

// A back end answered with an HTTP status outside 2xx. `message` is the
// service's own text (already cleared of the key); `codes` are the machine
// codes its error body named (type, code, status, reasons).
export class AiHttpFailure extends Error {
  readonly status: number;
  readonly codes: string[];
  constructor(status: number, message: string, codes: string[]) {
    super(message);
    this.name = 'AiHttpFailure';
    this.status = status;
    this.codes = codes;
  }
}

function failureText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

// The status decides when there is one: a text test would take "rate" inside
// "generate" for a rate limit, or miss a Gemini bad key, which comes as 400.
// Only a failure that never reached an answer (no status) is read by its
// text, on whole words and ignoring case.
export function toAiError(failure: unknown): AiError {
  if (failure instanceof AiError) return failure;
  if (failure instanceof AiHttpFailure) {
    if (failure.status === 401 || failure.codes.includes('API_KEY_INVALID')) return new AiError('AUTH_ERROR', AUTH_ERROR_TEXT);
    if (failure.status === 429) return new AiError('RATE_LIMITED', RATE_LIMITED_TEXT);
    const detail = failure.message.trim();
    return new AiError('NETWORK_ERROR', detail ? `HTTP ${failure.status}: ${detail}` : `HTTP ${failure.status}`);
  }
  const text = failureText(failure);
  if (/\b(401|authentication)\b/i.test(text)) return new AiError('AUTH_ERROR', AUTH_ERROR_TEXT);
  if (/\b(429|rate)\b/i.test(text)) return new AiError('RATE_LIMITED', RATE_LIMITED_TEXT);
  return new AiError('NETWORK_ERROR', text);
}
