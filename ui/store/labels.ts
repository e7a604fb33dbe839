// The labels table: an account's folders and labels as stored locally.
import { atomically, dbOf } from './handle';
import type { SqlHandle } from './types';

export interface LabelRow {
  id: string;
  account_id: string;
  name: string;
  type: string;
  color_bg: string | null;
  color_fg: string | null;
  visible: number;
  sort_order: number;
  imap_folder_path: string | null;
  imap_special_use: string | null;
}

export interface LabelItem {
  id: string;
  accountId: string;
  name: string;
  type: string;
  colorBg: string | null;
  colorFg: string | null;
  sortOrder: number;
}

export interface LabelRecord {
  id: string;
  accountId: string;
  name: string;
  type: string;
  colorBg?: string | null;
  colorFg?: string | null;
  imapFolderPath?: string | null;
  imapSpecialUse?: string | null;
}

const SYSTEM_LABEL_IDS = new Set([
  'INBOX',
  'SENT',
  'DRAFT',
  'TRASH',
  'SPAM',
  'STARRED',
  'UNREAD',
  'IMPORTANT',
  'SNOOZED',
  'CHAT',
]);

export function isSystemLabel(id: string): boolean {
  return SYSTEM_LABEL_IDS.has(id) || id.startsWith('CATEGORY_');
}

// [background, text] pairs offered by the label editor, in display order.
export const LABEL_COLORS: readonly (readonly [bg: string, fg: string])[] = [
  ['#000000', '#ffffff'], ['#434343', '#ffffff'], ['#666666', '#ffffff'], ['#999999', '#ffffff'],
  ['#cccccc', '#000000'], ['#efefef', '#000000'], ['#f691b2', '#000000'], ['#fb4c2f', '#ffffff'],
  ['#ffd6a2', '#000000'], ['#fce8b3', '#000000'], ['#fbe983', '#000000'], ['#b9e4d0', '#000000'],
  ['#68dfa9', '#000000'], ['#16a765', '#ffffff'], ['#43d692', '#000000'], ['#98d7e4', '#000000'],
  ['#a4c2f4', '#000000'], ['#4a86e8', '#ffffff'], ['#6d9eeb', '#000000'], ['#b694e8', '#000000'],
  ['#cd74e6', '#ffffff'], ['#a479e2', '#ffffff'], ['#f7a7c0', '#000000'], ['#cc3a21', '#ffffff'],
];

export function toLabelItem(row: LabelRow): LabelItem {
  return {
    id: row.id,
    accountId: row.account_id,
    name: row.name,
    type: row.type,
    colorBg: row.color_bg,
    colorFg: row.color_fg,
    sortOrder: row.sort_order,
  };
}

export async function getLabelsForAccount(accountId: string, on?: SqlHandle): Promise<LabelRow[]> {
  return (await dbOf(on)).select<LabelRow>(
    'SELECT * FROM labels WHERE account_id = $1 ORDER BY sort_order ASC, name ASC',
    [accountId],
  );
}

// Colours follow the server (a removed colour is removed here too); the IMAP
// folder columns are only learnt, never forgotten by a caller that lacks them.
export async function upsertLabel(label: LabelRecord, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute(
    `INSERT INTO labels (id, account_id, name, type, color_bg, color_fg, imap_folder_path, imap_special_use)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8)
     ON CONFLICT (account_id, id) DO UPDATE SET
       name = excluded.name,
       type = excluded.type,
       color_bg = excluded.color_bg,
       color_fg = excluded.color_fg,
       imap_folder_path = COALESCE(excluded.imap_folder_path, imap_folder_path),
       imap_special_use = COALESCE(excluded.imap_special_use, imap_special_use)`,
    [
      label.id,
      label.accountId,
      label.name,
      label.type,
      label.colorBg ?? null,
      label.colorFg ?? null,
      label.imapFolderPath ?? null,
      label.imapSpecialUse ?? null,
    ],
  );
}

export async function deleteLabelRow(accountId: string, labelId: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('DELETE FROM labels WHERE account_id = $1 AND id = $2', [accountId, labelId]);
}

// All or nothing: a half-applied reorder would show a mixed order.
export async function updateLabelSortOrders(
  accountId: string,
  orders: readonly { id: string; sortOrder: number }[],
  on?: SqlHandle,
): Promise<void> {
  if (orders.length === 0) return;
  await atomically(on, async (tx) => {
    for (const { id, sortOrder } of orders) {
      await tx.execute('UPDATE labels SET sort_order = $1 WHERE account_id = $2 AND id = $3', [
        sortOrder,
        accountId,
        id,
      ]);
    }
  });
}
