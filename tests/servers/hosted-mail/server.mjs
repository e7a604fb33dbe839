// A loopback fake of the hosted mail REST API (base path /gmail/v1/users/me),
// for page tests and the end-to-end suite. It listens on a free port of
// 127.0.0.1 and writes {"port": N} as its first line of output; it ends on
// SIGTERM, SIGINT or when its standard input closes (the test went away).
//
// It keeps one mailbox in memory: labels, messages built from MIME text
// (fixtures/*.eml or raw text given by a test), threads grouped by thread id,
// drafts, the send-as list and a history log whose ids start above 2^53 and
// are handled as BigInt, so a client that reads them as numbers loses them.
// Every API request is checked for "Authorization: Bearer …" and logged; the
// control endpoints under /__fake/ are described in README.md beside this file.
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { calendarControl, resetCalendar, routeCalendar } from './calendar.mjs';

const API = '/gmail/v1/users/me';
const CALENDAR_API = '/calendar/v3';
const FIXTURES = fileURLToPath(new URL('./fixtures/', import.meta.url));
const HISTORY_START = 2n ** 53n + 1000n;
const SYSTEM_LABELS = [
  'INBOX', 'SENT', 'DRAFT', 'TRASH', 'SPAM', 'STARRED', 'UNREAD', 'IMPORTANT', 'CHAT',
  'CATEGORY_PERSONAL', 'CATEGORY_SOCIAL', 'CATEGORY_PROMOTIONS', 'CATEGORY_UPDATES', 'CATEGORY_FORUMS',
];

let state;
let log;
let scripts;
let inFlight = 0;
let idCounter = 0;

function freshState(options = {}) {
  return {
    emailAddress: options.emailAddress ?? 'me@example.com',
    historyId: HISTORY_START,
    // Start ids below this one are answered 404, as the service does once it
    // no longer keeps that part of the history.
    oldestHistoryId: HISTORY_START,
    history: [],
    labels: new Map(SYSTEM_LABELS.map((id) => [id, { id, name: id, type: 'system' }])),
    messages: new Map(),
    drafts: new Map(),
    attachments: new Map(),
    sendAs: options.sendAs ?? [
      { sendAsEmail: options.emailAddress ?? 'me@example.com', displayName: 'Me', isPrimary: true, isDefault: true, treatAsAlias: false, verificationStatus: 'accepted' },
    ],
    // Access tokens the API accepts; null accepts any non-empty bearer token.
    tokens: null,
    historyPageSize: 100,
    // Every API answer waits this long, so that overlapping requests overlap
    // here too and `inFlight` shows how many a client runs at once.
    latencyMs: 0,
    // The token endpoint at /token: forms posted, lifetime of what it
    // issues, and an answer that replaces them all when set.
    tokenCalls: [],
    tokensIssued: 0,
    expiresIn: 3600,
    tokenRefusal: null,
  };
}

function reset(options) {
  state = freshState(options);
  resetCalendar();
  log = [];
  scripts = [];
}
reset();

// ---- MIME to the service's "full" payload -------------------------------

function splitHead(buf) {
  const text = buf.toString('latin1');
  const m = /\r?\n\r?\n/.exec(text);
  if (!m) return { head: text, body: Buffer.alloc(0) };
  return { head: text.slice(0, m.index), body: buf.subarray(m.index + m[0].length) };
}

function parseHeaders(head) {
  const headers = [];
  for (const line of head.split(/\r?\n/)) {
    if (/^[ \t]/.test(line) && headers.length > 0) headers[headers.length - 1].value += line.replace(/^[ \t]+/, ' ');
    else if (line.includes(':')) {
      const at = line.indexOf(':');
      headers.push({ name: line.slice(0, at).trim(), value: line.slice(at + 1).trim() });
    }
  }
  return headers;
}

function header(headers, name) {
  return headers.find((h) => h.name.toLowerCase() === name.toLowerCase())?.value ?? null;
}

function param(value, name) {
  if (!value) return null;
  const m = new RegExp(`;\\s*${name}\\s*=\\s*(?:"([^"]*)"|([^;\\s]+))`, 'i').exec(value);
  return m ? (m[1] ?? m[2]) : null;
}

function decodeBody(body, encoding) {
  const enc = (encoding ?? '').toLowerCase();
  if (enc === 'base64') return Buffer.from(body.toString('latin1').replace(/\s+/g, ''), 'base64');
  if (enc === 'quoted-printable') {
    const text = body.toString('latin1').replace(/=\r?\n/g, '');
    const bytes = [];
    for (let i = 0; i < text.length; i++) {
      if (text[i] === '=' && /^[0-9A-Fa-f]{2}$/.test(text.slice(i + 1, i + 3))) {
        bytes.push(parseInt(text.slice(i + 1, i + 3), 16));
        i += 2;
      } else bytes.push(text.charCodeAt(i) & 0xff);
    }
    return Buffer.from(bytes);
  }
  return body;
}

const b64url = (buf) => buf.toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');

function splitMultipart(body, boundary) {
  const text = body.toString('latin1');
  const delimiter = `--${boundary}`;
  const pieces = [];
  let at = text.indexOf(delimiter);
  while (at !== -1) {
    const start = text.indexOf('\n', at) + 1;
    if (text.startsWith(`${delimiter}--`, at) || start === 0) break;
    const next = text.indexOf(`\n${delimiter}`, start);
    if (next === -1) break;
    const end = text[next - 1] === '\r' ? next - 1 : next;
    pieces.push(body.subarray(start, end));
    at = next + 1;
  }
  return pieces;
}

// Builds one part; attachments (a file name, or a Content-ID on a part that
// is not text) get an attachment id and no data, as the service answers.
function buildPart(buf, messageId, partId) {
  const { head, body } = splitHead(buf);
  const headers = parseHeaders(head);
  const contentType = header(headers, 'Content-Type') ?? 'text/plain';
  const mimeType = contentType.split(';')[0].trim().toLowerCase();
  const disposition = header(headers, 'Content-Disposition');
  const filename = param(disposition, 'filename') ?? param(contentType, 'name') ?? '';
  const part = { partId, mimeType, filename, headers, body: { size: 0 } };
  if (mimeType.startsWith('multipart/')) {
    const boundary = param(contentType, 'boundary');
    part.parts = boundary
      ? splitMultipart(body, boundary).map((p, i) => buildPart(p, messageId, partId === '' ? String(i) : `${partId}.${i}`))
      : [];
    return part;
  }
  const bytes = decodeBody(body, header(headers, 'Content-Transfer-Encoding'));
  const isAttachment = filename !== '' || (header(headers, 'Content-ID') !== null && !mimeType.startsWith('text/'));
  if (isAttachment) {
    const attachmentId = `att-${messageId}-${partId || '0'}`;
    state.attachments.set(attachmentId, bytes);
    part.body = { attachmentId, size: bytes.length };
  } else {
    part.body = { size: bytes.length, data: b64url(bytes) };
  }
  return part;
}

function firstText(part, type) {
  if (part.mimeType === type && part.body.data) return Buffer.from(part.body.data, 'base64url').toString('utf8');
  for (const child of part.parts ?? []) {
    const t = firstText(child, type);
    if (t) return t;
  }
  return null;
}

// ---- mailbox ------------------------------------------------------------

function nextId() {
  idCounter += 1;
  return (0x18d0000000000000n + BigInt(idCounter)).toString(16);
}

function bumpHistory(record) {
  state.historyId += 1n;
  state.history.push({ id: state.historyId, ...record });
  return state.historyId;
}

const summary = (m) => ({ id: m.id, threadId: m.threadId, labelIds: [...m.labelIds] });

function rawOf(spec) {
  if (spec.raw !== undefined) return Buffer.from(spec.raw, 'utf8');
  if (spec.rawBase64Url !== undefined) return Buffer.from(spec.rawBase64Url, 'base64url');
  return readFileSync(FIXTURES + (spec.fixture ?? 'plain.eml').replace(/[^A-Za-z0-9_.-]/g, ''));
}

// Adds one message and logs it as added. spec: {fixture | raw | rawBase64Url,
// id?, threadId?, labelIds? (default INBOX, UNREAD), internalDate? (ms),
// subject? (replaces the Subject header)}.
function addMessage(spec, extra = {}) {
  let raw = rawOf(spec);
  if (spec.subject !== undefined) {
    const text = raw.toString('latin1');
    raw = Buffer.from(/^Subject:.*$/m.test(text) ? text.replace(/^Subject:.*$/m, `Subject: ${spec.subject}`) : `Subject: ${spec.subject}\r\n${text}`, 'latin1');
  }
  const id = spec.id ?? nextId();
  const threadId = spec.threadId ?? id;
  const payload = buildPart(raw, id, '');
  const text = firstText(payload, 'text/plain') ?? firstText(payload, 'text/html') ?? '';
  const message = {
    id,
    threadId,
    labelIds: [...(spec.labelIds ?? ['INBOX', 'UNREAD'])],
    snippet: text.replace(/<[^>]*>/g, '').replace(/\s+/g, ' ').trim().slice(0, 100),
    internalDate: String(spec.internalDate ?? Date.now()),
    sizeEstimate: raw.length,
    raw,
    payload,
    flaw: null,
    ...extra,
  };
  state.messages.set(id, message);
  message.historyId = bumpHistory({ messagesAdded: [{ message: summary(message) }] });
  return message;
}

function changeLabels(message, add, remove) {
  const added = (add ?? []).filter((l) => !message.labelIds.includes(l));
  const removed = (remove ?? []).filter((l) => message.labelIds.includes(l));
  message.labelIds = message.labelIds.filter((l) => !removed.includes(l)).concat(added);
  if (added.length) message.historyId = bumpHistory({ labelsAdded: [{ message: summary(message), labelIds: added }] });
  if (removed.length) message.historyId = bumpHistory({ labelsRemoved: [{ message: summary(message), labelIds: removed }] });
}

function deleteMessage(message) {
  state.messages.delete(message.id);
  bumpHistory({ messagesDeleted: [{ message: summary(message) }] });
}

function threadMessages(threadId) {
  return [...state.messages.values()].filter((m) => m.threadId === threadId).sort((a, b) => Number(a.internalDate) - Number(b.internalDate));
}

function threadIds() {
  const latest = new Map();
  for (const m of state.messages.values()) latest.set(m.threadId, Math.max(latest.get(m.threadId) ?? 0, Number(m.internalDate)));
  return [...latest.entries()].sort((a, b) => b[1] - a[1]).map(([id]) => id);
}

function messageView(m, format) {
  const view = { id: m.id, threadId: m.threadId, labelIds: [...m.labelIds], snippet: m.snippet, historyId: String(m.historyId), internalDate: m.internalDate, sizeEstimate: m.sizeEstimate };
  if (m.flaw === 'labelIds') delete view.labelIds;
  if (format === 'raw') view.raw = b64url(m.raw);
  else if (format === 'metadata') view.payload = { mimeType: m.payload.mimeType, headers: m.payload.headers };
  else if (format !== 'minimal') {
    view.payload = structuredClone(m.payload);
    if (m.flaw === 'base64') breakData(view.payload);
  }
  return view;
}

function breakData(part) {
  if (part.body.data !== undefined) part.body.data = '%%not*base64%%';
  for (const child of part.parts ?? []) breakData(child);
}

function threadView(id, format) {
  const messages = threadMessages(id);
  if (messages.length === 0) return null;
  const historyId = messages.reduce((max, m) => (m.historyId > max ? m.historyId : max), 0n);
  return { id, historyId: String(historyId), messages: messages.map((m) => messageView(m, format)) };
}

function labelView(label) {
  const inLabel = [...state.messages.values()].filter((m) => m.labelIds.includes(label.id));
  const threads = new Set(inLabel.map((m) => m.threadId));
  const unreadThreads = new Set(inLabel.filter((m) => m.labelIds.includes('UNREAD')).map((m) => m.threadId));
  return {
    ...label,
    messagesTotal: inLabel.length,
    messagesUnread: inLabel.filter((m) => m.labelIds.includes('UNREAD')).length,
    threadsTotal: threads.size,
    threadsUnread: unreadThreads.size,
  };
}

// "after:2024/1/5" and "before:…" by the message's date; other terms are
// accepted and ignored.
function matchesQuery(threadId, q) {
  if (!q) return true;
  const latest = Math.max(...threadMessages(threadId).map((m) => Number(m.internalDate)));
  for (const term of q.split(/\s+/)) {
    const m = /^(after|before):(\d{4})\/(\d{1,2})\/(\d{1,2})$/.exec(term);
    if (!m) continue;
    const at = new Date(Number(m[2]), Number(m[3]) - 1, Number(m[4])).getTime();
    if (m[1] === 'after' && latest < at) return false;
    if (m[1] === 'before' && latest >= at) return false;
  }
  return true;
}

function draftView(draft, format) {
  const m = state.messages.get(draft.messageId);
  return { id: draft.id, message: m ? messageView(m, format) : { id: draft.messageId } };
}

// ---- the API --------------------------------------------------------------

function apiError(status, message) {
  const reason = { 400: 'badRequest', 401: 'authError', 404: 'notFound', 429: 'rateLimitExceeded', 500: 'backendError' }[status] ?? 'error';
  const statusText = { 400: 'INVALID_ARGUMENT', 401: 'UNAUTHENTICATED', 404: 'NOT_FOUND', 429: 'RESOURCE_EXHAUSTED', 500: 'INTERNAL' }[status] ?? 'UNKNOWN';
  return { status, body: { error: { code: status, message, errors: [{ message, domain: 'global', reason }], status: statusText } } };
}

const ok = (body) => ({ status: 200, body });
const noContent = () => ({ status: 204, body: null });

function decodeRaw(raw) {
  if (typeof raw !== 'string' || raw === '') return null;
  return Buffer.from(raw, 'base64url');
}

function route(method, path, query, body) {
  let m;
  if (method === 'GET' && path === '/profile') {
    return ok({ emailAddress: state.emailAddress, messagesTotal: state.messages.size, threadsTotal: threadIds().length, historyId: String(state.historyId) });
  }
  if (path === '/labels') {
    if (method === 'GET') return ok({ labels: [...state.labels.values()].map(labelView) });
    if (method === 'POST') {
      if (!body?.name) return apiError(400, 'Invalid label name');
      if ([...state.labels.values()].some((l) => l.name.toLowerCase() === body.name.toLowerCase())) return apiError(409, 'Label name exists or conflicts');
      const label = { id: `Label_${nextId()}`, name: body.name, type: 'user', labelListVisibility: body.labelListVisibility, messageListVisibility: body.messageListVisibility };
      if (body.color) label.color = body.color;
      state.labels.set(label.id, label);
      return ok(labelView(label));
    }
  }
  if ((m = /^\/labels\/([^/]+)$/.exec(path))) {
    const label = state.labels.get(decodeURIComponent(m[1]));
    if (!label) return apiError(404, 'Requested entity was not found.');
    if (method === 'GET') return ok(labelView(label));
    if (method === 'PATCH') {
      if (body?.name !== undefined) label.name = body.name;
      if (body?.color !== undefined) label.color = body.color;
      return ok(labelView(label));
    }
    if (method === 'DELETE') {
      if (label.type === 'system') return apiError(400, 'Invalid delete request');
      state.labels.delete(label.id);
      for (const msg of state.messages.values()) if (msg.labelIds.includes(label.id)) changeLabels(msg, [], [label.id]);
      return noContent();
    }
  }
  if (method === 'GET' && path === '/threads') {
    const wanted = (query.get('labelIds') ?? '').split(',').filter(Boolean);
    const q = query.get('q');
    const withSpamTrash = query.get('includeSpamTrash') === 'true' || wanted.includes('SPAM') || wanted.includes('TRASH');
    const ids = threadIds().filter((id) => {
      const messages = threadMessages(id);
      const labels = new Set(messages.flatMap((msg) => msg.labelIds));
      // The service leaves out threads that are wholly in spam or trash.
      const hidden = messages.every((msg) => msg.labelIds.includes('SPAM') || msg.labelIds.includes('TRASH'));
      return (withSpamTrash || !hidden) && wanted.every((l) => labels.has(l)) && matchesQuery(id, q);
    });
    const size = Math.min(Number(query.get('maxResults') ?? 100) || 100, 500);
    const start = Number(query.get('pageToken') ?? 0) || 0;
    const page = ids.slice(start, start + size);
    const reply = {
      threads: page.map((id) => ({ id, snippet: threadMessages(id).at(-1).snippet, historyId: threadView(id, 'minimal').historyId })),
      resultSizeEstimate: ids.length,
    };
    if (start + size < ids.length) reply.nextPageToken = String(start + size);
    if (page.length === 0) delete reply.threads;
    return ok(reply);
  }
  if ((m = /^\/threads\/([^/]+)$/.exec(path))) {
    const id = decodeURIComponent(m[1]);
    const view = threadView(id, query.get('format') ?? 'full');
    if (!view) return apiError(404, 'Requested entity was not found.');
    if (method === 'GET') return ok(view);
    if (method === 'DELETE') {
      for (const msg of threadMessages(id)) deleteMessage(msg);
      return noContent();
    }
  }
  if (method === 'POST' && (m = /^\/threads\/([^/]+)\/modify$/.exec(path))) {
    const id = decodeURIComponent(m[1]);
    const messages = threadMessages(id);
    if (messages.length === 0) return apiError(404, 'Requested entity was not found.');
    for (const msg of messages) changeLabels(msg, body?.addLabelIds, body?.removeLabelIds);
    return ok(threadView(id, 'minimal'));
  }
  if (method === 'POST' && path === '/messages/send') {
    const raw = decodeRaw(body?.raw);
    if (!raw) return apiError(400, "'raw' RFC822 payload message string or uploading message via /upload/* URL required");
    const msg = addMessage({ rawBase64Url: body.raw, threadId: body.threadId, labelIds: ['SENT'] });
    return ok({ id: msg.id, threadId: msg.threadId, labelIds: msg.labelIds });
  }
  if (method === 'POST' && path === '/messages') {
    const raw = decodeRaw(body?.raw);
    if (!raw) return apiError(400, "'raw' RFC822 payload message string or uploading message via /upload/* URL required");
    const msg = addMessage({ rawBase64Url: body.raw, threadId: body.threadId, labelIds: body.labelIds ?? [] });
    return ok({ id: msg.id, threadId: msg.threadId, labelIds: msg.labelIds });
  }
  if ((m = /^\/messages\/([^/]+)\/attachments\/([^/]+)$/.exec(path)) && method === 'GET') {
    const bytes = state.attachments.get(decodeURIComponent(m[2]));
    if (!state.messages.has(decodeURIComponent(m[1])) || !bytes) return apiError(404, 'Requested entity was not found.');
    return ok({ size: bytes.length, data: b64url(bytes) });
  }
  if ((m = /^\/messages\/([^/]+)$/.exec(path)) && (method === 'GET' || method === 'DELETE')) {
    const msg = state.messages.get(decodeURIComponent(m[1]));
    if (!msg) return apiError(404, 'Requested entity was not found.');
    if (method === 'DELETE') {
      deleteMessage(msg);
      return noContent();
    }
    return ok(messageView(msg, query.get('format') ?? 'full'));
  }
  if (method === 'GET' && path === '/history') {
    const startText = query.get('startHistoryId');
    if (!startText || !/^\d+$/.test(startText)) return apiError(400, 'Invalid startHistoryId');
    const start = BigInt(startText);
    if (start < state.oldestHistoryId) return apiError(404, 'Requested entity was not found.');
    const types = query.getAll('historyTypes');
    const keyOf = { messageAdded: 'messagesAdded', messageDeleted: 'messagesDeleted', labelAdded: 'labelsAdded', labelRemoved: 'labelsRemoved' };
    const keys = types.length ? types.map((t) => keyOf[t]).filter(Boolean) : Object.values(keyOf);
    const records = state.history
      .filter((h) => h.id > start)
      .map((h) => {
        const record = { id: String(h.id), messages: [] };
        for (const key of keys) if (h[key]) record[key] = structuredClone(h[key]);
        for (const key of Object.values(keyOf)) for (const e of h[key] ?? []) record.messages.push({ id: e.message.id, threadId: e.message.threadId });
        return record;
      });
    const offset = Number(query.get('pageToken') ?? 0) || 0;
    const size = state.historyPageSize;
    const page = records.slice(offset, offset + size);
    const reply = { historyId: String(state.historyId) };
    if (page.length) reply.history = page;
    if (offset + size < records.length) reply.nextPageToken = String(offset + size);
    return ok(reply);
  }
  if (path === '/drafts') {
    if (method === 'GET') {
      const drafts = [...state.drafts.values()].map((d) => ({ id: d.id, message: { id: d.messageId, threadId: state.messages.get(d.messageId)?.threadId } }));
      return ok(drafts.length ? { drafts, resultSizeEstimate: drafts.length } : { resultSizeEstimate: 0 });
    }
    if (method === 'POST') {
      if (!decodeRaw(body?.message?.raw)) return apiError(400, 'Missing draft message');
      const msg = addMessage({ rawBase64Url: body.message.raw, threadId: body.message.threadId, labelIds: ['DRAFT'] });
      const draft = { id: `r-${nextId()}`, messageId: msg.id };
      state.drafts.set(draft.id, draft);
      return ok(draftView(draft, 'minimal'));
    }
  }
  if ((m = /^\/drafts\/([^/]+)$/.exec(path))) {
    const draft = state.drafts.get(decodeURIComponent(m[1]));
    if (!draft) return apiError(404, 'Requested entity was not found.');
    if (method === 'GET') return ok(draftView(draft, query.get('format') ?? 'full'));
    if (method === 'PUT') {
      if (!decodeRaw(body?.message?.raw)) return apiError(400, 'Missing draft message');
      const old = state.messages.get(draft.messageId);
      if (old) deleteMessage(old);
      const msg = addMessage({ rawBase64Url: body.message.raw, threadId: body.message.threadId ?? old?.threadId, labelIds: ['DRAFT'] });
      draft.messageId = msg.id;
      return ok(draftView(draft, 'minimal'));
    }
    if (method === 'DELETE') {
      const old = state.messages.get(draft.messageId);
      if (old) deleteMessage(old);
      state.drafts.delete(draft.id);
      return noContent();
    }
  }
  if (method === 'GET' && path === '/settings/sendAs') return ok({ sendAs: structuredClone(state.sendAs) });
  return apiError(404, `No such method: ${method} ${path}`);
}

// ---- control ----------------------------------------------------------------

function findMessages(spec) {
  if (spec.messageId) return [state.messages.get(spec.messageId)].filter(Boolean);
  if (spec.threadId) return threadMessages(spec.threadId);
  return [];
}

function snapshot() {
  return {
    emailAddress: state.emailAddress,
    historyId: String(state.historyId),
    oldestHistoryId: String(state.oldestHistoryId),
    labels: [...state.labels.values()].map(labelView),
    threads: threadIds().map((id) => ({
      id,
      labelIds: [...new Set(threadMessages(id).flatMap((m) => m.labelIds))],
      messages: threadMessages(id).map((m) => ({ id: m.id, labelIds: [...m.labelIds], subject: header(m.payload.headers, 'Subject'), flaw: m.flaw })),
    })),
    drafts: [...state.drafts.values()].map((d) => ({ id: d.id, messageId: d.messageId })),
    sendAs: state.sendAs,
  };
}

function control(path, body) {
  const calendarAnswer = calendarControl(path, body);
  if (calendarAnswer) return calendarAnswer;
  switch (path) {
    case '/__fake/reset':
      reset(body ?? {});
      return { status: 200, body: {} };
    case '/__fake/state':
      return { status: 200, body: snapshot() };
    case '/__fake/requests':
      return { status: 200, body: log };
    case '/__fake/requests/clear':
      log = [];
      return { status: 200, body: {} };
    case '/__fake/mail': {
      const list = Array.isArray(body?.messages) ? body.messages : [body ?? {}];
      const added = list.map((spec) => addMessage(spec));
      return { status: 200, body: { messages: added.map((m) => ({ id: m.id, threadId: m.threadId, historyId: String(m.historyId) })), historyId: String(state.historyId) } };
    }
    case '/__fake/labels': {
      const messages = findMessages(body ?? {});
      if (messages.length === 0) return { status: 404, body: { error: 'no such message or thread' } };
      for (const msg of messages) changeLabels(msg, body.add, body.remove);
      return { status: 200, body: { historyId: String(state.historyId) } };
    }
    case '/__fake/label': {
      const label = { id: body.id ?? `Label_${nextId()}`, name: body.name, type: body.type ?? 'user' };
      if (body.color) label.color = body.color;
      state.labels.set(label.id, label);
      return { status: 200, body: label };
    }
    case '/__fake/delete': {
      const messages = findMessages(body ?? {});
      if (messages.length === 0) return { status: 404, body: { error: 'no such message or thread' } };
      for (const msg of messages) deleteMessage(msg);
      return { status: 200, body: { historyId: String(state.historyId) } };
    }
    case '/__fake/flaw': {
      const messages = findMessages(body ?? {});
      if (messages.length === 0) return { status: 404, body: { error: 'no such message or thread' } };
      for (const msg of messages) msg.flaw = body.flaw ?? null;
      return { status: 200, body: {} };
    }
    case '/__fake/expire-history':
      state.oldestHistoryId = state.historyId + 1n;
      return { status: 200, body: { oldestHistoryId: String(state.oldestHistoryId) } };
    case '/__fake/send-as':
      state.sendAs = body?.sendAs ?? [];
      return { status: 200, body: {} };
    case '/__fake/token-requests':
      return { status: 200, body: state.tokenCalls };
    case '/__fake/config':
      if (body?.tokens !== undefined) state.tokens = body.tokens;
      if (body?.expiresIn !== undefined) state.expiresIn = body.expiresIn;
      if (body?.latencyMs !== undefined) state.latencyMs = body.latencyMs;
      if (body?.tokenRefusal !== undefined) state.tokenRefusal = body.tokenRefusal;
      if (body?.historyPageSize !== undefined) state.historyPageSize = body.historyPageSize;
      if (body?.emailAddress !== undefined) state.emailAddress = body.emailAddress;
      return { status: 200, body: {} };
    case '/__fake/script': {
      const list = Array.isArray(body?.replies) ? body.replies : [body];
      for (const s of list) scripts.push({ method: s.method ?? null, path: s.path, reply: s });
      return { status: 200, body: { queued: scripts.length } };
    }
    default:
      return { status: 404, body: { error: `unknown control path ${path}` } };
  }
}

// ---- HTTP -------------------------------------------------------------------

const CORS = {
  'Access-Control-Allow-Methods': 'GET, POST, PUT, PATCH, DELETE, OPTIONS',
  'Access-Control-Allow-Headers': 'Authorization, Content-Type',
  'Access-Control-Expose-Headers': 'Retry-After',
  'Access-Control-Max-Age': '600',
};

function send(req, res, status, body, headers = {}) {
  if (res.destroyed) return;
  const text = body === null || body === undefined ? '' : typeof body === 'string' ? body : JSON.stringify(body);
  const out = { ...CORS, 'Access-Control-Allow-Origin': req.headers.origin ?? '*', Vary: 'Origin', ...headers };
  if (status !== 204) {
    out['Content-Type'] ??= 'application/json; charset=UTF-8';
    out['Content-Length'] = Buffer.byteLength(text);
  }
  res.writeHead(status, out);
  res.end(status === 204 ? undefined : text);
}

function takeScript(method, path) {
  const at = scripts.findIndex((s) => s.path === path && (s.method === null || s.method === method));
  return at === -1 ? null : scripts.splice(at, 1)[0].reply;
}

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// Mail paths are logged and scripted below /users/me; calendar paths whole,
// from /calendar/v3 on.
async function answerApi(req, res, url, raw, calendar = false) {
  const path = calendar ? url.pathname : url.pathname.slice(API.length) || '/';
  const authorization = req.headers.authorization ?? null;
  inFlight += 1;
  const entry = {
    seq: log.length + 1,
    method: req.method,
    path,
    query: url.search.slice(1),
    body: raw,
    authorization,
    inFlight,
  };
  log.push(entry);
  try {
    const script = takeScript(req.method, path);
    if (script?.addMail) addMessage(script.addMail);
    if (state.latencyMs) await sleep(state.latencyMs);
    if (script?.delayMs) await sleep(script.delayMs);
    if (script?.drop) {
      req.socket.destroy();
      return;
    }
    if (script?.status !== undefined) {
      send(req, res, script.status, script.body ?? apiError(script.status, 'Scripted failure').body, script.headers ?? {});
      return;
    }
    const token = /^Bearer (.+)$/.exec(authorization ?? '')?.[1];
    if (!token || (state.tokens !== null && !state.tokens.includes(token))) {
      const e = apiError(401, 'Request had invalid authentication credentials.');
      send(req, res, e.status, e.body, { 'WWW-Authenticate': 'Bearer realm="https://accounts.google.com/"' });
      return;
    }
    let body = null;
    if (raw !== '') {
      try {
        body = JSON.parse(raw);
      } catch {
        const e = apiError(400, 'Invalid JSON payload received.');
        send(req, res, e.status, e.body);
        return;
      }
    }
    const answer = calendar
      ? routeCalendar(req.method, path.slice(CALENDAR_API.length), url.searchParams, body)
      : route(req.method, path, url.searchParams, body);
    send(req, res, answer.status, answer.body);
  } finally {
    inFlight -= 1;
  }
}

// The refresh-token grant, for the real program, whose page posts renewals
// from its own origin (so this answer carries CORS headers too). Each grant
// issues "fake-access-N"; when the API accepts only listed tokens, the new
// one joins the list.
function answerToken(req, res, raw) {
  const form = Object.fromEntries(new URLSearchParams(raw));
  state.tokenCalls.push(form);
  if (state.tokenRefusal) return send(req, res, state.tokenRefusal.status, state.tokenRefusal.body);
  if (form.grant_type !== 'refresh_token' || !form.refresh_token) return send(req, res, 400, { error: 'invalid_grant' });
  state.tokensIssued += 1;
  const token = `fake-access-${state.tokensIssued}`;
  if (state.tokens !== null) state.tokens.push(token);
  send(req, res, 200, { access_token: token, expires_in: state.expiresIn, token_type: 'Bearer' });
}

const server = createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    const raw = Buffer.concat(chunks).toString('utf8');
    if (req.method === 'OPTIONS') return send(req, res, 204, null);
    if (url.pathname.startsWith('/__fake/')) {
      let body = null;
      try {
        body = raw ? JSON.parse(raw) : null;
      } catch {
        return send(req, res, 400, { error: 'control bodies are JSON' });
      }
      try {
        const answer = control(url.pathname, body);
        return send(req, res, answer.status, answer.body);
      } catch (e) {
        return send(req, res, 500, { error: String(e?.stack ?? e) });
      }
    }
    if (url.pathname === '/token' && req.method === 'POST') return answerToken(req, res, raw);
    if (url.pathname.startsWith(`${CALENDAR_API}/`)) {
      answerApi(req, res, url, raw, true).catch((e) => send(req, res, 500, { error: String(e?.stack ?? e) }));
      return;
    }
    if (url.pathname === API || url.pathname.startsWith(`${API}/`)) {
      answerApi(req, res, url, raw).catch((e) => send(req, res, 500, { error: String(e?.stack ?? e) }));
      return;
    }
    send(req, res, 404, apiError(404, 'Not Found').body);
  });
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
});

function stop() {
  server.closeAllConnections();
  server.close(() => process.exit(0));
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
process.stdin.on('end', stop);
process.stdin.resume();
