// The program's processes as the WebDriver service started them, their CPU
// time and their summed PSS.
import { readdirSync, readFileSync } from "node:fs";

export const TICKS = 100; // clock ticks per second of /proc/PID/stat

interface Proc {
  pid: number;
  ppid: number;
  comm: string;
}

export function processes(): Proc[] {
  const out: Proc[] = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      const fields = stat.slice(close + 2).split(" ");
      out.push({ pid: Number(name), ppid: Number(fields[1]), comm: stat.slice(stat.indexOf("(") + 1, close) });
    } catch {
      // ended while listed
    }
  }
  return out;
}

// Everything the WebDriver service started on our behalf: the program and its helpers.
export function programPids(): number[] {
  const all = processes();
  const children = (pid: number) => all.filter((p) => p.ppid === pid);
  const below = (pid: number): Proc[] => children(pid).flatMap((c) => [c, ...below(c.pid)]);
  const drivers = below(process.pid).filter((p) => p.comm === "WebKitWebDriver");
  return drivers.flatMap((d) => below(d.pid)).map((p) => p.pid);
}

export function cpuTicks(pids: number[]): number {
  let sum = 0;
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      sum += Number(fields[11]) + Number(fields[12]); // utime, stime
    } catch {
      // ended
    }
  }
  return sum;
}

function pssKb(pid: number): number {
  try {
    const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0; // ended
  }
}

// The process's anonymous memory (smaps_rollup): its own heaps, whatever
// other programs map the same libraries; PSS moves with them.
export function anonymousMb(pid: number): number {
  try {
    const m = /^Anonymous:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
    return m ? Math.round(Number(m[1]) / 1024) : 0;
  } catch {
    return 0; // ended
  }
}

export function pssMb(pids: number[]): number {
  return pids.reduce((kb, pid) => kb + pssKb(pid), 0) / 1024;
}

// The same PSS apart per kind of process: the program itself (the UI
// process, which runs the host), WebKit's web processes and its network
// process; anything else the program started is "other".
export interface PssParts {
  ui: number;
  web: number;
  network: number;
  other: number;
  total: number;
}

export function pssParts(pids: number[]): PssParts {
  const all = new Map(processes().map((p) => [p.pid, p.comm]));
  const parts = { ui: 0, web: 0, network: 0, other: 0 };
  for (const pid of pids) {
    const comm = all.get(pid) ?? "";
    const kind = comm === "orvalix" ? "ui" : comm.startsWith("WebKitWebProces") ? "web" : comm.startsWith("WebKitNetworkPr") ? "network" : "other";
    parts[kind] += pssKb(pid) / 1024;
  }
  const round = (mb: number) => Math.round(mb);
  return {
    ui: round(parts.ui),
    web: round(parts.web),
    network: round(parts.network),
    other: round(parts.other),
    total: round(parts.ui + parts.web + parts.network + parts.other),
  };
}

// One process's PSS by kind of mapping (MB): malloc's main heap ([heap]),
// other anonymous memory (malloc's other arenas, JavaScriptCore's and
// WebKit's own allocators, stacks), shared
// memory (painted surfaces handed between processes), and files (code and
// data of the libraries, fonts, the database).
export function pssByMapping(pid: number): { heap: number; anon: number; shared: number; files: number } {
  const parts = { heap: 0, anon: 0, shared: 0, files: 0 };
  let kind: keyof typeof parts = "anon";
  let text: string;
  try {
    text = readFileSync(`/proc/${pid}/smaps`, "utf8");
  } catch {
    return parts;
  }
  for (const line of text.split("\n")) {
    const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+\s*(.*)$/.exec(line);
    if (head) {
      const name = head[1];
      kind = name === "[heap]" ? "heap" : name === "" || name.startsWith("[") ? "anon" : name.startsWith("/memfd:") || name.startsWith("/dev/shm") || name.includes("(deleted)") ? "shared" : "files";
      continue;
    }
    const pss = /^Pss:\s+(\d+) kB/.exec(line);
    if (pss) parts[kind] += Number(pss[1]) / 1024;
  }
  return { heap: Math.round(parts.heap), anon: Math.round(parts.anon), shared: Math.round(parts.shared), files: Math.round(parts.files) };
}
