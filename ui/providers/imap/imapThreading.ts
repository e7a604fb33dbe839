// Conversations for one synchronisation run's messages, from their
// Message-ID, References and In-Reply-To headers, with roots of one
// normalised subject joined. Pure: reads no stored threads and keeps nothing
// between runs, so a conversation's id depends only on its root's message-id
// and comes out the same in every run that finds the same root.

export interface ThreadableMessage {
  // The local message id.
  id: string;
  // Without angle brackets; a synthetic one when the message has none.
  messageId: string;
  inReplyTo: string | null;
  references: string | null;
  subject: string | null;
  // Unix milliseconds.
  date: number;
}

export interface ThreadGroup {
  threadId: string;
  // Local ids, oldest first.
  messageIds: string[];
}

export interface ThreadContainer {
  messageId: string;
  // The batch's messages with this message-id: none when it was only
  // referenced, several when one message was fetched from several folders.
  messages: ThreadableMessage[];
  parent: ThreadContainer | null;
  children: ThreadContainer[];
}

// Never leaves the run: only its hash can become a thread id.
const SYNTHETIC_DOMAIN = 'synthetic.orvalix.local';

export function makeSyntheticMessageId(accountId: string, folder: string, uid: number): string {
  return `synthetic-${accountId}-${folder}-${uid}@${SYNTHETIC_DOMAIN}`;
}

const BRACKETED_ID = /<([^>]+)>/g;

export function parseMessageIdList(text: string | null | undefined): string[] {
  if (!text || text.trim() === '') return [];
  const bracketed = [...text.matchAll(BRACKETED_ID)].map((m) => m[1].trim()).filter((id) => id !== '');
  if (bracketed.length > 0) return bracketed;
  return text
    .trim()
    .split(/\s+/)
    .map((piece) => piece.replace(/^</, '').replace(/>$/, '').trim())
    .filter((id) => id !== '');
}

// djb2 over UTF-16 code units, modulo 2^32, lower-case hexadecimal.
export function djb2Hex(text: string): string {
  let hash = 5381;
  for (let i = 0; i < text.length; i++) {
    hash = (Math.imul(hash, 33) + text.charCodeAt(i)) >>> 0;
  }
  return hash.toString(16);
}

export function makeImapThreadId(rootMessageId: string): string {
  return `imap-thread-${djb2Hex(rootMessageId)}`;
}

const LEADING_TAG = /^\[[^\]]*\]\s*/;
const LEADING_PREFIX = /^(?:re|fwd|fw)\s*:\s*/i;

export function normalizeSubject(subject: string | null | undefined): string {
  if (!subject) return '';
  let text = subject.trim();
  for (;;) {
    const next = text.replace(LEADING_TAG, '').replace(LEADING_PREFIX, '');
    if (next === text) break;
    text = next;
  }
  return text.trim();
}

export function newThreadContainer(messageId: string): ThreadContainer {
  return { messageId, messages: [], parent: null, children: [] };
}

// Whether `candidate` is `container` or one of its ancestors.
export function isAncestor(container: ThreadContainer, candidate: ThreadContainer): boolean {
  for (let at: ThreadContainer | null = container; at; at = at.parent) {
    if (at === candidate) return true;
  }
  return false;
}

export function unlinkContainer(container: ThreadContainer): void {
  const parent = container.parent;
  if (!parent) return;
  parent.children = parent.children.filter((child) => child !== container);
  container.parent = null;
}

// Refuses any link that would close a cycle.
export function linkContainers(parent: ThreadContainer, child: ThreadContainer): void {
  if (isAncestor(parent, child)) return;
  if (child.parent === parent) return;
  unlinkContainer(child);
  child.parent = parent;
  parent.children.push(child);
}

// The container's own messages first, then its children's, depth first.
export function collectThreadMessages(
  container: ThreadContainer,
  into: ThreadableMessage[],
  visited: Set<ThreadContainer>,
): void {
  const stack = [container];
  while (stack.length > 0) {
    const at = stack.pop()!;
    if (visited.has(at)) continue;
    visited.add(at);
    into.push(...at.messages);
    for (let i = at.children.length - 1; i >= 0; i--) stack.push(at.children[i]);
  }
}

export function findThreadSubject(container: ThreadContainer): string | null {
  const stack = [container];
  const seen = new Set<ThreadContainer>();
  while (stack.length > 0) {
    const at = stack.pop()!;
    if (seen.has(at)) continue;
    seen.add(at);
    const own = at.messages.find((m) => m.subject)?.subject;
    if (own) return own;
    for (let i = at.children.length - 1; i >= 0; i--) stack.push(at.children[i]);
  }
  return null;
}

// The earliest of the container's own messages, 0 without one.
const ownDate = (container: ThreadContainer): number =>
  container.messages.length === 0 ? 0 : Math.min(...container.messages.map((m) => m.date));

export function buildThreads(messages: readonly ThreadableMessage[]): ThreadGroup[] {
  // Map order is creation order, which the root lists below follow.
  const containers = new Map<string, ThreadContainer>();
  const containerOf = (messageId: string): ThreadContainer => {
    let container = containers.get(messageId);
    if (!container) {
      container = newThreadContainer(messageId);
      containers.set(messageId, container);
    }
    return container;
  };

  for (const message of messages) {
    const own = containerOf(message.messageId);
    own.messages.push(message);
    const references = parseMessageIdList(message.references);
    for (const id of parseMessageIdList(message.inReplyTo)) {
      if (!references.includes(id)) references.push(id);
    }
    // Each reference hangs under the one before it, unless it already has a
    // parent: the first parent found stands.
    let previous: ThreadContainer | null = null;
    for (const id of references) {
      const container = containerOf(id);
      if (previous && !container.parent) linkContainers(previous, container);
      previous = container;
    }
    // The last reference is the direct parent, and replaces an earlier one.
    if (previous && previous !== own) linkContainers(previous, own);
  }

  const roots = (): ThreadContainer[] => [...containers.values()].filter((c) => !c.parent);

  const bySubject = new Map<string, ThreadContainer>();
  for (const root of roots()) {
    const subject = normalizeSubject(findThreadSubject(root));
    if (subject === '') continue;
    const representative = bySubject.get(subject);
    if (!representative) {
      bySubject.set(subject, root);
      continue;
    }
    const repHas = representative.messages.length > 0;
    const rootHas = root.messages.length > 0;
    if (!repHas && rootHas) {
      linkContainers(representative, root);
    } else if (repHas && !rootHas) {
      linkContainers(root, representative);
      bySubject.set(subject, root);
    } else if (ownDate(representative) <= ownDate(root)) {
      linkContainers(representative, root);
    } else {
      linkContainers(root, representative);
      bySubject.set(subject, root);
    }
  }

  const groups: ThreadGroup[] = [];
  const visited = new Set<ThreadContainer>();
  for (const root of roots()) {
    const collected: ThreadableMessage[] = [];
    collectThreadMessages(root, collected, visited);
    if (collected.length === 0) continue;
    collected.sort((a, b) => a.date - b.date);
    groups.push({ threadId: makeImapThreadId(root.messageId), messageIds: collected.map((m) => m.id) });
  }
  return groups;
}

// The conversation a message most likely ends up in, known as soon as the
// message is, so a full pass can store it there at once instead of moving
// every message after the batch is threaded. It follows the batch's order:
// a message joins the conversation of the first of its own id and its
// references already placed, else one of the same normalised subject when it
// references nothing, else starts one named after its first reference (or
// itself), as buildThreads names a root. A guess where the batch's order
// differs from the conversation's (an original found after its reply under
// another subject, two conversations joined later): buildThreads over the
// whole batch stays the answer, and the few messages it puts elsewhere move.
export class ProvisionalThreads {
  private readonly byMessageId = new Map<string, string>();
  private readonly bySubject = new Map<string, string>();

  assign(message: ThreadableMessage): string {
    const references = parseMessageIdList(message.references);
    for (const id of parseMessageIdList(message.inReplyTo)) {
      if (!references.includes(id)) references.push(id);
    }
    const subject = normalizeSubject(message.subject);
    let thread = this.byMessageId.get(message.messageId);
    for (let i = 0; !thread && i < references.length; i++) thread = this.byMessageId.get(references[i]);
    if (!thread && references.length === 0 && subject !== '') thread = this.bySubject.get(subject);
    thread ??= makeImapThreadId(references[0] ?? message.messageId);
    for (const id of [message.messageId, ...references]) {
      if (!this.byMessageId.has(id)) this.byMessageId.set(id, thread);
    }
    if (subject !== '' && !this.bySubject.has(subject)) this.bySubject.set(subject, thread);
    return thread;
  }
}
