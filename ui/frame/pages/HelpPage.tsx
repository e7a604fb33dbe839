// Stands in for the help page until its own module replaces this one.
export function HelpPage() {
  return (
    <div data-placeholder-page="HelpPage" className="flex h-full flex-1 items-center justify-center text-sm text-text-tertiary">
      Help
    </div>
  );
}
