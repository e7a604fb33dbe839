// The schema's steps in the order they apply. Each is frozen once released:
// a change to the schema is a new step at the end.
import type { Migration } from './migration';
import { migration001 } from './001-initial-schema';
import { migration002 } from './002-full-text-search';
import { migration003 } from './003-list-unsubscribe';
import { migration004 } from './004-filters-templates-allowlist';
import { migration005 } from './005-pins-ai-categories-calendar';
import { migration006 } from './006-followups-notifications-unsubscribe-bundles';
import { migration007 } from './007-send-as-aliases';
import { migration008 } from './008-smart-folders';
import { migration009 } from './009-auth-results';
import { migration010 } from './010-mute-threads';
import { migration011 } from './011-phishing';
import { migration012 } from './012-quick-steps';
import { migration013 } from './013-contact-notes';
import { migration014 } from './014-imap-smtp';
import { migration015 } from './015-oauth-imap';
import { migration016 } from './016-imap-username';
import { migration017 } from './017-offline-queue';
import { migration018 } from './018-writing-style-and-tasks';
import { migration019 } from './019-caldav';
import { migration020 } from './020-imap-attachment-part-ids';
import { migration021 } from './021-imap-full-resync';
import { migration022 } from './022-smart-label-rules';
import { migration023 } from './023-accept-invalid-certs';
import { migration024 } from './024-backup-archive';
import { migration025 } from './025-targeted-fts-trigger-sender-index';
import { migration026 } from './026-covering-list-indexes';
import { migration027 } from './027-fts-merge-width';
import { migration028 } from './028-scheduled-from-address';
import { migration029 } from './029-fts-newest-first';
import { migration030 } from './030-unread-inbox-count-index';
import { migration031 } from './031-fts-one-segment';
import { migration032 } from './032-recipient-index';
import { migration033 } from './033-short-word-index';

export type { Migration } from './migration';

export const MIGRATIONS: readonly Migration[] = [
  migration001,
  migration002,
  migration003,
  migration004,
  migration005,
  migration006,
  migration007,
  migration008,
  migration009,
  migration010,
  migration011,
  migration012,
  migration013,
  migration014,
  migration015,
  migration016,
  migration017,
  migration018,
  migration019,
  migration020,
  migration021,
  migration022,
  migration023,
  migration024,
  migration025,
  migration026,
  migration027,
  migration028,
  migration029,
  migration030,
  migration031,
  migration032,
  migration033,
];
