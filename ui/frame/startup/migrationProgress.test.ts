// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { MIGRATION_PROGRESS_TEXT, migrationProgressLog, pageSplashText } from './migrationProgress';

const quiet = { info: () => undefined, warn: () => undefined };

describe('the splash during migrations', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = '<div id="initial-splash"><p class="splash-tagline">Your mail, close at hand</p></div>';
  });
  afterEach(() => vi.useRealTimers());
  const tagline = () => document.querySelector('.splash-tagline')!.textContent;

  it('says what it is doing once a migration has run for a second, and gives the tagline back after', () => {
    const log = migrationProgressLog(quiet, pageSplashText());
    log.info('Running migration v29: full-text index by date');
    vi.advanceTimersByTime(999);
    expect(tagline()).toBe('Your mail, close at hand');
    vi.advanceTimersByTime(1);
    expect(tagline()).toBe(MIGRATION_PROGRESS_TEXT);
    log.info('Running migration v30: next');
    log.info('All migrations applied.');
    expect(tagline()).toBe('Your mail, close at hand');
  });

  it('leaves the splash alone when the migrations are quick, or there are none', () => {
    const log = migrationProgressLog(quiet, pageSplashText());
    log.info('Running migration v29: full-text index by date');
    vi.advanceTimersByTime(500);
    log.info('All migrations applied.');
    vi.advanceTimersByTime(5000);
    expect(tagline()).toBe('Your mail, close at hand');
    const none = migrationProgressLog(quiet, pageSplashText());
    none.info('All migrations applied.');
    expect(tagline()).toBe('Your mail, close at hand');
  });

  it('passes every line on to the log it wraps', () => {
    const lines: string[] = [];
    const log = migrationProgressLog({ info: (t) => lines.push(`info ${t}`), warn: (t) => lines.push(`warn ${t}`) }, pageSplashText());
    log.info('Running migration v1: x');
    log.warn('Skipping duplicate column');
    log.info('All migrations applied.');
    expect(lines).toEqual(['info Running migration v1: x', 'warn Skipping duplicate column', 'info All migrations applied.']);
  });
});
