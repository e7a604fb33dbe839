// Stands in for the calendar page until its own module replaces this one.
export function CalendarPage() {
  return (
    <div data-placeholder-page="CalendarPage" className="flex h-full flex-1 items-center justify-center text-sm text-text-tertiary">
      Calendar
    </div>
  );
}
