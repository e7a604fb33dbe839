// Senders of the selected account's mail that offer a way to unsubscribe,
// one by one or several in a row.
import { Loader2 } from 'lucide-react';
import { useEffect, useState } from 'react';

import { Button } from '../../../frame/kit';
import { parseUnsubscribeHeaders } from '../../../organisation/unsubscribe/headers';
import type { SubscriptionRow } from '../../../organisation/unsubscribe/records';
import { useAccountStore } from '../../../store/accountStore';
import { formatMessageDate } from '../../../views/safety/dates';
import { countLine, matchesSearch } from './ContactSettings';
import { inputHandlers } from '../../../frame/kit/choice';

const unsubscribe = () => import('../../../organisation/unsubscribe');

const keyOf = (s: SubscriptionRow) => s.from_address.toLowerCase();

export function SubscriptionSettings() {
  const accountId = useAccountStore((s) => s.activeAccountId);
  const [rows, setRows] = useState<SubscriptionRow[]>([]);
  const [loading, setLoading] = useState(false);
  const [search, setSearch] = useState('');
  const [working, setWorking] = useState<ReadonlySet<string>>(new Set());
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());

  useEffect(() => {
    let live = true;
    setRows([]);
    setSelected(new Set());
    if (accountId === null) return;
    setLoading(true);
    unsubscribe()
      .then((m) => m.getSubscriptions(accountId))
      .then(
        (found) => live && setRows(found),
        (error: unknown) => console.error('Failed to load subscriptions:', error),
      )
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [accountId]);

  if (accountId === null) return <p className="text-sm text-text-tertiary">No active account selected.</p>;
  if (loading)
    return (
      <p className="flex items-center gap-2 text-sm text-text-tertiary">
        <Loader2 size={14} className="animate-spin" /> Loading subscriptions...
      </p>
    );

  const mark = (set: typeof setWorking, key: string, on: boolean) =>
    set((current) => {
      const next = new Set(current);
      if (on) next.add(key);
      else next.delete(key);
      return next;
    });

  const unsubscribeOne = async (row: SubscriptionRow) => {
    if (!row.latest_unsubscribe_header) return;
    const key = keyOf(row);
    mark(setWorking, key, true);
    try {
      const { executeUnsubscribe } = await unsubscribe();
      const result = await executeUnsubscribe(
        accountId,
        '',
        row.from_address,
        row.from_name,
        row.latest_unsubscribe_header,
        row.latest_unsubscribe_post,
      );
      if (result.success) setRows((all) => all.map((r) => (keyOf(r) === key ? { ...r, status: 'unsubscribed' } : r)));
    } catch (error) {
      console.error('Failed to unsubscribe:', error);
    } finally {
      mark(setWorking, key, false);
    }
  };

  const unsubscribeSelected = async () => {
    for (const row of rows) if (selected.has(keyOf(row)) && row.status !== 'unsubscribed') await unsubscribeOne(row);
    setSelected(new Set());
  };

  const shown = search === '' ? rows : rows.filter((r) => matchesSearch(search, r.from_address, r.from_name));
  return (
    <div className="space-y-2" data-settings-editor="subscriptions">
      <div className="flex items-center gap-2">
        <input
          aria-label="Search senders..."
          placeholder="Search senders..."
          value={search}
          {...inputHandlers((e) => setSearch(e.target.value))}
          className="flex-1 rounded-md border border-border-primary bg-bg-tertiary px-3 py-1.5 text-sm text-text-primary outline-none focus:border-accent"
        />
        {selected.size > 0 && (
          <Button variant="danger" onClick={() => void unsubscribeSelected()}>
            Unsubscribe ({selected.size})
          </Button>
        )}
      </div>
      <p className="text-xs text-text-tertiary">{countLine(rows.length, 'sender')} detected with unsubscribe headers.</p>
      {shown.length === 0 ? (
        <p className="text-sm text-text-tertiary">
          {search !== '' ? 'No matching senders found.' : 'No subscriptions detected yet. Subscriptions appear as emails are synced.'}
        </p>
      ) : (
        <div className="max-h-[500px] overflow-y-auto" data-subscription-list="">
          {shown.map((row) => {
            const key = keyOf(row);
            const done = row.status === 'unsubscribed';
            const oneClick = !done && parseUnsubscribeHeaders(row.latest_unsubscribe_header, row.latest_unsubscribe_post).hasOneClick;
            const busy = working.has(key);
            return (
              <div
                key={key}
                data-subscription-row={row.from_address}
                className={`flex items-center gap-2 rounded px-2 py-1.5 ${selected.has(key) ? 'bg-accent-light' : ''}`}
              >
                <input
                  type="checkbox"
                  aria-label={`Select ${row.from_address}`}
                  disabled={done}
                  checked={selected.has(key)}
                  onChange={(e) => !done && mark(setSelected, key, e.target.checked)}
                />
                <div className="min-w-0 flex-1">
                  <div className="flex items-center gap-2">
                    <span className="truncate text-sm text-text-primary">{row.from_name || row.from_address}</span>
                    {done && <span className="rounded bg-success/10 px-1.5 py-0.5 text-[10px] text-success">Unsubscribed</span>}
                    {oneClick && <span className="rounded bg-accent-light px-1.5 py-0.5 text-[10px] text-accent">One-click</span>}
                  </div>
                  <div className="truncate text-xs text-text-tertiary">
                    {row.from_address} · {row.message_count} emails · {formatMessageDate(row.latest_date)}
                  </div>
                </div>
                {!done && (
                  <Button size="xs" disabled={busy} onClick={() => void unsubscribeOne(row)} icon={busy ? <Loader2 size={12} className="animate-spin" /> : undefined}>
                    {busy ? '...' : 'Unsubscribe'}
                  </Button>
                )}
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
