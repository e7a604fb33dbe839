// Stands in for the tasks page until its own module replaces this one.
export function TasksPage() {
  return (
    <div data-placeholder-page="TasksPage" className="flex h-full flex-1 items-center justify-center text-sm text-text-tertiary">
      Tasks
    </div>
  );
}
