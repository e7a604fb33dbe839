import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invoke } from './invoke';
import { useTesthost } from './testhost';

describe('invoke against the test host', () => {
  let dispose: (() => Promise<void>) | undefined;

  // No skipping when the host is missing: a suite that silently runs nothing
  // would pass without testing the bridge.
  beforeAll(() => {
    dispose = useTesthost();
  });
  afterAll(async () => {
    await dispose?.();
  });

  it.each([
    {
      command: 'set_tray_tooltip',
      args: {},
      error: 'invalid args `tooltip` for command `set_tray_tooltip`: command set_tray_tooltip missing required key tooltip',
    },
    { command: 'set_tray_tooltipx', args: {}, error: 'Command set_tray_tooltipx not found' },
  ])('$command rejects with the native error text', async ({ command, args, error }) => {
    await expect(invoke(command, args)).rejects.toBe(error);
  });

  it('answers concurrent calls each with its own result', async () => {
    const results = await Promise.allSettled([
      invoke('set_tray_tooltipx', {}),
      invoke('set_tray_tooltip', {}),
      invoke('set_tray_tooltipx', {}),
    ]);
    expect(results.map((r) => (r.status === 'rejected' ? r.reason : 'resolved'))).toEqual([
      'Command set_tray_tooltipx not found',
      'invalid args `tooltip` for command `set_tray_tooltip`: command set_tray_tooltip missing required key tooltip',
      'Command set_tray_tooltipx not found',
    ]);
  });
});

describe('the web view transport', () => {
  type Handler = { postMessage: (message: unknown) => Promise<unknown> };
  const withHandler = async (handler: Handler, run: () => Promise<void>) => {
    const g = globalThis as { webkit?: unknown };
    g.webkit = { messageHandlers: { orvalix: handler } };
    try {
      await run();
    } finally {
      delete g.webkit;
    }
  };

  it('sends the call as JSON text and parses the JSON text of the answer', async () => {
    const sent: unknown[] = [];
    await withHandler(
      {
        postMessage: (m) => {
          sent.push(m);
          return Promise.resolve('{"name":"Orvalix","ids":[1,2]}');
        },
      },
      async () => {
        await expect(invoke('app:name', { a: 1 })).resolves.toEqual({ name: 'Orvalix', ids: [1, 2] });
      },
    );
    expect(sent).toHaveLength(1);
    expect(JSON.parse(sent[0] as string)).toEqual({ cmd: 'app:name', args: { a: 1 } });
  });

  it.each([
    { name: 'an Error', reason: new Error('Tray icon not found') },
    { name: 'a string', reason: 'Tray icon not found' },
  ])('rejects with the plain text when the engine rejects with $name', async ({ reason }) => {
    await withHandler({ postMessage: () => Promise.reject(reason) }, async () => {
      await expect(invoke('set_tray_tooltip', { tooltip: 'x' })).rejects.toBe('Tray icon not found');
    });
  });

  it("goes through the top frame's own call function when the shell put one there", async () => {
    const posted: unknown[] = [];
    const g = globalThis as { __ORVALIX__?: unknown };
    g.__ORVALIX__ = { post: (m: unknown) => (posted.push(m), Promise.resolve('"ok"')) };
    try {
      await withHandler({ postMessage: () => Promise.reject(new Error('posted around the key')) }, async () => {
        await expect(invoke('app:name', {})).resolves.toBe('ok');
      });
    } finally {
      delete g.__ORVALIX__;
    }
    expect(posted).toEqual(['{"cmd":"app:name","args":{}}']);
  });

  it('rejects with a text outside the program', async () => {
    await expect(invoke('app:name')).rejects.toBe('the native bridge is not available in this page');
  });
});
