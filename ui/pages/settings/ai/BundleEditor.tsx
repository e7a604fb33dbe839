// Bundling and delivery schedules of the first switched-on account.
import { useEffect, useState } from 'react';

import { getBundleRules, setBundleRule } from '../../../organisation/bundles';
import { useAccountStore } from '../../../store/accountStore';
import { firstEnabledAccount } from '../accounts/accountLists';
import {
  BUNDLE_CARD_CATEGORIES,
  cardsFromRules,
  defaultBundleCard,
  parseTimeField,
  ruleWrite,
  timeFieldValue,
  toggleDay,
  WEEKDAY_LABELS,
  type BundleCard,
} from './bundleCards';
import { inputHandlers } from '../../../frame/kit/choice';

export function BundleEditor() {
  const accountId = useAccountStore((s) => firstEnabledAccount(s.accounts)?.id ?? null);
  const [cards, setCards] = useState<Record<string, BundleCard>>({});

  useEffect(() => {
    let live = true;
    setCards({});
    if (accountId === null) return;
    getBundleRules(accountId).then(
      (rows) => live && setCards(cardsFromRules(rows)),
      // Every card stays unticked.
      () => {},
    );
    return () => {
      live = false;
    };
  }, [accountId]);

  const change = (category: string, edit: (card: BundleCard) => BundleCard) => {
    if (accountId === null) return;
    const next = edit(cards[category] ?? defaultBundleCard());
    setCards((now) => ({ ...now, [category]: next }));
    const { bundled, delivery, schedule } = ruleWrite(next);
    setBundleRule(accountId, category, bundled, delivery, schedule).catch((e: unknown) =>
      console.error('Saving the bundle rule failed:', e),
    );
  };

  return (
    <div className="space-y-2" data-bundle-editor="">
      {BUNDLE_CARD_CATEGORIES.map((category) => {
        const card = cards[category] ?? defaultBundleCard();
        return (
          <div key={category} className="rounded-md border border-border-primary p-3" data-bundle-card={category}>
            <div className="flex items-center gap-4">
              <span className="flex-1 text-sm font-medium text-text-primary">{category}</span>
              <label className="flex items-center gap-1 text-xs text-text-secondary">
                <input type="checkbox" checked={card.bundled} onChange={() => change(category, (c) => ({ ...c, bundled: !c.bundled }))} />
                Bundle
              </label>
              <label className="flex items-center gap-1 text-xs text-text-secondary">
                <input type="checkbox" checked={card.delivery} onChange={() => change(category, (c) => ({ ...c, delivery: !c.delivery }))} />
                Schedule
              </label>
            </div>
            {card.delivery && (
              <div className="mt-2 flex flex-wrap items-center gap-1">
                {WEEKDAY_LABELS.map((label, day) => {
                  const on = card.days.includes(day);
                  return (
                    <button
                      key={label}
                      type="button"
                      aria-pressed={on}
                      data-bundle-day={label}
                      onClick={() => change(category, (c) => ({ ...c, days: toggleDay(c.days, day) }))}
                      className={`rounded px-2 py-0.5 text-xs ${on ? 'bg-accent text-white' : 'bg-bg-tertiary text-text-secondary'}`}
                    >
                      {label}
                    </button>
                  );
                })}
                <span className="mx-1 text-xs text-text-tertiary">at</span>
                <input
                  type="time"
                  aria-label={`${category} delivery time`}
                  value={timeFieldValue(card)}
                  {...inputHandlers((e) => {
                    const time = parseTimeField(e.target.value);
                    change(category, (c) => ({ ...c, ...time }));
                  })}
                  className="rounded border border-border-primary bg-bg-tertiary px-2 py-0.5 text-xs text-text-primary"
                />
              </div>
            )}
          </div>
        );
      })}
    </div>
  );
}
