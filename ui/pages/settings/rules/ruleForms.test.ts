// The rule forms against their stored JSON: what a summary says, what a
// save stores, and what an action type change keeps.
import { describe, expect, it } from 'vitest';

import {
  actionOfType,
  actionsFromForm,
  actionsToForm,
  criteriaFromForm,
  criteriaToForm,
  describeCriteria,
  EMPTY_ACTIONS,
  EMPTY_CRITERIA,
  quickStepFields,
  withParams,
  type QuickStepForm,
} from './ruleForms';

describe('filter criteria', () => {
  it.each([
    ['attachment alone', '{"hasAttachment":true}', 'has attachment'],
    ['two texts', '{"from":"a","subject":"b"}', 'from: a, subject: b'],
    ['every criterion, in order', '{"hasAttachment":true,"body":"d","to":"t","from":"f","subject":"s"}', 'from: f, to: t, subject: s, body: d, has attachment'],
    ['none', '{}', 'No criteria'],
    ['a false tick and empty texts', '{"hasAttachment":false,"from":""}', 'No criteria'],
    ['damaged JSON', '{"from":', 'Invalid criteria'],
    ['JSON that is not an object', '["from"]', 'Invalid criteria'],
  ])('summary of %s', (_name, json, summary) => {
    expect(describeCriteria(json)).toBe(summary);
  });

  it('stores trimmed texts only when not empty, and the tick only when set', () => {
    expect(criteriaFromForm({ from: '  boss@work ', to: '   ', subject: '', body: 'invoice', hasAttachment: false })).toEqual({
      from: 'boss@work',
      body: 'invoice',
    });
    expect(criteriaFromForm({ ...EMPTY_CRITERIA, hasAttachment: true })).toEqual({ hasAttachment: true });
    expect(criteriaFromForm(EMPTY_CRITERIA)).toEqual({});
  });

  it('opens damaged or missing JSON as an empty form', () => {
    expect(criteriaToForm('{"from":')).toEqual(EMPTY_CRITERIA);
    expect(criteriaToForm(null)).toEqual(EMPTY_CRITERIA);
    expect(criteriaToForm('{"from":"x","hasAttachment":true}')).toEqual({ ...EMPTY_CRITERIA, from: 'x', hasAttachment: true });
  });

  it('round-trips the actions, leaving out what is not ticked', () => {
    const form = { ...EMPTY_ACTIONS, applyLabel: 'Label_1', star: true };
    expect(actionsFromForm(form)).toEqual({ applyLabel: 'Label_1', star: true });
    expect(actionsToForm(JSON.stringify(actionsFromForm(form)))).toEqual(form);
    expect(actionsToForm('not json')).toEqual(EMPTY_ACTIONS);
  });
});

describe('quick step actions', () => {
  it('a new type drops the old parameters; a type that needs some starts with none', () => {
    const labelled = withParams(actionOfType('applyLabel'), { labelId: 'Label_1' });
    expect(labelled).toEqual({ type: 'applyLabel', params: { labelId: 'Label_1' } });
    expect(actionOfType('archive')).toEqual({ type: 'archive' });
    expect(actionOfType('snooze')).toEqual({ type: 'snooze', params: {} });
    expect(withParams({ type: 'snooze', params: { snoozeDuration: 1 } }, { snoozeDuration: 86_400_000 })).toEqual({
      type: 'snooze',
      params: { snoozeDuration: 86_400_000 },
    });
  });

  const form = (over: Partial<QuickStepForm>): QuickStepForm => ({
    name: ' Step ',
    description: '',
    shortcut: '',
    icon: '',
    continueOnError: false,
    actions: [{ type: 'archive' }],
    ...over,
  });

  it('an update clears a blank shortcut but keeps a blank description and icon as stored', () => {
    expect(quickStepFields(form({}), true)).toEqual({ name: 'Step', shortcut: null, continueOnError: false, actions: [{ type: 'archive' }] });
    expect(quickStepFields(form({}), false)).toEqual({ name: 'Step', continueOnError: false, actions: [{ type: 'archive' }] });
    expect(quickStepFields(form({ description: ' d ', shortcut: ' Ctrl+1 ', icon: ' Star ' }), true)).toMatchObject({
      description: 'd',
      shortcut: 'Ctrl+1',
      icon: 'Star',
    });
  });
});
