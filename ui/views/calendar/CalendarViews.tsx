// The month, week and day grids. Server texts are shown as text only.
import { addDays, eventsInHour, eventsOnDay, hourLabel, isSameDay, monthGrid, viewRange, WEEKDAYS } from '../../calendar/calendarGrid';
import type { CalendarEventRow } from '../../calendar/calendarStore';

interface ViewProps {
  current: Date;
  events: CalendarEventRow[];
  onOpen(event: CalendarEventRow): void;
}

const name = (e: CalendarEventRow) => e.summary || 'Event';
const HOURS = Array.from({ length: 24 }, (_, h) => h);

function Chip({ event, onOpen, suffix = '' }: { event: CalendarEventRow; onOpen(e: CalendarEventRow): void; suffix?: string }) {
  return (
    <button type="button" data-event-chip title={name(event)} onClick={() => onOpen(event)} className="block w-full truncate rounded bg-accent/15 px-1 text-left text-xs">
      {name(event) + suffix}
    </button>
  );
}

export function MonthView({ current, events, onOpen }: ViewProps) {
  const today = new Date();
  return (
    <div className="grid flex-1 grid-cols-7" data-month-view>
      {WEEKDAYS.map((d) => (
        <div key={d} className="text-center text-xs text-text-tertiary">{d}</div>
      ))}
      {monthGrid(current).map((row, r) =>
        row.map((day, i) => {
          if (!day) return <div key={`${r}-${i}`} data-empty-cell className="border border-border-primary" />;
          const list = eventsOnDay(events, day);
          return (
            <div key={`${r}-${i}`} data-day-cell={day.getDate()} className="min-h-20 border border-border-primary p-1">
              <span className={isSameDay(day, today) ? 'rounded-full bg-accent px-1 text-white' : ''}>{day.getDate()}</span>
              {list.slice(0, 3).map((e) => <Chip key={e.id} event={e} onOpen={onOpen} />)}
              {list.length > 3 && <div className="text-xs text-text-tertiary">+{list.length - 3} more</div>}
            </div>
          );
        }),
      )}
    </div>
  );
}

export function WeekView({ current, events, onOpen }: ViewProps) {
  const start = viewRange('week', current).start;
  const days = Array.from({ length: 7 }, (_, i) => addDays(start, i));
  const today = new Date();
  const allDay = events.filter((e) => e.is_all_day === 1);
  const timed = events.filter((e) => e.is_all_day !== 1);
  return (
    <div className="grid flex-1 grid-cols-[4rem_repeat(7,1fr)] overflow-auto" data-week-view>
      <div />
      {days.map((d) => (
        <div key={d.getTime()} className={`text-center text-xs ${isSameDay(d, today) ? 'font-bold text-accent' : ''}`}>
          {WEEKDAYS[d.getDay()]} {d.getDate()}
        </div>
      ))}
      <div className="text-xs">all-day</div>
      {days.map((d) => (
        <div key={`a${d.getTime()}`}>{eventsOnDay(allDay, d).map((e) => <Chip key={e.id} event={e} onOpen={onOpen} />)}</div>
      ))}
      {HOURS.map((h) => [
        <div key={`h${h}`} className="text-right text-xs text-text-tertiary">{hourLabel(h)}</div>,
        ...days.map((d) => (
          <div key={`${h}-${d.getTime()}`} data-hour-cell={h} className="min-h-8 border-t border-border-primary">
            {eventsInHour(timed, d, h).map((e) => <Chip key={e.id} event={e} onOpen={onOpen} />)}
          </div>
        )),
      ])}
    </div>
  );
}

export function DayView({ current, events, onOpen }: ViewProps) {
  const allDay = eventsOnDay(events.filter((e) => e.is_all_day === 1), current);
  const timed = events.filter((e) => e.is_all_day !== 1);
  return (
    <div className="flex flex-1 flex-col overflow-auto" data-day-view>
      <div className={isSameDay(current, new Date()) ? 'font-bold text-accent' : ''}>
        {current.getDate()} {current.toLocaleDateString(undefined, { weekday: 'long' })}
      </div>
      {allDay.length > 0 && (
        <div>{allDay.map((e) => <Chip key={e.id} event={e} onOpen={onOpen} suffix=" · All day" />)}</div>
      )}
      {HOURS.map((h) => (
        <div key={h} data-hour-cell={h} className="flex min-h-8 border-t border-border-primary">
          <span className="w-16 text-right text-xs text-text-tertiary">{hourLabel(h)}</span>
          <div className="flex-1">
            {eventsInHour(timed, current, h).map((e) => <Chip key={e.id} event={e} onOpen={onOpen} suffix={e.location ? ` · ${e.location}` : ''} />)}
          </div>
        </div>
      ))}
    </div>
  );
}
