import { Menu } from 'lucide-react';

import { formatCalendarTitle, type CalendarView } from '../../calendar/calendarGrid';

export interface CalendarHeaderProps {
  view: CalendarView;
  current: Date;
  showListToggle: boolean;
  onPrev(): void;
  onNext(): void;
  onToday(): void;
  onView(view: CalendarView): void;
  onToggleList(): void;
  onCreate(): void;
}

const VIEWS: CalendarView[] = ['day', 'week', 'month'];

export function CalendarHeader(p: CalendarHeaderProps) {
  return (
    <div className="flex items-center gap-2 border-b border-border-primary px-4 py-2">
      {p.showListToggle && (
        <button type="button" className="tool-button" title="Toggle calendar list" aria-label="Toggle calendar list" onClick={p.onToggleList}>
          <Menu size={16} aria-hidden="true" />
        </button>
      )}
      <h1 className="text-lg font-semibold text-text-primary" data-calendar-title>
        {formatCalendarTitle(p.view, p.current)}
      </h1>
      <button type="button" className="tool-button" aria-label="Previous" onClick={p.onPrev}>‹</button>
      <button type="button" className="tool-button border border-border-primary" onClick={p.onToday}>Today</button>
      <button type="button" className="tool-button" aria-label="Next" onClick={p.onNext}>›</button>
      <div className="ml-auto flex gap-1" role="group">
        {VIEWS.map((v) => (
          <button key={v} type="button" aria-pressed={p.view === v} onClick={() => p.onView(v)} className="tool-button capitalize">
            {v}
          </button>
        ))}
      </div>
      <button type="button" className="tool-button tool-button-primary" onClick={p.onCreate}>Create</button>
    </div>
  );
}
