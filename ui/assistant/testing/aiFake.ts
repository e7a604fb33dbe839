// Test fixture: the loopback fake of the AI back ends (tests/servers/ai-fake)
// as a child process, and the environment that makes the test host send the
// outside services' requests to it. A fake that does not start fails the
// test file; nothing is skipped. Node only.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { fileURLToPath, URL as NodeURL } from 'node:url';
import { createInterface } from 'node:readline';

// Node's own URL: a DOM test environment replaces the global one.
const SERVER = fileURLToPath(new NodeURL('../../../tests/servers/ai-fake/server.mjs', import.meta.url));
const START_LIMIT_MS = 10_000;

export type FakeRoute = 'claude' | 'openai' | 'copilot' | 'gemini' | 'ollama';

export interface RecordedRequest {
  route: FakeRoute;
  method: string;
  path: string;
  headers: Record<string, string | string[] | undefined>;
  body: Record<string, unknown> | null;
  rawBody: string;
}

export interface ScriptedReply {
  status?: number;
  body?: unknown;
  delayMs?: number;
}

export interface AiFake {
  port: number;
  // The root of the fake: the local model server's address in the tests.
  root: string;
  // For the test host's ORVALIX_TEST_HTTP_ORIGINS.
  origins: Record<string, string>;
  requests(): Promise<RecordedRequest[]>;
  script(route: FakeRoute, reply: ScriptedReply): Promise<void>;
  reset(): Promise<void>;
  stop(): Promise<void>;
}

// The services' own error shapes, as they document them.
export const errorBodies = {
  claude: (type: string, message: string) => ({ type: 'error', error: { type, message } }),
  openai: (message: string, type: string, code: string | null) => ({ error: { message, type, code } }),
  gemini: (code: number, message: string, status: string, reason?: string) => ({
    error: {
      code,
      message,
      status,
      ...(reason
        ? { details: [{ '@type': 'type.googleapis.com/google.rpc.ErrorInfo', reason, domain: 'googleapis.com' }] }
        : {}),
    },
  }),
};

export async function startAiFake(): Promise<AiFake> {
  const child: ChildProcessWithoutNullStreams = spawn(process.execPath, [SERVER], { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (t: string) => (stderr += t));
  const port = await new Promise<number>((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`the AI fake did not start within ${START_LIMIT_MS} ms: ${stderr}`));
    }, START_LIMIT_MS);
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => {
      clearTimeout(timer);
      try {
        resolve((JSON.parse(line) as { port: number }).port);
      } catch {
        reject(new Error(`the AI fake wrote ${line} instead of its port`));
      }
    });
    child.once('error', (e) => {
      clearTimeout(timer);
      reject(new Error(`the AI fake could not run: ${e.message}`));
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the AI fake ended (code ${code}) before it listened: ${stderr}`));
    });
  });
  const root = `http://127.0.0.1:${port}`;
  const control = async (path: string, body?: unknown): Promise<unknown> => {
    const res = await fetch(`${root}/__fake/${path}`, {
      method: body === undefined ? 'GET' : 'POST',
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!res.ok) throw new Error(`AI fake control ${path} answered ${res.status}`);
    return res.json();
  };
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  return {
    port,
    root,
    origins: {
      'https://api.anthropic.com': `${root}/claude`,
      'https://api.openai.com': `${root}/openai`,
      'https://models.github.ai': `${root}/copilot`,
      'https://generativelanguage.googleapis.com': `${root}/gemini`,
    },
    requests: async () => (await control('requests')) as RecordedRequest[],
    script: async (route, reply) => {
      await control('script', { route, ...reply });
    },
    reset: async () => {
      await control('reset', {});
    },
    stop: async () => {
      if (child.exitCode === null) child.kill('SIGTERM');
      await exited;
    },
  };
}
