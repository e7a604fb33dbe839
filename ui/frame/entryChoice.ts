// Which root a page renders, chosen once from its query string.
export type EntryRoot = 'thread' | 'composer' | 'app';

export function chooseEntryRoot(query: string): EntryRoot {
  const params = new URLSearchParams(query);
  if (params.has('thread') && params.has('account')) return 'thread';
  if (params.has('compose')) return 'composer';
  return 'app';
}
