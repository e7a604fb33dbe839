import { beforeEach, describe, expect, it } from 'vitest';
import { migratedAccess, useStoreHost } from '../store/testing/host';
import { insertRow } from '../store/testing/seed';
import type { SqlHandle } from '../store/types';
import { exportCalendarEvents, exportContacts } from './exports';

useStoreHost();

let db: SqlHandle;
beforeEach(async () => {
  db = await (await migratedAccess()).getDb();
  await insertRow(db, 'accounts', { id: 'a', email: 'a@x' });
});

const OBJECT = 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:r@x\r\nRRULE:FREQ=DAILY;COUNT=3\r\nSUMMARY:Daily\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n';

describe('the exports read the store', () => {
  it('a recurring event stored once per occurrence is written once; no events, no calendar', async () => {
    expect(await exportCalendarEvents('a', db)).toBeNull();
    for (let i = 0; i < 3; i += 1) {
      await insertRow(db, 'calendar_events', {
        id: `r${i}`, account_id: 'a', google_event_id: `r@x#${i}`, start_time: 1000 + i * 86400, end_time: 2000 + i * 86400, ical_data: OBJECT,
      });
    }
    const out = await exportCalendarEvents('a', db);
    expect(out!.icsContent.split('\r\n').filter((l) => l === 'UID:r@x')).toHaveLength(1);
  });

  it('contacts by frequency, then name', async () => {
    expect(await exportContacts(db)).toBeNull();
    await insertRow(db, 'contacts', { id: 'c1', email: 'z@x', display_name: 'Zed', frequency: 1 });
    await insertRow(db, 'contacts', { id: 'c2', email: 'b@x', display_name: 'Bea', frequency: 1 });
    await insertRow(db, 'contacts', { id: 'c3', email: 'o@x', display_name: 'Often', frequency: 9 });
    const out = await exportContacts(db);
    expect(out!.contactCount).toBe(3);
    expect(out!.vcfContent.split('\r\n').filter((l) => l.startsWith('FN:'))).toEqual(['FN:Often', 'FN:Bea', 'FN:Zed']);
  });
});
