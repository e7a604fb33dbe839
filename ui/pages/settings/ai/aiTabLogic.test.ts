import { describe, expect, it } from 'vitest';

import type { BundleRuleRow } from '../../../organisation/bundles';
import { providerLine, providerOf } from './aiProviderTable';
import { cardFromRule, parseTimeField, ruleWrite, timeFieldValue, toggleDay, defaultBundleCard } from './bundleCards';

describe('provider choice', () => {
  it.each([
    ['claude', 'claude'],
    ['ollama', 'ollama'],
    ['mistral', 'claude'],
    ['', 'claude'],
    [null, 'claude'],
  ] as const)('stored %s shows %s', (stored, shown) => {
    expect(providerOf(stored)).toBe(shown);
  });

  it.each([
    ['claude', 'claude-sonnet-4-20250514', 'Uses Claude Sonnet 4.'],
    ['claude', 'claude-3-custom', 'Uses claude-3-custom.'],
    ['openai', 'gpt-4.1', 'Uses GPT-4.1.'],
    ['ollama', 'llama3.2', 'Connect to a local Ollama or LMStudio server. No API key required.'],
    ['copilot', 'openai/gpt-4o', 'Uses GPT-4o (High). Requires a GitHub PAT with models:read permission.'],
  ] as const)('%s with %s', (provider, model, line) => {
    expect(providerLine(provider, model)).toBe(line);
  });
});

const rule = (over: Partial<BundleRuleRow>): BundleRuleRow => ({
  id: 'r',
  account_id: 'a',
  category: 'Social',
  is_bundled: 0,
  delivery_enabled: 0,
  delivery_schedule: null,
  last_delivered_at: null,
  created_at: 0,
  ...over,
});

describe('bundle cards', () => {
  it.each([
    ['no schedule', rule({ is_bundled: 1 }), { bundled: true, delivery: false, days: [6], hour: 9, minute: 0 }],
    ['broken JSON', rule({ delivery_enabled: 1, delivery_schedule: '{days' }), { bundled: false, delivery: true, days: [6], hour: 9, minute: 0 }],
    [
      'stored schedule',
      rule({ is_bundled: 1, delivery_enabled: 1, delivery_schedule: '{"days":[1,3],"hour":7,"minute":30}' }),
      { bundled: true, delivery: true, days: [1, 3], hour: 7, minute: 30 },
    ],
  ])('%s', (_name, row, card) => {
    expect(cardFromRule(row)).toEqual(card);
  });

  it.each([
    ['', { hour: 0, minute: 0 }],
    ['07:05', { hour: 7, minute: 5 }],
    ['18', { hour: 18, minute: 0 }],
    ['25:99', { hour: 23, minute: 59 }],
    ['ab:cd', { hour: 0, minute: 0 }],
  ])('time field %j', (text, expected) => {
    expect(parseTimeField(text)).toEqual(expected);
  });

  it('adds days in order and removes them', () => {
    expect(toggleDay([6], 1)).toEqual([1, 6]);
    expect(toggleDay([1, 6], 6)).toEqual([1]);
    expect(toggleDay([], 0)).toEqual([0]);
  });

  it('writes the schedule only while delivery is on', () => {
    const card = { ...defaultBundleCard(), delivery: true, days: [2], hour: 8, minute: 5 };
    expect(ruleWrite(card)).toEqual({ bundled: false, delivery: true, schedule: { days: [2], hour: 8, minute: 5 } });
    expect(ruleWrite({ ...card, delivery: false }).schedule).toBeNull();
    expect(timeFieldValue(card)).toBe('08:05');
  });
});
