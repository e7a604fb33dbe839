// Stands in for the backup dashboard until its own module replaces this one.
export function BackupDashboard() {
  return (
    <div data-placeholder-page="BackupDashboard" className="flex h-full flex-1 items-center justify-center text-sm text-text-tertiary">
      Backup &amp; Restore
    </div>
  );
}
