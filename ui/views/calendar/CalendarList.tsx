import type { CalendarRow } from '../../calendar/calendarStore';

export function CalendarList({ calendars, onToggle }: { calendars: CalendarRow[]; onToggle(c: CalendarRow, visible: boolean): void }) {
  return (
    <aside className="w-56 border-r border-border-primary p-3" data-calendar-list>
      <h2 className="mb-2 text-sm font-semibold">Calendars</h2>
      {calendars.map((c) => (
        <label key={c.id} className="flex items-center gap-2 text-sm">
          <input type="checkbox" className="sr-only" checked={c.is_visible === 1} onChange={(e) => onToggle(c, e.target.checked)} />
          <span aria-hidden className="inline-flex h-3 w-3 items-center justify-center rounded-sm border text-[8px]"
            style={{ background: c.is_visible === 1 ? c.color || 'var(--color-accent)' : 'transparent', borderColor: c.color || 'var(--color-accent)' }}>
            {c.is_visible === 1 ? '✓' : ''}
          </span>
          <span>{c.display_name || 'Calendar'}</span>
          {c.is_primary === 1 && <span className="text-xs text-text-tertiary">Primary</span>}
        </label>
      ))}
    </aside>
  );
}
