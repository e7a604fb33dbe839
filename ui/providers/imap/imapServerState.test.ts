// What the delta check's answer means for stored rows, and a conversation's
// row and labels recomputed from the messages left in it.
import { describe, expect, it } from 'vitest';
import type { ConversationMemberRow, HeldMessageRow } from '../../store/serverState';
import type { DeltaChanges } from './imapCommands';
import { heldRequest, inRuns, judgeHeldMessages, summariseConversation } from './imapServerState';

const row = (uid: number, read: boolean, starred = false): HeldMessageRow => ({
  id: `m${uid}`,
  thread_id: `t${uid}`,
  imap_uid: uid,
  is_read: read ? 1 : 0,
  is_starred: starred ? 1 : 0,
});

const changes = (part: Partial<DeltaChanges>): DeltaChanges => ({
  since_modseq: false,
  uids: [],
  seen: [],
  flagged: [],
  draft: [],
  vanished: [],
  ...part,
});

describe('the held rows against the answer', () => {
  it('finds UIDs in runs', () => {
    const runs: [number, number][] = [
      [1, 3],
      [7, 7],
      [10, 20],
    ];
    expect([0, 1, 3, 4, 7, 8, 10, 20, 21].map((uid) => inRuns(uid, runs))).toEqual([
      false, true, true, false, true, false, true, true, false,
    ]);
  });

  it.each([
    {
      name: 'every UID listed: one missing is gone, flags follow, unchanged rows are left out',
      answer: changes({ uids: [[1, 2], [4, 4]], seen: [[1, 1]], flagged: [[4, 4]] }),
      gone: ['m3'],
      flags: [
        ['m2', false, false],
        ['m4', false, true],
      ],
    },
    {
      name: 'changes since a mod-sequence: only vanished UIDs are gone, unlisted rows stand',
      answer: changes({ since_modseq: true, uids: [[4, 4]], seen: [[4, 4]], vanished: [[2, 2]] }),
      gone: ['m2'],
      flags: [['m4', true, false]],
    },
    {
      name: 'a draft without \\Seen stays read, as the passes store it',
      answer: changes({ uids: [[1, 4]], seen: [[1, 1]], draft: [[2, 3]] }),
      gone: [],
      flags: [['m3', true, false]],
    },
    {
      name: 'since a mod-sequence with nothing listed: nothing happens',
      answer: changes({ since_modseq: true }),
      gone: [],
      flags: [],
    },
  ])('$name', ({ answer, gone, flags }) => {
    const rows = [row(1, true), row(2, true), row(3, false), row(4, false)];
    const verdict = judgeHeldMessages(rows, answer);
    expect(verdict.gone.map((r) => r.id)).toEqual(gone);
    expect(verdict.flags.map((f) => [f.id, f.isRead, f.isStarred])).toEqual(flags);
  });

  it('asks for the held UIDs only when some are held at or below the known UID', () => {
    const state = { account_id: 'a', folder_path: 'INBOX', uidvalidity: 9, last_uid: 40, modseq: 77, last_sync_at: 0 };
    expect(heldRequest(state, 3)).toEqual({ folder: 'INBOX', last_uid: 40, uidvalidity: 9, stored_low: 3, modseq: 77 });
    expect(heldRequest(state, undefined).stored_low).toBe(0);
    expect(heldRequest(state, 41).stored_low).toBe(0);
    expect(heldRequest({ ...state, uidvalidity: null, modseq: null }, 1)).toMatchObject({ uidvalidity: 0, modseq: 0 });
  });
});

const member = (part: Partial<ConversationMemberRow>): ConversationMemberRow => ({
  thread_id: 't',
  id: 'm',
  subject: 'S',
  snippet: 's',
  date: 1,
  is_read: 1,
  is_starred: 0,
  imap_folder: 'INBOX',
  message_id_header: null,
  has_attachments: 0,
  ...part,
});

describe('a conversation recomputed', () => {
  const folders = new Map([
    ['INBOX', 'INBOX'],
    ['Sent', 'SENT'],
    ['Work', 'folder-Work'],
  ]);

  it('takes row and folder labels from its messages, and keeps labels no folder stands for', () => {
    const members = [
      member({ id: 'a', subject: 'First', date: 1, message_id_header: 'x@y', imap_folder: 'Work' }),
      member({ id: 'b', subject: 'Re', snippet: 'last', date: 5, is_read: 0, is_starred: 1, message_id_header: 'z@y', has_attachments: 1 }),
      member({ id: 'c', date: 3, message_id_header: 'x@y', imap_folder: 'INBOX' }),
    ];
    const { summary, labels } = summariseConversation('t', members.sort((p, q) => p.date - q.date), ['SENT', 'UNREAD', 'IMPORTANT'], folders);
    expect(summary).toEqual({
      id: 't',
      subject: 'First',
      snippet: 'last',
      lastMessageAt: 5,
      messageCount: 2,
      isRead: false,
      isStarred: true,
      hasAttachments: true,
    });
    expect([...labels].sort()).toEqual(['IMPORTANT', 'INBOX', 'STARRED', 'UNREAD', 'folder-Work']);
  });

  it('a local copy of sent mail (no folder) keeps the folder labels the conversation had', () => {
    const members = [member({ id: 'a', imap_folder: 'INBOX' }), member({ id: 'imap-sent-1', imap_folder: null, date: 2 })];
    const { labels } = summariseConversation('t', members, ['INBOX', 'SENT', 'UNREAD'], folders);
    expect([...labels].sort()).toEqual(['INBOX', 'SENT']);
  });
});
