// Signatures and templates on the real SQLite, and the filling-in of a
// template's variables.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useClockForTests } from '../providers/clock';
import { ManualClock } from '../providers/testing/manualClock';
import { getContactByEmail } from '../store/contacts';
import {
  deleteSignature,
  getDefaultSignature,
  getSignaturesForAccount,
  insertSignature,
  updateSignature,
} from '../store/signatures';
import { getTemplatesForAccount, insertTemplate, updateTemplate } from '../store/templates';
import { migratedAccess, useStoreHost } from '../store/testing/host';
import { seedAccount } from '../store/testing/mail';
import { insertRow } from '../store/testing/seed';
import type { SqlHandle } from '../store/types';
import { expandTemplateVariables, splitName, type TemplateContext } from './templateVariables';

useStoreHost();

let db: SqlHandle;
let restoreClock: () => void;
beforeEach(async () => {
  db = await (await migratedAccess()).getDb();
  await seedAccount(db, 'acc', 'me@example.org');
  await seedAccount(db, 'other', 'other@example.org');
  await insertRow(db, 'contacts', { id: 'c1', email: 'ann@example.org', display_name: 'Ann Marie Smith' });
  await insertRow(db, 'contacts', { id: 'c2', email: 'evil@example.org', display_name: 'Bob <b>Bold</b> {{my_email}}' });
  restoreClock = useClockForTests(new ManualClock(Date.UTC(2027, 2, 3, 12, 0)));
});
afterEach(() => restoreClock());

describe('filling in template variables', () => {
  let lookups: string[];
  const lookup = async (address: string) => {
    lookups.push(address);
    return getContactByEmail(address, db);
  };
  beforeEach(() => {
    lookups = [];
  });

  const body = '{{first_name}}|{{last_name}}|{{email}}|{{my_name}}|{{my_email}}|{{subject}}';
  it.each<[string, string, TemplateContext, string]>([
    [
      'a contact with a three-word name',
      body,
      { recipientEmail: 'Ann@Example.org ', senderName: 'Me', senderEmail: 'me@example.org', subject: 'Hi' },
      'Ann|Marie Smith|Ann@Example.org |Me|me@example.org|Hi',
    ],
    ['no contact for the address', body, { recipientEmail: 'nobody@example.org' }, '||nobody@example.org|||'],
    ['no recipient at all', body, {}, '|||||'],
    [
      // Escaped, and a key inside a value is left as written.
      'a name holding markup and a key',
      '{{first_name}} {{last_name}}',
      { recipientEmail: 'evil@example.org', senderEmail: 'me@example.org' },
      'Bob &lt;b&gt;Bold&lt;/b&gt; {{my_email}}',
    ],
    ['a name given by the caller wins', '{{first_name}}', { recipientName: '  Zoe   Q ', recipientEmail: 'ann@example.org' }, 'Zoe'],
    ['the date and weekday in US English', '{{date}} ({{day}})', {}, 'March 3, 2027 (Wednesday)'],
    // A chip with a name gives the name and the bare address.
    ['a recipient written with a name', '<p>Hi {{first_name}} ({{email}})</p>', { recipientEmail: '"Zoe Quinn" <zoe@example.org>' }, '<p>Hi Zoe (zoe@example.org)</p>'],
    ['a named chip of a known contact: the chip wins', '{{first_name}}', { recipientEmail: 'Annie <ann@example.org>' }, 'Annie'],
    ['an angle address alone is looked up', '{{first_name}}', { recipientEmail: '<ann@example.org>' }, 'Ann'],
    // A name not known leaves no gap and no dangling comma.
    ['a greeting without a name', '<p>Hi {{first_name}}, thanks</p>', { recipientEmail: 'nobody@example.org' }, '<p>Hi, thanks</p>'],
    ['a name opening the text', '<p>{{first_name}}, thanks</p><p>{{first_name}},&nbsp;see you</p>', {}, '<p>thanks</p><p>see you</p>'],
    ['a full name with no last name', '<p>Dear {{first_name}} {{last_name}},</p>', { recipientName: 'Cher' }, '<p>Dear Cher,</p>'],
    ['a known name keeps its comma', '<p>{{first_name}}, thanks</p>', { recipientEmail: 'ann@example.org' }, '<p>Ann, thanks</p>'],
  ])('%s', async (_, html, context, expected) => {
    expect(await expandTemplateVariables(html, context, lookup)).toBe(expected);
  });

  it('a text without "{{" comes back as it is, without reading the contacts', async () => {
    const html = '<p>Thanks, {first_name}</p>';
    expect(await expandTemplateVariables(html, { recipientEmail: 'ann@example.org' }, lookup)).toBe(html);
    expect(lookups).toEqual([]);
  });

  it('a failing lookup gives an empty name', async () => {
    const failing = async () => {
      throw new Error('database closed');
    };
    expect(await expandTemplateVariables('[{{first_name}}]', { recipientEmail: 'ann@example.org' }, failing)).toBe('[]');
  });

  it.each([
    ['', '', ''],
    ['  Cher ', 'Cher', ''],
    ['Ann  Marie\tSmith', 'Ann', 'Marie Smith'],
  ])('splitName(%j)', (name, first, last) => {
    expect(splitName(name)).toEqual({ first, last });
  });
});

describe('signatures', () => {
  const defaults = async (accountId: string) =>
    (await getSignaturesForAccount(accountId, db)).filter((s) => s.is_default === 1).map((s) => s.name);

  it('inserts and updates keep one default per account', async () => {
    const first = await insertSignature({ accountId: 'acc', name: 'Work', bodyHtml: '<p>W</p>', isDefault: true }, db);
    const elsewhere = await insertSignature({ accountId: 'other', name: 'Theirs', bodyHtml: 'T', isDefault: true }, db);
    const second = await insertSignature({ accountId: 'acc', name: 'Home', bodyHtml: '<p>H</p>', isDefault: true }, db);
    expect(await defaults('acc')).toEqual(['Home']);

    await updateSignature(first, { isDefault: true }, db);
    expect(await defaults('acc')).toEqual(['Work']);

    // Another field of a non-default signature leaves the default alone.
    await updateSignature(second, { name: 'Home 2' }, db);
    expect(await defaults('acc')).toEqual(['Work']);
    expect((await getDefaultSignature('acc', db))?.id).toBe(first);

    // The other account's default is its own.
    expect(await defaults('other')).toEqual(['Theirs']);
    await updateSignature(elsewhere, {}, db);

    await deleteSignature(first, db);
    expect(await getDefaultSignature('acc', db)).toBeNull();
  });

  it('a failing update keeps the earlier default', async () => {
    const first = await insertSignature({ accountId: 'acc', name: 'Work', bodyHtml: 'W', isDefault: true }, db);
    const second = await insertSignature({ accountId: 'acc', name: 'Home', bodyHtml: 'H', isDefault: false }, db);
    await db.execute(
      "CREATE TRIGGER refuse BEFORE UPDATE OF name ON signatures WHEN NEW.name = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END",
      [],
    );
    await expect(updateSignature(second, { name: 'bad', isDefault: true }, db)).rejects.toMatch(/refused/);
    expect((await getDefaultSignature('acc', db))?.id).toBe(first);
  });
});

describe('templates', () => {
  it("an account's list holds its own and every account's, ordered together", async () => {
    await insertRow(db, 'templates', { id: 't1', account_id: 'acc', name: 'Late own', body_html: 'x', sort_order: 2, created_at: 10 });
    await insertRow(db, 'templates', { id: 't2', account_id: null, name: 'Shared', body_html: 'x', sort_order: 1, created_at: 20 });
    await insertRow(db, 'templates', { id: 't3', account_id: 'acc', name: 'Early own', body_html: 'x', sort_order: 1, created_at: 5 });
    await insertRow(db, 'templates', { id: 't4', account_id: 'other', name: 'Not ours', body_html: 'x', sort_order: 0, created_at: 1 });
    expect((await getTemplatesForAccount('acc', db)).map((t) => t.name)).toEqual(['Early own', 'Shared', 'Late own']);
  });

  it('updates only the fields given', async () => {
    const id = await insertTemplate({ accountId: 'acc', name: 'Thanks', subject: 'Thank you', bodyHtml: '<p>T</p>', shortcut: ';ty' }, db);
    await updateTemplate(id, { shortcut: null }, db);
    await updateTemplate(id, {}, db);
    expect(await getTemplatesForAccount('acc', db)).toEqual([
      expect.objectContaining({ name: 'Thanks', subject: 'Thank you', body_html: '<p>T</p>', shortcut: null }),
    ]);
  });
});
