// Stands in for the archive viewer until its own module replaces this one.
export function ArchiveViewer() {
  return (
    <div data-placeholder-page="ArchiveViewer" className="flex h-full flex-1 items-center justify-center text-sm text-text-tertiary">
      Offline Archives
    </div>
  );
}
