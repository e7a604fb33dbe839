import { afterEach, describe, expect, it, vi } from 'vitest';
import { listen } from './event';

type Dispatch = (name: string, payloadJson: string) => void;
const dispatch = (name: string, payloadJson: string) =>
  (globalThis as unknown as { __orvalixDispatch: Dispatch }).__orvalixDispatch(name, payloadJson);

describe('event dispatch', () => {
  const unlisteners: Array<() => void> = [];
  afterEach(() => {
    unlisteners.splice(0).forEach((u) => u());
    vi.restoreAllMocks();
  });

  it('hands each listener of the event the parsed payload, until it unlistens', async () => {
    const got: unknown[] = [];
    const other: unknown[] = [];
    const unlisten = await listen<{ count: number }>('unread-changed', (p) => got.push(p));
    unlisteners.push(await listen('tray-check-mail', (p) => other.push(p)));

    dispatch('unread-changed', '{"count":3}');
    unlisten();
    dispatch('unread-changed', '{"count":4}');

    expect(got).toEqual([{ count: 3 }]);
    expect(other).toEqual([]);
  });

  it('keeps two registrations of one handler apart', async () => {
    const got: unknown[] = [];
    const handler = (p: unknown) => got.push(p);
    const first = await listen('e', handler);
    unlisteners.push(await listen('e', handler));

    first();
    dispatch('e', 'null');

    expect(got).toEqual([null]);
  });

  it('still reaches the other listeners when one throws or unlistens itself', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const got: string[] = [];
    unlisteners.push(
      await listen('e', () => {
        throw new Error('listener fault');
      }),
    );
    const self = await listen('e', () => {
      got.push('self');
      self();
    });
    unlisteners.push(await listen('e', () => got.push('last')));

    dispatch('e', '1');
    dispatch('e', '2');

    expect(got).toEqual(['self', 'last', 'last']);
    expect(console.error).toHaveBeenCalledWith('event e: a listener failed', expect.any(Error));
  });

  it('drops an event whose payload is not JSON and says so', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const got: unknown[] = [];
    unlisteners.push(await listen('e', (p) => got.push(p)));

    dispatch('e', '{broken');

    expect(got).toEqual([]);
    expect(error).toHaveBeenCalled();
  });
});
