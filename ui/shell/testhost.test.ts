import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Testhost } from './testhost';

// Lines the host must refuse with an answer and live on: each used to end the
// process (a wrong-typed field aborted it, a deeply nested value overflowed
// its stack).
describe('the test host reads each request line strictly', () => {
  let host: Testhost;

  // No skipping when the host is missing: the suite fails instead.
  beforeAll(() => {
    host = new Testhost();
  });
  afterAll(async () => {
    await host?.close();
  });

  const deep = (levels: number) =>
    `{"id":"deep","cmd":"nosuch","args":{"x":${'['.repeat(levels)}${']'.repeat(levels)}}}`;

  it.each([
    {
      name: 'cmd a number',
      line: '{"id":"c","cmd":123}',
      id: 'c',
      error: 'malformed bridge message: field `cmd`: invalid type: integer `123`, expected a string',
    },
    {
      name: 'label a number',
      line: '{"id":"l","cmd":"set_tray_tooltip","label":5}',
      id: 'l',
      error: 'malformed bridge message: field `label`: invalid type: integer `5`, expected a string',
    },
    {
      name: 'page a string',
      line: '{"id":"p","cmd":"set_tray_tooltip","page":"x"}',
      id: 'p',
      error: 'malformed bridge message: field `page`: invalid type: string "x", expected u64',
    },
    {
      name: 'origin neither own nor foreign',
      line: '{"id":"o","cmd":"set_tray_tooltip","origin":"mine"}',
      id: 'o',
      error: 'malformed bridge message: field `origin`: invalid value: string "mine", expected "own" or "foreign"',
    },
    {
      name: 'args an array',
      line: '{"id":"a","cmd":"set_tray_tooltip","args":["x"]}',
      id: 'a',
      error: 'malformed bridge message: field `args`: invalid type: sequence, expected a map',
    },
    {
      name: 'an id of no usable kind',
      line: '{"id":1.5,"cmd":"set_tray_tooltip"}',
      id: null,
      error: 'malformed bridge message: field `id`: invalid type: floating point `1.5`, expected an integer or a string',
    },
    {
      name: '200,000 levels of nesting',
      line: deep(200_000),
      id: 'deep',
      error: 'bridge message nested too deeply: more than 128 levels',
    },
    { name: 'not an object', line: '[1]', id: null, error: 'malformed bridge message: not a JSON object' },
    {
      name: 'trailing garbage',
      line: '{"id":"t","cmd":"set_tray_tooltip"} {',
      id: 't',
      error: 'malformed bridge message: invalid JSON at byte 37',
    },
  ])('answers $name with an error', async ({ line, id, error }) => {
    await expect(host.sendLine(line)).resolves.toEqual({ id, ok: false, error });
  });

  it('still runs commands after the refused lines', async () => {
    // At the depth cap (the envelope and args are two of the levels) the
    // line reaches the command table.
    await expect(host.sendLine(deep(126))).resolves.toEqual({
      id: 'deep',
      ok: false,
      error: 'Command nosuch not found',
    });
    await expect(host.call('set_tray_tooltip', { tooltip: 'x' })).rejects.toBe('Tray icon not found');
  });
});
