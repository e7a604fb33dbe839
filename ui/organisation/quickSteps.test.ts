// Quick steps: the order of actions, where a failure stops the chain, when
// the threads leave the list, and what an invalid parameter does.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useClockForTests } from '../providers/clock';
import { ManualClock } from '../providers/testing/manualClock';
import { useThreadStore, type ThreadItem } from '../store/threadStore';
import { executeQuickStep, parseQuickStepActions, type QuickStepActionConfig, type QuickStepEnvironment } from './quickSteps';

const item = (id: string): ThreadItem => ({
  id,
  accountId: 'acc',
  subject: id,
  snippet: null,
  lastMessageAt: 0,
  messageCount: 1,
  isRead: false,
  isStarred: false,
  isPinned: false,
  isMuted: false,
  hasAttachments: false,
  labelIds: ['INBOX'],
  fromName: null,
  fromAddress: null,
});

interface Recorded {
  calls: string[];
  env: QuickStepEnvironment;
}

function environment(fail: Partial<Record<string, Error>> = {}): Recorded {
  const calls: string[] = [];
  const record = (name: string, text: string) => {
    if (fail[name]) throw fail[name];
    calls.push(text);
    return Promise.resolve({ success: true });
  };
  const env: QuickStepEnvironment = {
    mail: {
      archiveThread: async (_a, t, ids = []) => record('archive', `archive ${t} ${ids.length}`),
      trashThread: async (_a, t) => record('trash', `trash ${t}`),
      markThreadRead: async (_a, t, ids, read) => record('read', `read ${t} ${ids.length} ${read}`),
      starThread: async (_a, t, _ids, star) => record('star', `star ${t} ${star}`),
      spamThread: async (_a, t, _ids, spam) => record('spam', `spam ${t} ${spam}`),
      addThreadLabel: async (_a, t, l) => record('label', `+${l} ${t}`),
      removeThreadLabel: async (_a, t, l) => record('label', `-${l} ${t}`),
    } as QuickStepEnvironment['mail'],
    pinThread: async (_a, t) => void (await record('pin', `pin ${t}`)),
    unpinThread: async (_a, t) => void (await record('pin', `unpin ${t}`)),
    setThreadCategory: async (_a, t, c, manual) => void (await record('category', `category ${t} ${c} ${manual}`)),
    snoozeThread: async (_a, t, until) => void (await record('snooze', `snooze ${t} ${until}`)),
    selectThread: (t) => void calls.push(`select ${t}`),
    raise: (name, detail) => void calls.push(`event ${name}${detail ? ' ' + JSON.stringify(detail) : ''}`),
  };
  return { calls, env };
}

const T = 1_800_000_000;
let restoreClock: () => void;
beforeEach(() => {
  restoreClock = useClockForTests(new ManualClock(T * 1000 + 999));
  useThreadStore.getState().setThreads(['a', 'b', 'c'].map(item));
});
afterEach(() => restoreClock());

const listed = () => useThreadStore.getState().threads.map((t) => t.id);
const step = (actions: QuickStepActionConfig[], continueOnError = false) => ({ actions, continueOnError });
const pinThenSnooze: QuickStepActionConfig[] = [{ type: 'pin' }, { type: 'snooze', params: { snoozeDuration: 3_600_000 } }];

describe('executeQuickStep', () => {
  it('runs each action over all threads before the next; the threads leave the list once, at the end', async () => {
    const { calls, env } = environment();
    const result = await executeQuickStep(step([{ type: 'markRead' }, { type: 'archive' }]), ['a', 'b', 'c'], 'acc', env);
    expect(result).toEqual({ success: true, completedActions: 2, totalActions: 2 });
    expect(calls).toEqual(['read a 0 true', 'read b 0 true', 'read c 0 true', 'archive a 0', 'archive b 0', 'archive c 0']);
    expect(listed()).toEqual([]);
  });

  it('stops at a failure without continueOnError: nothing after it runs and the threads stay', async () => {
    const { calls, env } = environment({ pin: new Error('pin failed') });
    const result = await executeQuickStep(step(pinThenSnooze), ['a', 'b'], 'acc', env);
    expect(result).toEqual({ success: false, completedActions: 0, totalActions: 2, error: 'pin failed', failedActionIndex: 0 });
    expect(calls).toEqual([]);
    expect(listed()).toEqual(['a', 'b', 'c']);
  });

  it('goes on past a failure with continueOnError: the snooze runs and the threads leave', async () => {
    const { calls, env } = environment({ pin: new Error('pin failed') });
    const result = await executeQuickStep(step(pinThenSnooze, true), ['a', 'b'], 'acc', env);
    expect(result).toEqual({ success: true, completedActions: 1, totalActions: 2 });
    expect(calls).toEqual([`snooze a ${T + 3600}`, `snooze b ${T + 3600}`]);
    expect(listed()).toEqual(['c']);
  });

  it('a failure after an action that removes from view still takes the threads out', async () => {
    const { env } = environment({ star: new Error('no') });
    const result = await executeQuickStep(step([{ type: 'archive' }, { type: 'star' }]), ['a'], 'acc', env);
    expect(result).toMatchObject({ success: false, completedActions: 1, failedActionIndex: 1 });
    expect(listed()).toEqual(['b', 'c']);
  });

  it.each<[string, QuickStepActionConfig, string]>([
    ['a NaN snooze duration', { type: 'snooze', params: { snoozeDuration: NaN } }, 'snooze duration null'],
    ['a negative snooze duration', { type: 'snooze', params: { snoozeDuration: -1 } }, 'snooze duration -1'],
    ['a text snooze duration', { type: 'snooze', params: { snoozeDuration: '60' as unknown as number } }, 'snooze duration "60"'],
    ['an unknown category', { type: 'moveToCategory', params: { category: 'Spam' } }, 'category "Spam"'],
    ['an empty label id', { type: 'applyLabel', params: { labelId: '' } }, 'label id ""'],
  ])('fails the action on %s', async (_name, action, what) => {
    const { calls, env } = environment();
    const result = await executeQuickStep(step([action]), ['a'], 'acc', env);
    expect(result).toEqual({
      success: false,
      completedActions: 0,
      totalActions: 1,
      error: `runQuickStepAction: ${what} is not valid`,
      failedActionIndex: 0,
    });
    expect(calls).toEqual([]);
  });

  it.each<[string, QuickStepActionConfig]>([
    ['applyLabel without a label id', { type: 'applyLabel' }],
    ['snooze without params', { type: 'snooze' }],
    ['moveToCategory without a category', { type: 'moveToCategory', params: {} }],
    ['a type outside the catalogue', { type: 'explode' }],
  ])('completes %s without effect', async (_name, action) => {
    const { calls, env } = environment();
    expect(await executeQuickStep(step([action]), ['a'], 'acc', env)).toEqual({ success: true, completedActions: 1, totalActions: 1 });
    expect(calls).toEqual([]);
    expect(listed()).toEqual(['a', 'b', 'c']);
  });

  it('"reply" opens the first selected thread, then raises one event naming it', async () => {
    const { calls, env } = environment();
    await executeQuickStep(step([{ type: 'replyAll' }]), ['b', 'a'], 'acc', env);
    expect(calls).toEqual(['select b', 'event tamsel-inline-reply {"threadId":"b","accountId":"acc","mode":"replyAll"}']);
  });

  it('label, pin and category actions keep the listed threads in step', async () => {
    const { calls, env } = environment();
    await executeQuickStep(
      step([{ type: 'pin' }, { type: 'applyLabel', params: { labelId: 'L' } }, { type: 'removeLabel', params: { labelId: 'INBOX' } }, { type: 'moveToCategory', params: { category: 'Social' } }]),
      ['a'],
      'acc',
      env,
    );
    const a = useThreadStore.getState().threads.find((t) => t.id === 'a')!;
    expect([a.isPinned, a.labelIds]).toEqual([true, ['L']]);
    expect(calls.slice(-2)).toEqual(['category a Social true', 'event tamsel-sync-done']);
  });

  it('an unparsable action list is a step without actions', async () => {
    expect(parseQuickStepActions('{nope')).toEqual([]);
    expect(parseQuickStepActions('[{"type":"star"},3,null]')).toEqual([{ type: 'star' }]);
    expect(await executeQuickStep(step([]), ['a'], 'acc', environment().env)).toEqual({ success: true, completedActions: 0, totalActions: 0 });
  });
});
