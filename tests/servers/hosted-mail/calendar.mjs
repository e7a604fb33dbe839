// The calendar API of the hosted fake, under /calendar/v3: the calendar list,
// events with paging, sync tokens (expirable, then answered 410), cancelled
// items in token listings, and single-event create, get, patch and delete.

const DAY_MS = 86_400_000;

let cal;

export function resetCalendar() {
  cal = {
    calendars: new Map([['primary@example.com', { id: 'primary@example.com', summary: 'Me', backgroundColor: '#4285f4', primary: true }]]),
    // calendar id -> Map of event id -> { item, seq }
    events: new Map(),
    seq: 1,
    // Tokens issued at or below this change number are answered 410.
    expiredUpTo: 0,
    pageSize: 250,
    counter: 0,
  };
}
resetCalendar();

const apiError = (status, message, reason = 'invalid') => ({
  status,
  body: { error: { code: status, message, errors: [{ domain: 'global', reason, message }], status: 'FAILED' } },
});
const ok = (body) => ({ status: 200, body });

function eventsOf(calendarId) {
  let map = cal.events.get(calendarId);
  if (!map) cal.events.set(calendarId, (map = new Map()));
  return map;
}

const startMs = (item) => Date.parse(item.start?.dateTime ?? `${item.start?.date}T00:00:00Z`);
const endMs = (item) => Date.parse(item.end?.dateTime ?? `${item.end?.date}T00:00:00Z`);

function store(calendarId, item) {
  cal.seq += 1;
  cal.counter += 1;
  const full = { kind: 'calendar#event', status: 'confirmed', iCalUID: `${item.id}@fake`, ...item, etag: `"e${cal.seq}"` };
  full.htmlLink ??= `https://calendar.example/event?eid=${encodeURIComponent(full.id)}`;
  eventsOf(calendarId).set(full.id, { item: full, seq: cal.seq });
  return full;
}

function cancel(calendarId, eventId) {
  const entry = eventsOf(calendarId).get(eventId);
  if (!entry) return false;
  cal.seq += 1;
  eventsOf(calendarId).set(eventId, { item: { id: eventId, status: 'cancelled' }, seq: cal.seq });
  return true;
}

// One listing: the items in order, cut into pages by an offset page token.
function listEvents(calendarId, query) {
  const max = Math.min(Number(query.get('maxResults') ?? 250), cal.pageSize);
  const token = query.get('syncToken');
  let items;
  if (token) {
    const since = Number(/^cal-sync-(\d+)$/.exec(token)?.[1] ?? NaN);
    if (Number.isNaN(since) || since <= cal.expiredUpTo || since > cal.seq) return apiError(410, 'Sync token is no longer valid, a full sync is required.', 'fullSyncRequired');
    items = [...eventsOf(calendarId).values()].filter((e) => e.seq > since).map((e) => e.item);
  } else {
    const min = query.has('timeMin') ? Date.parse(query.get('timeMin')) : -Infinity;
    const maxT = query.has('timeMax') ? Date.parse(query.get('timeMax')) : Infinity;
    items = [...eventsOf(calendarId).values()]
      .map((e) => e.item)
      .filter((i) => i.status !== 'cancelled' && startMs(i) < maxT && endMs(i) > min);
    if (query.get('orderBy') === 'startTime') items.sort((a, b) => startMs(a) - startMs(b));
  }
  const offset = Number(query.get('pageToken') ?? 0);
  const page = items.slice(offset, offset + max);
  const body = { kind: 'calendar#events', items: page };
  if (offset + max < items.length) body.nextPageToken = String(offset + max);
  else body.nextSyncToken = `cal-sync-${cal.seq}`;
  return ok(body);
}

export function routeCalendar(method, path, query, body) {
  let m;
  if (method === 'GET' && path === '/users/me/calendarList') {
    return ok({ kind: 'calendar#calendarList', items: [...cal.calendars.values()] });
  }
  if ((m = /^\/calendars\/([^/]+)\/events$/.exec(path))) {
    const calendarId = decodeURIComponent(m[1]);
    if (!cal.calendars.has(calendarId)) return apiError(404, 'Not Found', 'notFound');
    if (method === 'GET') return listEvents(calendarId, query);
    if (method === 'POST') {
      if (!body?.start || !body?.end) return apiError(400, 'Missing time');
      return ok(store(calendarId, { ...body, id: `ev${cal.counter + 1}` }));
    }
  }
  if ((m = /^\/calendars\/([^/]+)\/events\/([^/]+)$/.exec(path))) {
    const calendarId = decodeURIComponent(m[1]);
    const eventId = decodeURIComponent(m[2]);
    const entry = eventsOf(calendarId).get(eventId);
    if (!entry || entry.item.status === 'cancelled') return apiError(404, 'Not Found', 'notFound');
    if (method === 'GET') return ok(entry.item);
    if (method === 'PATCH') return ok(store(calendarId, { ...entry.item, ...body, id: eventId }));
    if (method === 'DELETE') {
      cancel(calendarId, eventId);
      return { status: 204, body: null };
    }
  }
  return apiError(404, 'Not Found', 'notFound');
}

export function calendarControl(path, body) {
  switch (path) {
    case '/__fake/calendar/calendars':
      cal.calendars = new Map((body?.calendars ?? []).map((c) => [c.id, c]));
      return { status: 200, body: {} };
    case '/__fake/calendar/events': {
      const ids = (body?.events ?? []).map((e) => store(body.calendarId, e).id);
      return { status: 200, body: { ids } };
    }
    case '/__fake/calendar/cancel':
      return { status: cancel(body.calendarId, body.eventId) ? 200 : 404, body: {} };
    case '/__fake/calendar/expire-tokens':
      cal.expiredUpTo = cal.seq;
      return { status: 200, body: {} };
    case '/__fake/calendar/config':
      if (body?.pageSize !== undefined) cal.pageSize = body.pageSize;
      return { status: 200, body: {} };
    case '/__fake/calendar/state':
      return {
        status: 200,
        body: Object.fromEntries([...cal.events].map(([id, map]) => [id, [...map.values()].map((e) => e.item)])),
      };
    default:
      return null;
  }
}

export { DAY_MS };
