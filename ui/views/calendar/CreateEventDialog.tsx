import { useState } from 'react';
import { defaultEventEnd, defaultEventStart } from '../../calendar/calendarGrid';
import type { CalendarRow } from '../../calendar/calendarStore';
import type { CalendarEventInput } from '../../calendar/types';
import { choiceHandlers } from '../../frame/kit';
import { inputHandlers } from '../../frame/kit/choice';

export interface CreateEventDialogProps {
  calendars: CalendarRow[];
  onCancel(): void;
  onCreate(calendar: CalendarRow | null, input: CalendarEventInput): Promise<void>;
}

// The chosen calendar, else the primary one, else the first.
export function targetCalendar(calendars: CalendarRow[], chosenId: string | null): CalendarRow | null {
  return calendars.find((c) => c.id === chosenId) ?? calendars.find((c) => c.is_primary === 1) ?? calendars[0] ?? null;
}

export function CreateEventDialog({ calendars, onCancel, onCreate }: CreateEventDialogProps) {
  const [title, setTitle] = useState('');
  const [calendarId, setCalendarId] = useState<string | null>(targetCalendar(calendars, null)?.id ?? null);
  const [start, setStart] = useState(() => defaultEventStart());
  const [end, setEnd] = useState(() => defaultEventEnd());
  const [location, setLocation] = useState('');
  const [description, setDescription] = useState('');
  const [busy, setBusy] = useState(false);
  const submit = async () => {
    const input: CalendarEventInput = { summary: title.trim(), startTime: start, endTime: end };
    if (description) input.description = description;
    if (location) input.location = location;
    setBusy(true);
    try {
      await onCreate(targetCalendar(calendars, calendarId), input);
    } finally {
      setBusy(false);
    }
  };
  return (
    <div role="dialog" aria-label="Create Event" className="fixed inset-0 z-50 flex items-center justify-center bg-black/30">
      <div className="flex w-96 flex-col gap-2 rounded-xl border border-border-primary bg-surface-modal p-4 shadow-xl">
        <h2 className="font-semibold text-text-primary">Create Event</h2>
        <label className="form-field">Title<input autoFocus placeholder="Event title" value={title} {...inputHandlers((e) => setTitle(e.target.value))} /></label>
        {calendars.length > 1 && (
          <label className="form-field">
            Calendar
            <select value={calendarId ?? ''} {...choiceHandlers(setCalendarId)}>
              {calendars.map((c) => (
                <option key={c.id} value={c.id}>{(c.display_name || 'Calendar') + (c.is_primary === 1 ? ' (Primary)' : '')}</option>
              ))}
            </select>
          </label>
        )}
        <label className="form-field">Start<input type="datetime-local" name="start" value={start} {...inputHandlers((e) => setStart(e.target.value))} /></label>
        <label className="form-field">End<input type="datetime-local" name="end" value={end} {...inputHandlers((e) => setEnd(e.target.value))} /></label>
        <label className="form-field">Location<input placeholder="Add location" value={location} {...inputHandlers((e) => setLocation(e.target.value))} /></label>
        <label className="form-field">Description<textarea rows={3} placeholder="Add description" value={description} {...inputHandlers((e) => setDescription(e.target.value))} /></label>
        <div className="flex justify-end gap-2">
          <button type="button" className="tool-button" onClick={onCancel}>Cancel</button>
          <button type="button" className="tool-button tool-button-primary" disabled={title.trim() === '' || busy} onClick={() => void submit()}>Create</button>
        </div>
      </div>
    </div>
  );
}
