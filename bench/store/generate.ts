// Deterministic mail for the store benchmark: threads of 1 to 7 messages
// (3.3 on average), bodies of a few hundred words from a fixed vocabulary,
// labels and categories spread as a real inbox spreads them.

export interface BenchMessage {
  id: string;
  threadId: string;
  fromName: string;
  fromAddress: string;
  to: string;
  subject: string;
  snippet: string;
  bodyText: string;
  bodyHtml: string;
  date: number;
  isRead: number;
}

export interface BenchThread {
  id: string;
  subject: string;
  labels: string[];
  category: string | null;
  isPinned: number;
  messages: BenchMessage[];
}

// Small, fast and the same on every run.
function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const WORDS = (
  'report meeting invoice project budget review schedule update customer release design draft contract ' +
  'delivery order payment quarter team offsite agenda notes question answer proposal feedback launch ' +
  'server backup account travel hotel flight ticket conference slides summary analysis figures target ' +
  'roadmap hiring candidate interview offer welcome newsletter discount sale weekend family photos dinner'
).split(' ');
const NAMES = ['Ada Lovelace', 'Alan Turing', 'Grace Hopper', 'Edsger Dijkstra', 'Barbara Liskov', 'Donald Knuth',
  'Frances Allen', 'Ken Thompson', 'Radia Perlman', 'Tony Hoare'];
const CATEGORIES = ['Primary', 'Updates', 'Promotions', 'Social', null];
const USER_LABELS = ['Label_work', 'Label_family', 'Label_travel'];

export function generate(messageCount: number, threadCount: number, seed = 42): BenchThread[] {
  const random = mulberry32(seed);
  const pick = <T>(list: readonly T[]) => list[Math.floor(random() * list.length)];
  const words = (n: number) => Array.from({ length: n }, () => pick(WORDS)).join(' ');
  const start = Date.UTC(2023, 0, 1);
  const threads: BenchThread[] = [];
  // Every thread gets one message, the rest go to random threads.
  const sizes = new Array<number>(threadCount).fill(1);
  for (let i = threadCount; i < messageCount; i++) sizes[Math.floor(random() * threadCount)]++;
  let serial = 0;
  for (let t = 0; t < threadCount; t++) {
    const id = `thr-${t.toString(36)}`;
    const subject = `${words(3)} ${t}`;
    const labels = ['INBOX'];
    if (random() < 0.15) labels.push(pick(USER_LABELS));
    if (random() < 0.3) labels.push('UNREAD');
    const messages: BenchMessage[] = [];
    let date = start + Math.floor(random() * 365 * 86_400_000);
    for (let m = 0; m < sizes[t]; m++) {
      const name = pick(NAMES);
      const body = `${words(40 + Math.floor(random() * 260))}.`;
      date += Math.floor(random() * 86_400_000);
      messages.push({
        id: `msg-${(serial++).toString(36)}`,
        threadId: id,
        fromName: name,
        fromAddress: `${name.split(' ')[0].toLowerCase()}@example.org`,
        to: 'me@example.org',
        subject: m === 0 ? subject : `Re: ${subject}`,
        snippet: body.slice(0, 120),
        bodyText: body,
        bodyHtml: `<p>${body}</p>`,
        date,
        isRead: random() < 0.7 ? 1 : 0,
      });
    }
    threads.push({ id, subject, labels, category: pick(CATEGORIES), isPinned: random() < 0.01 ? 1 : 0, messages });
  }
  return threads;
}
