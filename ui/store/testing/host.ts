// Test fixture: one test host per test file, with a data folder of its own,
// and a fresh database file per test.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll } from 'vitest';
import { setTransport } from '../../shell/invoke';
import { Testhost } from '../../shell/testhost';
import { createDbAccess, type DbAccess } from '../db';
import { applyMigrations, type MigrationLog } from '../migrate';
import { MIGRATIONS, type Migration } from '../migrations';
import { openBridgeConnection } from '../bridge';
import type { OpenConnection } from '../types';
import { rawConnection } from './rawConnection';

export interface HostFixture {
  dataHome: string;
  host: () => Testhost;
  // A second page on the same data folder.
  otherWindow(label: string): Promise<Testhost>;
}

let counter = 0;

export function useStoreHost(): HostFixture {
  const dataHome = mkdtempSync(join(tmpdir(), 'orvalix-store-'));
  let host: Testhost | null = null;
  let restore: (() => void) | null = null;
  const others: Testhost[] = [];
  const env = { ...process.env, XDG_DATA_HOME: dataHome };
  beforeAll(() => {
    host = new Testhost({ env });
    restore = setTransport(host);
  });
  afterAll(async () => {
    restore?.();
    await Promise.all([host?.close(), ...others.map((o) => o.close())]);
    rmSync(dataHome, { recursive: true, force: true });
  });
  return {
    dataHome,
    host: () => host!,
    async otherWindow(label) {
      const other = new Testhost({ env, label });
      others.push(other);
      return other;
    },
  };
}

// Opens through the page binding, whose calls go to the fixture's test host.
export const openConnection: OpenConnection = openBridgeConnection;

export function freshDbName(): string {
  counter += 1;
  return `sqlite:store-test-${process.pid}-${counter}.db`;
}

export function freshAccess(open: OpenConnection = openConnection): DbAccess {
  return createDbAccess(open, freshDbName());
}

export const quietLog: MigrationLog = { info: () => {}, warn: () => {} };

export interface RecordingLog extends MigrationLog {
  lines: string[];
}

export function recordingLog(): RecordingLog {
  const lines: string[] = [];
  return { lines, info: (t) => lines.push(t), warn: (t) => lines.push(`warn: ${t}`) };
}

// A database brought up to `version` (all of them by default).
export async function migratedAccess(version = MIGRATIONS.length, log: MigrationLog = quietLog): Promise<DbAccess> {
  const access = freshAccess();
  await applyMigrations(access, upTo(version), log, { repair: version === MIGRATIONS.length });
  return access;
}

export function upTo(version: number): Migration[] {
  return MIGRATIONS.filter((m) => m.version <= version);
}

export { rawConnection };
