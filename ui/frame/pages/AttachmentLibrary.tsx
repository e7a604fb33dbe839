// Stands in for the attachment library until its own module replaces this one.
export function AttachmentLibrary() {
  return (
    <div data-placeholder-page="AttachmentLibrary" className="flex h-full flex-1 items-center justify-center text-sm text-text-tertiary">
      Attachments
    </div>
  );
}
