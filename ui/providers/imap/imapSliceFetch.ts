// Fetching a run of UIDs so that what can be read is read: a slice that
// fails for a reason other than the network is split in halves until the
// message that causes it stands alone, and that one is skipped with a log
// line; a network failure is retried once after a pause and then left for
// the next pass. The outcome says which UIDs are done with, so a folder's
// state never moves past a UID that is neither stored nor deliberately
// passed over.
import { waitMs } from '../clock';
import { imapFetchMessages, type ImapConfig, type ImapMessage } from './imapCommands';

export const CHUNK_RETRY_MS = 2_000;

export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message || 'Unknown error';
  if (typeof error === 'string' && error !== '') return error;
  return 'Unknown error';
}

const NETWORK_WORDS = ['timed out', 'connection', 'tcp', 'tls', 'dns', 'econnrefused', 'network', 'socket'];

export function isNetworkError(error: unknown): boolean {
  const text = (error instanceof Error ? error.message : String(error)).toLowerCase();
  return NETWORK_WORDS.some((word) => text.includes(word));
}

export interface SliceOutcome {
  messages: ImapMessage[];
  // UIDs asked for that are done with: fetched, no longer on the server, or
  // skipped as unreadable.
  settled: Set<number>;
  // From the last answer's folder status; null when no fetch answered.
  uidvalidity: number | null;
  // The network failure that left UIDs of the slice unfetched, if any.
  failure: unknown;
}

export const emptyOutcome = (): SliceOutcome => ({ messages: [], settled: new Set(), uidvalidity: null, failure: null });

// Throws only a network failure; everything else ends in `out`.
async function fetchHalving(
  config: ImapConfig,
  folder: string,
  uids: number[],
  out: SliceOutcome,
  shownAs: string,
  holdBodies: boolean,
): Promise<void> {
  if (uids.length === 0) return;
  try {
    const answer = await imapFetchMessages(config, folder, uids, holdBodies);
    out.messages.push(...answer.messages);
    out.uidvalidity = answer.folder_status.uidvalidity;
    // A UID the answer lacks is gone from the server: nothing to store.
    for (const uid of uids) out.settled.add(uid);
  } catch (error) {
    if (isNetworkError(error)) throw error;
    if (uids.length === 1) {
      console.warn(`[imapSync] Skipping message UID ${uids[0]} in ${shownAs}: ${errorMessage(error)}`);
      out.settled.add(uids[0]);
      return;
    }
    const middle = Math.ceil(uids.length / 2);
    await fetchHalving(config, folder, uids.slice(0, middle), out, shownAs, holdBodies);
    await fetchHalving(config, folder, uids.slice(middle), out, shownAs, holdBodies);
  }
}

// One slice of a folder's UIDs. `start` is the slice's offset in the folder's
// list and `shownAs` the folder's decoded path, for the log lines. With
// `holdBodies` the messages' bodies stay native, held for the page's insert:
// the caller stores or releases them.
export async function fetchSlice(
  config: ImapConfig,
  folder: string,
  uids: number[],
  start: number,
  shownAs: string = folder,
  holdBodies = false,
): Promise<SliceOutcome> {
  const out = emptyOutcome();
  const unsettled = () => uids.filter((uid) => !out.settled.has(uid));
  try {
    const answer = await imapFetchMessages(config, folder, uids, holdBodies);
    out.messages.push(...answer.messages);
    out.uidvalidity = answer.folder_status.uidvalidity;
    for (const uid of uids) out.settled.add(uid);
    return out;
  } catch (error) {
    if (!isNetworkError(error)) {
      console.error(`[imapSync] Failed to fetch chunk ${start}-${start + uids.length} in ${shownAs}:`, error);
      try {
        await fetchHalving(config, folder, uids, out, shownAs, holdBodies);
        return out;
      } catch (networkError) {
        out.failure = networkError;
        console.error(`[imapSync] Chunk retry failed in ${shownAs}:`, networkError);
        return out;
      }
    }
    console.warn(`[imapSync] Chunk fetch failed in ${shownAs}, retrying in 2s:`, error);
  }
  await waitMs(CHUNK_RETRY_MS);
  try {
    await fetchHalving(config, folder, unsettled(), out, shownAs, holdBodies);
  } catch (error) {
    out.failure = error;
    console.error(`[imapSync] Chunk retry failed in ${shownAs}:`, error);
  }
  return out;
}

// The highest UID up to which every UID of `uids` (ascending) is settled;
// `base` when the first one is not.
export function settledPrefix(uids: readonly number[], settled: ReadonlySet<number>, base: number): number {
  let end = base;
  for (const uid of uids) {
    if (!settled.has(uid)) break;
    end = uid;
  }
  return end;
}
