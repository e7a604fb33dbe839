// Reads, edits or deletes one event. Descriptions and names from servers are
// shown as text; line breaks are kept by the pre-wrap style.
import { useState } from 'react';
import { toLocalDate, toLocalInput } from '../../calendar/calendarGrid';
import type { CalendarEventRow, CalendarRow } from '../../calendar/calendarStore';
import { editChanges } from '../../calendar/calendarLoad';
import type { CalendarEventChanges } from '../../calendar/types';

export interface EventDetailDialogProps {
  event: CalendarEventRow;
  calendar: CalendarRow | null;
  onClose(): void;
  onSave(changes: CalendarEventChanges): Promise<void>;
  onDelete(): Promise<void>;
}

const when = (s: number) =>
  new Date(s * 1000).toLocaleString(undefined, { weekday: 'short', month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' });

function attendeeNames(json: string | null): string[] {
  if (!json) return [];
  try {
    const list = JSON.parse(json) as { email?: string; displayName?: string }[];
    return Array.isArray(list) ? list.map((a) => a.displayName || a.email || '').filter(Boolean) : [];
  } catch {
    return [];
  }
}

export function EventDetailDialog({ event, calendar, onClose, onSave, onDelete }: EventDetailDialogProps) {
  const allDay = event.is_all_day === 1;
  const local = (s: number) => (allDay ? toLocalDate(new Date(s * 1000)) : toLocalInput(new Date(s * 1000)));
  const [editing, setEditing] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  const [form, setForm] = useState({
    title: event.summary ?? '', start: local(event.start_time), end: local(event.end_time),
    location: event.location ?? '', description: event.description ?? '',
  });
  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    try {
      await work();
    } finally {
      setBusy(false);
    }
  };
  const field = (key: keyof typeof form) => ({ value: form[key], onChange: (e: { target: { value: string } }) => setForm({ ...form, [key]: e.target.value }) });
  return (
    <div role="dialog" aria-label={editing ? 'Edit Event' : event.summary || 'Event'} className="fixed inset-0 z-50 flex items-center justify-center bg-black/30">
      <div className="flex w-96 flex-col gap-2 rounded-xl border border-border-primary bg-surface-modal p-4 text-text-primary shadow-xl">
        {editing ? (
          <>
            <h2 className="font-semibold">Edit Event</h2>
            <label className="form-field">Title<input {...field('title')} /></label>
            <label className="form-field">Start<input type={allDay ? 'date' : 'datetime-local'} name="start" {...field('start')} /></label>
            <label className="form-field">End<input type={allDay ? 'date' : 'datetime-local'} name="end" {...field('end')} /></label>
            <label className="form-field">Location<input {...field('location')} /></label>
            <label className="form-field">Description<textarea rows={3} {...field('description')} /></label>
            <div className="flex justify-end gap-2">
              <button type="button" className="tool-button" onClick={() => setEditing(false)}>Cancel</button>
              <button type="button" className="tool-button" disabled={busy || form.title.trim() === ''} onClick={() => void run(() => onSave(editChanges(event, form)))}>
                {busy ? 'Saving...' : 'Save'}
              </button>
            </div>
          </>
        ) : (
          <>
            <div className="flex items-center justify-between">
              <h2 className="font-semibold">{event.summary || 'Event'}</h2>
              <button type="button" className="tool-button" aria-label="Close" onClick={onClose}>×</button>
            </div>
            <div className="flex items-center gap-2">
              <span className="inline-block h-3 w-3 rounded-full" style={{ background: calendar?.color || 'var(--color-accent)' }} />
              <span>{calendar?.display_name || 'Calendar'}</span>
            </div>
            <div>{when(event.start_time)} – {when(event.end_time)}</div>
            {event.location && <div>{event.location}</div>}
            {event.description && <div className="whitespace-pre-wrap">{event.description}</div>}
            {attendeeNames(event.attendees_json).length > 0 && (
              <div>
                <div className="font-semibold">Attendees</div>
                {attendeeNames(event.attendees_json).map((a) => <div key={a}>{a}</div>)}
              </div>
            )}
            {confirming ? (
              <div className="flex items-center gap-2">
                <span>Delete this event?</span>
                <button type="button" className="tool-button" disabled={busy} onClick={() => void run(onDelete)}>{busy ? 'Deleting...' : 'Yes, delete'}</button>
                <button type="button" className="tool-button" onClick={() => setConfirming(false)}>Cancel</button>
              </div>
            ) : (
              <div className="flex justify-end gap-2">
                <button type="button" className="tool-button" onClick={() => setConfirming(true)}>Delete</button>
                <button type="button" className="tool-button" onClick={() => setEditing(true)}>Edit</button>
              </div>
            )}
          </>
        )}
      </div>
    </div>
  );
}
