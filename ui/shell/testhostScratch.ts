// Vitest global setup: one throw-away folder for the whole run, under which
// test hosts started without folders of their own keep their data, removed
// when the run ends (worker processes are ended without an exit event).
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export default function setup(): () => void {
  const dir = mkdtempSync(join(tmpdir(), 'orvalix-testhost-'));
  process.env.ORVALIX_TESTHOST_SCRATCH = dir;
  return () => rmSync(dir, { recursive: true, force: true });
}
