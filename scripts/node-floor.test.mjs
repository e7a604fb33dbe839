import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { lockFloor, rangeFloor, show } from './node-floor.mjs';

describe('the floor of an engines range', () => {
  it.each([
    ['>=18', '18.0.0'],
    ['>= 20', '20.0.0'],
    ['>= 14.16', '14.16.0'],
    ['>=v12.22.7', '12.22.7'],
    ['^20.19.0 || >=22.12.0', '20.19.0'],
    ['^20.19.0 || ^22.13.0 || >=23.5.0', '20.19.0'],
    ['^18.0.0 || >=20.0.0', '18.0.0'],
    ['^10 || ^12 || ^13.7 || ^14 || >=15.0.1', '10.0.0'],
    // the lowest alternative wins wherever it is written
    ['>=22 || ^20.3', '20.3.0'],
    ['>=14.17 <15 || >=16', '14.17.0'],
    ['<16', '0.0.0'],
    ['*', '0.0.0'],
    ['20.x', '20.0.0'],
    ['~18.17', '18.17.0'],
    ['18.0.0 - 20', '18.0.0'],
    ['>20', '21.0.0'],
    ['>20.1', '20.2.0'],
    ['>20.1.4', '20.1.5'],
  ])('%s admits %s and up', (range, floor) => {
    expect(show(rangeFloor(range))).toBe(floor);
  });
});

describe('the floor of a lock file', () => {
  it('is the highest floor of any package, with the package that sets it', () => {
    const lock = {
      name: 'app',
      packages: {
        '': { name: 'app', engines: { node: '>=16' } },
        'node_modules/a': { engines: { node: '>=18' } },
        'node_modules/b': { engines: { node: '^20.19.0 || >=22.12.0' } },
        'node_modules/c': { engines: { npm: '>=9' } },
        'node_modules/d': {},
        // an old lock file's list form of engines says nothing of node
        'node_modules/e': { engines: ['node >= 30'] },
        // a test peer that declares more than it needs
        'node_modules/@20minutes/s3rver': { engines: { node: '>=24' } },
      },
    };
    expect(lockFloor(lock)).toEqual({ floor: [20, 19, 0], from: 'node_modules/b' });
  });

  it('is 0.0.0 when no package names one', () => {
    expect(lockFloor({ packages: { '': {} } }).floor).toEqual([0, 0, 0]);
  });
});

describe('--check', () => {
  const script = new URL('./node-floor.mjs', import.meta.url).pathname;
  const withLock = (range, run) => {
    const dir = mkdtempSync(join(tmpdir(), 'node-floor-'));
    try {
      const file = join(dir, 'package-lock.json');
      writeFileSync(file, JSON.stringify({ name: 'app', packages: { 'node_modules/vite': { engines: { node: range } } } }));
      return run(file);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  };

  it('passes a Node at or past the floor', () => {
    withLock(`>=${process.versions.node}`, (file) => {
      expect(() => execFileSync(process.execPath, [script, '--check', file], { stdio: 'pipe' })).not.toThrow();
    });
  });

  it('fails an older Node, naming the floor and the package that sets it', () => {
    withLock('>=999.1', (file) => {
      let error;
      try {
        execFileSync(process.execPath, [script, '--check', file], { stdio: 'pipe' });
      } catch (e) {
        error = e;
      }
      expect(error?.status).toBe(1);
      expect(String(error.stderr)).toContain(`Node.js ${process.versions.node} (${process.execPath}) is older than 999.1.0, which node_modules/vite needs`);
    });
  });
});
