import { beforeEach, describe, expect, it, vi } from 'vitest';

const calls: string[] = [];
let answer: { success: boolean; queued?: boolean; error?: string } = { success: true };

vi.mock('../../providers/emailActions', () => {
  const shorthand =
    (name: string) =>
    async (...args: unknown[]) => {
      calls.push(`${name}(${JSON.stringify(args)})`);
      return answer;
    };
  return {
    archiveThread: shorthand('archiveThread'),
    trashThread: shorthand('trashThread'),
    permanentDeleteThread: shorthand('permanentDeleteThread'),
    spamThread: shorthand('spamThread'),
    starThread: shorthand('starThread'),
    setActionEnvironment: () => () => {},
  };
});

const { engines } = await import('../engines');
await import('./mailWiring');

beforeEach(() => {
  calls.length = 0;
  answer = { success: true };
});

describe("the frame's action shorthands", () => {
  it('act on the whole thread (no message ids)', async () => {
    await engines.archiveThread('a', 't');
    await engines.trashThread('a', 't');
    await engines.permanentDeleteThread('a', 't');
    await engines.spamThread('a', 't', false);
    await engines.starThread('a', 't', true);
    expect(calls).toEqual([
      'archiveThread(["a","t",[]])',
      'trashThread(["a","t",[]])',
      'permanentDeleteThread(["a","t",[]])',
      'spamThread(["a","t",[],false])',
      'starThread(["a","t",[],true])',
    ]);
  });

  it('resolve for a queued action and reject with the error of a failed one', async () => {
    answer = { success: true, queued: true };
    await expect(engines.archiveThread('a', 't')).resolves.toBeUndefined();
    answer = { success: false, error: 'UID COPY failed: no response' };
    await expect(engines.starThread('a', 't', true)).rejects.toThrow('UID COPY failed: no response');
  });
});
