// What Python's email package (policy.default) reads from a message.
import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

// From the text of the module's address: under jsdom `URL` is the page's.
const SCRIPT = join(dirname(fileURLToPath(import.meta.url)), 'read_message.py');

export interface PythonReading {
  from: string | null;
  to: string | null;
  cc: string | null;
  bcc: string | null;
  subject: string | null;
  messageId: string | null;
  inReplyTo: string | null;
  references: string | null;
  defects: string[];
  tree: unknown;
  text: string | null;
  html: string | null;
  attachments: { filename: string | null; type: string; content: string }[];
  inline: { cid: string; type: string; content: string }[];
  headerNames: string[];
}

export function readWithPython(messageBytes: Uint8Array): PythonReading {
  const run = spawnSync('/usr/bin/python3', [SCRIPT], { input: messageBytes, maxBuffer: 64 * 1024 * 1024 });
  if (run.status !== 0) throw new Error(`python3 could not read the message (${run.status}): ${run.stderr.toString()}`);
  return JSON.parse(run.stdout.toString()) as PythonReading;
}

export function transferBytes(raw: string): Uint8Array {
  return Uint8Array.from(Buffer.from(raw, 'base64url'));
}
