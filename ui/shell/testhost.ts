// Page tests call the real native commands through orvalix-testhost, a child
// process that reads one JSON request per line on stdin and answers one JSON
// line per request on stdout, in any order, matched by id. Node only: never
// imported by the pages.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { existsSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { setTransport, type Transport } from './invoke';

export interface TesthostOptions {
  // Defaults to $ORVALIX_TESTHOST.
  executable?: string;
  // Window label and origin that the calls claim to come from.
  label?: string;
  origin?: 'own' | 'foreign';
  // The page load the calls claim to come from (pages keep their own
  // database connections); 1 unless told.
  page?: number;
  env?: NodeJS.ProcessEnv;
  // Keep everything the host writes on stdout and stderr, for tests that
  // check what it never prints.
  keepOutput?: boolean;
}

export interface Answer {
  id: unknown;
  ok: boolean;
  value?: unknown;
  error?: string;
}

interface Pending {
  resolve(value: unknown): void;
  reject(text: string): void;
}

// Kept for the message when the host dies, so a crash explains itself.
const STDERR_TAIL = 4000;

export function testhostExecutable(explicit?: string): string {
  const path = explicit ?? process.env.ORVALIX_TESTHOST;
  if (!path) {
    throw new Error(
      'ORVALIX_TESTHOST is not set: build the orvalix-testhost target and set ORVALIX_TESTHOST to its path',
    );
  }
  if (!existsSync(path)) throw new Error(`ORVALIX_TESTHOST names ${path}, which does not exist`);
  return path;
}

// A host started without its own home or its own data, state, config or
// cache folders gets throw-away ones, so no test reads or writes the user's
// real data folder.
let scratchHome: string | null = null;
const XDG_FOLDERS = ['XDG_DATA_HOME', 'XDG_STATE_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME'] as const;

export function isolatedEnv(env: NodeJS.ProcessEnv = process.env): NodeJS.ProcessEnv {
  const out = { ...env };
  // A home of the test's own already keeps every default folder inside it.
  if (out.HOME && out.HOME !== process.env.HOME) return out;
  for (const name of XDG_FOLDERS) {
    if (out[name]) continue;
    if (scratchHome === null) {
      // Within a Vitest run the global setup's folder, removed when the run ends.
      scratchHome = process.env.ORVALIX_TESTHOST_SCRATCH ?? mkdtempSync(join(tmpdir(), 'orvalix-testhost-'));
    }
    out[name] = join(scratchHome, `${process.pid}`, name.toLowerCase());
  }
  return out;
}

export class Testhost implements Transport {
  private readonly child: ChildProcessWithoutNullStreams;
  private readonly pending = new Map<number, Pending>();
  // Raw lines waiting for their answers, oldest first.
  private readonly rawLines: Pending[] = [];
  private readonly label: string;
  private readonly origin: 'own' | 'foreign';
  private readonly page: number;
  private nextId = 1;
  private stderr = '';
  private readonly kept: { stdout: string[]; stderr: string[] } | null;
  private exited: string | null = null;
  private readonly exit: Promise<void>;

  constructor(options: TesthostOptions = {}) {
    this.label = options.label ?? 'main';
    this.origin = options.origin ?? 'own';
    this.page = options.page ?? 1;
    this.kept = options.keepOutput ? { stdout: [], stderr: [] } : null;
    this.child = spawn(testhostExecutable(options.executable), [], {
      env: isolatedEnv(options.env),
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    this.child.stderr.setEncoding('utf8');
    this.child.stderr.on('data', (text: string) => {
      this.stderr = (this.stderr + text).slice(-STDERR_TAIL);
      this.kept?.stderr.push(text);
    });
    createInterface({ input: this.child.stdout }).on('line', (line) => this.onLine(line));
    this.exit = new Promise((resolve) => {
      const finish = (why: string) => {
        if (this.exited === null) {
          this.exited = why;
          this.failAll();
        }
        resolve();
      };
      this.child.on('error', (e) => finish(`testhost could not run: ${e.message}`));
      // 'close', not 'exit': answers still buffered in stdout are read first.
      this.child.on('close', (code, signal) =>
        finish(`testhost exited (${signal ?? `code ${code}`})${this.stderr ? `: ${this.stderr.trim()}` : ''}`),
      );
    });
    // Writes after the host died fail with EPIPE; the pending calls learn of it by the exit.
    this.child.stdin.on('error', () => {});
  }

  // For tests that stop the host the hard way.
  get pid(): number | undefined {
    return this.child.pid;
  }

  call(command: string, args: Record<string, unknown>): Promise<unknown> {
    return this.callAs({}, command, args);
  }

  // The same host, as another page or window.
  asPage(page: number, label?: string): Transport {
    return { call: (command, args) => this.callAs({ page, label }, command, args) };
  }

  callAs(
    from: { page?: number; label?: string },
    command: string,
    args: Record<string, unknown>,
  ): Promise<unknown> {
    if (this.exited !== null) return Promise.reject(this.exited);
    const id = this.nextId++;
    const request = {
      id,
      cmd: command,
      args,
      label: from.label ?? this.label,
      origin: this.origin,
      page: from.page ?? this.page,
    };
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.child.stdin.write(JSON.stringify(request) + '\n');
    });
  }

  // Writes one line as it is, for tests of how the host reads its input, and
  // resolves with the host's answer line. Meant for lines the host refuses as
  // it reads them, which it answers at once and in order: the answer is the
  // next one that matches no call of this class's own (whose ids are numbers,
  // so give a raw line a string id or none).
  sendLine(line: string): Promise<Answer> {
    if (this.exited !== null) return Promise.reject(this.exited);
    return new Promise((resolve, reject) => {
      this.rawLines.push({ resolve: (answer) => resolve(answer as Answer), reject });
      this.child.stdin.write(line + '\n');
    });
  }

  // Ends the host at once with a signal, as a crash would, and waits until it has gone.
  async kill(signal: NodeJS.Signals = 'SIGKILL'): Promise<void> {
    if (this.exited === null) {
      this.child.kill(signal);
      await this.exit;
    }
  }

  // Ends the host's input, lets it finish what runs, and kills it if it hangs.
  async close(timeoutMs = 5000): Promise<void> {
    if (this.exited === null) {
      this.child.stdin.end();
      const timer = setTimeout(() => this.child.kill('SIGKILL'), timeoutMs);
      await this.exit;
      clearTimeout(timer);
    }
  }

  // What the host wrote so far, when asked to keep it.
  output(): { stdout: string; stderr: string } {
    if (this.kept === null) throw new Error('this test host was not asked to keep its output');
    return { stdout: this.kept.stdout.join('\n'), stderr: this.kept.stderr.join('') };
  }

  private onLine(line: string): void {
    this.kept?.stdout.push(line);
    if (line.trim() === '') return;
    let answer: Answer;
    try {
      answer = JSON.parse(line) as Answer;
    } catch {
      console.warn(`testhost wrote a line that is not JSON: ${line}`);
      return;
    }
    if (typeof answer.id !== 'number' || !this.pending.has(answer.id)) {
      const raw = this.rawLines.shift();
      if (raw) raw.resolve(answer);
      else console.warn(`testhost answered no pending call: ${line}`);
      return;
    }
    const call = this.pending.get(answer.id)!;
    this.pending.delete(answer.id);
    if (answer.ok) call.resolve(answer.value ?? null);
    else call.reject(answer.error ?? 'testhost answered without an error text');
  }

  private failAll(): void {
    for (const call of [...this.pending.values(), ...this.rawLines]) call.reject(this.exited ?? 'testhost ended');
    this.pending.clear();
    this.rawLines.length = 0;
  }
}

// Makes invoke() go to a fresh test host; the returned function puts the
// previous transport back and ends the host.
export function useTesthost(options?: TesthostOptions): () => Promise<void> {
  const host = new Testhost(options);
  const restore = setTransport(host);
  return async () => {
    restore();
    await host.close();
  };
}
