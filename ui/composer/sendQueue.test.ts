// The undo delay's records: each send its own, Undo the newest, a permanent
// failure kept with its text and the message, the pop-out's sends run by the
// main window.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const bus = vi.hoisted(() => {
  const handlers = new Map<string, Set<(p: unknown) => void>>();
  const windows = { label: 'main' };
  // How long an event takes to reach the other windows (a busy main window).
  const lag = new Map<string, number>();
  return {
    windows,
    handlers,
    lag,
    async emit(event: string, payload: unknown) {
      const copy = JSON.parse(JSON.stringify(payload ?? null)) as unknown;
      const deliver = () => {
        for (const h of [...(handlers.get(event) ?? [])]) h(copy);
      };
      const ms = lag.get(event) ?? 0;
      if (ms > 0) setTimeout(deliver, ms);
      else deliver();
    },
  };
});

vi.mock('../shell/event', () => ({
  emit: (event: string, payload: unknown) => bus.emit(event, payload),
  listen: async (event: string, handler: (p: unknown) => void) => {
    const set = bus.handlers.get(event) ?? new Set();
    bus.handlers.set(event, set);
    // Each listener belongs to the window that was current when it listened.
    const owner = bus.windows.label;
    const entry = (p: unknown) => {
      const before = bus.windows.label;
      bus.windows.label = owner;
      try {
        handler(p);
      } finally {
        bus.windows.label = before;
      }
    };
    set.add(entry);
    return () => set.delete(entry);
  },
}));
vi.mock('../shell/window', () => ({ currentWindowLabel: () => bus.windows.label }));

import { acceptHandovers, handOverSend, listenForSettledSends, undoRemoteSend } from './sendHandover';
import {
  cancelSend,
  deliver,
  newestPending,
  resetSendQueueForTests,
  scheduleSend,
  sendQueue,
  setDeliveryDeps,
  type DeliveryResult,
  type SendRequest,
} from './sendQueue';

const request = (id: string, over: Partial<SendRequest> = {}): SendRequest => ({
  id,
  accountId: 'acc',
  raw: `raw-${id}`,
  threadId: null,
  draftId: null,
  queuedDraftOperation: null,
  to: ['to@x'],
  cc: [],
  bcc: [],
  reopen: {
    mode: 'new', to: ['to@x'], cc: [], bcc: [], subject: `subject ${id}`, bodyHtml: '<p>b</p>', threadId: null,
    inReplyToMessageId: null, draftId: null, fromEmail: null, attachments: [],
  },
  ...over,
});

let calls: string[];
let answer: (id: string) => DeliveryResult;
let archiveFlag: boolean;
let restore: () => void;

beforeEach(() => {
  vi.useFakeTimers();
  resetSendQueueForTests();
  calls = [];
  answer = () => ({ success: true });
  archiveFlag = false;
  restore = setDeliveryDeps({
    sendEmail: async (_a, raw) => {
      calls.push(`send ${raw}`);
      return answer(raw);
    },
    deleteDraft: async (_a, id) => void calls.push(`deleteDraft ${id}`),
    dropQueuedDraft: async (id) => void calls.push(`dropQueued ${id}`),
    archiveThread: async (_a, id) => void calls.push(`archive ${id}`),
    sendAndArchive: () => archiveFlag,
    upsertContact: async (address) => void calls.push(`contact ${address}`),
  });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  restore();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('sends waiting out the delay', () => {
  it('sends a second message sent during the first one\'s delay as well, each once', async () => {
    scheduleSend(request('a'), 10_000);
    await vi.advanceTimersByTimeAsync(4_000);
    scheduleSend(request('b'), 10_000);
    expect(sendQueue.getState().pending.map((p) => p.id)).toEqual(['a', 'b']);
    await vi.advanceTimersByTimeAsync(6_000);
    expect(calls).toEqual(['send raw-a', 'contact to@x']);
    await vi.advanceTimersByTimeAsync(4_000);
    expect(calls).toEqual(['send raw-a', 'contact to@x', 'send raw-b', 'contact to@x']);
    expect(sendQueue.getState().pending).toEqual([]);
  });

  it('cancels only the newest send on Undo; the earlier one still goes', async () => {
    scheduleSend(request('a'), 10_000);
    scheduleSend(request('b'), 10_000);
    expect(cancelSend(newestPending()!.id)).toBe(true);
    expect(sendQueue.getState().pending.map((p) => p.id)).toEqual(['a']);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(calls.filter((c) => c.startsWith('send'))).toEqual(['send raw-a']);
  });

  it('cannot cancel a send whose delivery has begun', async () => {
    scheduleSend(request('a'), 1_000);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(cancelSend('a')).toBe(false);
  });

  it('with no delay sends at once', async () => {
    scheduleSend(request('a'), 0);
    await vi.advanceTimersByTimeAsync(0);
    expect(calls[0]).toBe('send raw-a');
  });
});

describe('delivery outcomes', () => {
  it.each([
    ['sent: draft, queued draft, archive, contacts in order', { success: true }, true, [
      'send raw-x', 'deleteDraft d1', 'dropQueued op1', 'archive t1', 'contact a@x', 'contact c@x', 'contact b@x',
    ], 0],
    ['queued offline counts as sent', { success: true, queued: true }, false, [
      'send raw-x', 'deleteDraft d1', 'dropQueued op1', 'contact a@x', 'contact c@x', 'contact b@x',
    ], 0],
    ['failed for good: nothing else, and kept as a failure', { success: false, error: '550 no such user' }, true, ['send raw-x'], 1],
  ])('%s', async (_name, result: DeliveryResult, flag, expected, failures) => {
    answer = () => result;
    archiveFlag = flag;
    await deliver(request('x', { raw: 'raw-x', draftId: 'd1', queuedDraftOperation: 'op1', threadId: 't1', to: ['a@x'], cc: ['c@x'], bcc: ['b@x'] }));
    expect(calls).toEqual(expected);
    expect(sendQueue.getState().failures).toHaveLength(failures);
  });

  it('keeps the failure\'s text and the message to reopen', async () => {
    answer = () => ({ success: false, error: 'SMTP send error: 550 5.1.1 <nobody@x>: no such user' });
    await deliver(request('x'));
    const [failure] = sendQueue.getState().failures;
    expect(failure?.error).toBe('SMTP send error: 550 5.1.1 <nobody@x>: no such user');
    expect(failure?.reopen.subject).toBe('subject x');
  });

  it('archives nothing for a message without a thread', async () => {
    archiveFlag = true;
    await deliver(request('x'));
    expect(calls.some((c) => c.startsWith('archive'))).toBe(false);
  });
});

describe('a pop-out\'s send handed to the main window', () => {
  // The main window taking handed-over sends, and delivering them.
  const mainWindowDelivering = () => {
    bus.windows.label = 'main';
    const main = acceptHandovers();
    restore();
    restore = setDeliveryDeps({
      sendEmail: async (_a, raw) => (calls.push(`send ${raw}`), { success: true }),
      upsertContact: async () => {},
      settled: (id, outcome, error) => main.settled(id, outcome, error),
    });
    return main;
  };

  it('runs the delay in the main window, so the send survives the pop-out, and Undo there reaches it', async () => {
    const main = mainWindowDelivering();
    await vi.advanceTimersByTimeAsync(0);

    bus.windows.label = 'compose-1';
    const reopened: string[] = [];
    await listenForSettledSends(async (fields) => void reopened.push(fields.subject));
    // Both windows share one queue module here; the remote record is the pop-out's.
    const handed = handOverSend(request('p1'), 10_000);
    await vi.advanceTimersByTimeAsync(0);
    expect(await handed).toBe(true);
    const records = sendQueue.getState().pending;
    expect(records.map((r) => [r.id, r.remote])).toEqual([['p1', false], ['p1', true]]);

    await undoRemoteSend('p1');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(calls).toEqual([]);
    expect(reopened).toEqual(['subject p1']);
    expect(sendQueue.getState().pending).toEqual([]);

    // Without Undo it is sent once, from the main window.
    const second = handOverSend(request('p2'), 10_000);
    await vi.advanceTimersByTimeAsync(0);
    expect(await second).toBe(true);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(calls).toEqual(['send raw-p2']);
    expect(sendQueue.getState().pending).toEqual([]);
    main.stop();
  });

  it.each([
    ['accepts after the wait: the pop-out sends, the main window drops the offer', 4_000, false],
    ['accepts inside the wait: the main window sends, the pop-out does not', 2_000, true],
  ])('a main window that %s', async (_, lagMs, mainOwns) => {
    bus.handlers.clear();
    const main = mainWindowDelivering();
    await vi.advanceTimersByTimeAsync(0);
    bus.lag.set('composer-send-accepted', lagMs);
    try {
      bus.windows.label = 'compose-3';
      const handed = handOverSend(request('late'), 0, 3_000);
      await vi.advanceTimersByTimeAsync(3_000);
      const ok = await handed;
      expect(ok).toBe(mainOwns);
      // What the composer does with a send nobody took.
      if (!ok) scheduleSend(request('late'), 0);
      bus.windows.label = 'main';
      await vi.advanceTimersByTimeAsync(10_000);
      expect(calls).toEqual(['send raw-late']);
    } finally {
      bus.lag.clear();
      main.stop();
    }
  });

  it('runs the send itself when no main window takes it', async () => {
    bus.handlers.clear();
    bus.windows.label = 'compose-2';
    const handed = handOverSend(request('p3'), 10_000, 3_000);
    await vi.advanceTimersByTimeAsync(3_000);
    expect(await handed).toBe(false);
    expect(sendQueue.getState().pending).toEqual([]);
  });
});
