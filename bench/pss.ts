// Proportional set size of a process tree, sampled while it runs: the sum
// over the tree at each sample, and its peak. PSS shares a page among the
// processes that map it, so the sum over processes counts shared libraries
// once, where a sum of resident sizes would count them in every process.
import { readdirSync, readFileSync } from 'node:fs';

// The children of every process, from /proc's stat lines.
function childrenByParent(): Map<number, number[]> {
  const children = new Map<number, number[]>();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat: string;
    try {
      stat = readFileSync(`/proc/${name}/stat`, 'utf8');
    } catch {
      continue; // ended since the listing
    }
    // The command name is in parentheses and may hold spaces: fields after the last ")".
    const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    const list = children.get(parent) ?? [];
    list.push(Number(name));
    children.set(parent, list);
  }
  return children;
}

// `root` and every process under it, but not those `skip` says to leave out.
export function processTree(root: number, skip: (pid: number) => boolean = () => false): number[] {
  const children = childrenByParent();
  const found: number[] = [];
  const queue = [root];
  while (queue.length > 0) {
    const pid = queue.shift() as number;
    if (!skip(pid)) found.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return found;
}

export function commandName(pid: number): string {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
}

// A process's PSS in kB; 0 once it has ended.
export function pssKb(pid: number): number {
  try {
    const line = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8')
      .split('\n')
      .find((l) => l.startsWith('Pss:'));
    return line ? Number(line.replace(/\D+/g, '')) : 0;
  } catch {
    return 0;
  }
}

export interface PssPeak {
  // The highest sum over the tree at one sample, in kB.
  totalKb: number;
  // Each command's highest PSS (summed over processes of that name at one sample).
  byCommand: Record<string, number>;
  samples: number;
}

// Samples the tree of `root()` every `everyMs` until stopped.
export function samplePss(root: () => number | undefined, skip?: (pid: number) => boolean, everyMs = 200) {
  const peak: PssPeak = { totalKb: 0, byCommand: {}, samples: 0 };
  const sample = () => {
    const pid = root();
    if (pid === undefined) return;
    let total = 0;
    const byCommand = new Map<string, number>();
    for (const p of processTree(pid, skip)) {
      const kb = pssKb(p);
      total += kb;
      const name = commandName(p);
      byCommand.set(name, (byCommand.get(name) ?? 0) + kb);
    }
    peak.samples += 1;
    peak.totalKb = Math.max(peak.totalKb, total);
    for (const [name, kb] of byCommand) peak.byCommand[name] = Math.max(peak.byCommand[name] ?? 0, kb);
  };
  const timer = setInterval(sample, everyMs);
  return {
    sample,
    stop(): PssPeak {
      clearInterval(timer);
      sample();
      return peak;
    },
  };
}
