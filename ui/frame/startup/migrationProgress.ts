// A migration that rebuilds an index takes a while on a large store (tens of
// seconds for 100,000 messages), all of it behind the splash. Once one has run
// for a second the splash says what the program is doing, and the tagline
// comes back when the migrations are done.
import type { MigrationLog } from '../../store/migrate';

export const MIGRATION_PROGRESS_TEXT = 'Updating the mail store. On a large mailbox this can take a minute…';
export const MIGRATION_PROGRESS_DELAY_MS = 1000;

export interface SplashText {
  show(text: string): void;
  restore(): void;
}

export function migrationProgressLog(base: MigrationLog, splash: SplashText, delayMs = MIGRATION_PROGRESS_DELAY_MS): MigrationLog {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let shown = false;
  const settle = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    if (shown) splash.restore();
    shown = false;
  };
  return {
    info(text) {
      base.info(text);
      if (text.startsWith('Running migration')) {
        if (timer === null && !shown) {
          timer = setTimeout(() => {
            timer = null;
            shown = true;
            splash.show(MIGRATION_PROGRESS_TEXT);
          }, delayMs);
        }
      } else if (text === 'All migrations applied.') {
        settle();
      }
    },
    warn(text) {
      base.warn(text);
    },
  };
}

// The page's own splash (#initial-splash in index.html).
export function pageSplashText(doc: Document = document): SplashText {
  let original: string | null = null;
  const tagline = () => doc.querySelector('#initial-splash .splash-tagline');
  return {
    show(text) {
      const el = tagline();
      if (!el) return;
      original ??= el.textContent;
      el.textContent = text;
    },
    restore() {
      const el = tagline();
      if (el && original !== null) el.textContent = original;
    },
  };
}
