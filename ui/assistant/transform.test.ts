// A rewrite stopped at the output limit never stands for the user's text.
import { describe, expect, it } from 'vitest';
import { CUT_SHORT_TEXT, transformText } from './service';
import type { FakeRoute } from './testing/aiFake';
import { useAiFixture } from './testing/fixture';

const fx = useAiFixture();

const bodies = {
  claude: (stop: string) => ({ type: 'message', content: [{ type: 'text', text: '<p>Better</p>' }], stop_reason: stop }),
  openai: (stop: string) => ({ choices: [{ index: 0, message: { role: 'assistant', content: '<p>Better</p>' }, finish_reason: stop }] }),
  gemini: (stop: string) => ({ candidates: [{ content: { parts: [{ text: '<p>Better</p>' }] }, finishReason: stop }] }),
};

describe('transformText', () => {
  it.each([
    ['claude', 'max_tokens', 'end_turn'],
    ['openai', 'length', 'stop'],
    ['gemini', 'MAX_TOKENS', 'STOP'],
  ] as const)('%s: %s is refused, %s is applied', async (route, cut, whole) => {
    await fx.settings({ ai_provider: route, [`${route}_api_key`]: 'k-transform' });
    await fx.fake().script(route as FakeRoute, { body: bodies[route](cut) });
    await expect(transformText('<p>my text</p>', 'improve')).rejects.toThrow(CUT_SHORT_TEXT);
    await fx.fake().script(route as FakeRoute, { body: bodies[route](whole) });
    await expect(transformText('<p>my text</p>', 'improve')).resolves.toBe('<p>Better</p>');
  });
});
