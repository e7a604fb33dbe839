// Stands in for the settings page until its own module replaces this one.
export function SettingsPage() {
  return (
    <div data-placeholder-page="SettingsPage" className="flex h-full flex-1 items-center justify-center text-sm text-text-tertiary">
      Settings
    </div>
  );
}
