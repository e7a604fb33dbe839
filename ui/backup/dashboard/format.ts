// Display formats of the backup pages.
const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

// Powers of 1024 with one decimal; "0 B" for nothing.
export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 B';
  const power = Math.min(UNITS.length - 1, Math.floor(Math.log(bytes) / Math.log(1024)));
  return `${(bytes / 1024 ** power).toFixed(1)} ${UNITS[power]}`;
}

// Unix seconds as the local date and time; "Never" when absent.
export function formatTime(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined || seconds <= 0) return 'Never';
  return new Date(seconds * 1000).toLocaleString();
}

// The bucket browser's sizes: bytes below 1 KiB, KB below 1 MiB, else MB with two decimals.
export function formatArchiveSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(2)} MB`;
}

export const capitalised = (text: string) => (text ? text[0]!.toUpperCase() + text.slice(1) : text);
