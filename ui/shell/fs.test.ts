import { mkdirSync, mkdtempSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  copyFile,
  exists,
  mkdir,
  readDir,
  readFile,
  readTextFile,
  remove,
  rename,
  stat,
  writeFile,
  writeTextFile,
} from './fs';
import { setTransport } from './invoke';
import * as path from './path';
import { Testhost } from './testhost';

const mode = (p: string) => statSync(p).mode & 0o777;

describe('files and paths through the test host', () => {
  let home: string;
  let data: string;
  let documents: string;
  let downloads: string;
  let env: NodeJS.ProcessEnv;
  let host: Testhost;
  let restore: () => void;

  const startHost = () => {
    host = new Testhost({ env });
    restore = setTransport(host);
  };
  const stopHost = async () => {
    restore?.();
    await host?.close();
  };

  beforeAll(() => {
    home = mkdtempSync(join(tmpdir(), 'orvalix-fs-'));
    data = join(home, 'data', 'com.orvalix.orvalix');
    documents = join(home, 'Documents');
    downloads = join(home, 'Downloads');
    mkdirSync(documents);
    mkdirSync(downloads);
    mkdirSync(join(home, 'outside'));
    writeFileSync(join(home, 'outside', 'secret.txt'), 'secret');
    env = {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_DOCUMENTS_DIR: documents,
      XDG_DOWNLOAD_DIR: downloads,
      XDG_CACHE_HOME: join(home, 'cache'),
    };
    startHost();
  });
  afterAll(async () => {
    await stopHost();
    rmSync(home, { recursive: true, force: true });
  });

  describe('under the data folder', () => {
    it('writes and reads every byte value, by relative and by absolute path', async () => {
      const bytes = Uint8Array.from({ length: 256 }, (_, i) => i);
      await mkdir('attachment_cache', { recursive: true });
      await writeFile('attachment_cache/all.bin', bytes);
      await expect(readFile(join(data, 'attachment_cache', 'all.bin'))).resolves.toEqual(bytes);
      expect(mode(join(data, 'attachment_cache'))).toBe(0o700);
      expect(mode(join(data, 'attachment_cache', 'all.bin'))).toBe(0o600);
    });

    it('writes text, appends to it, and creates parents 0700', async () => {
      await mkdir('a/b/c', { recursive: true });
      await writeTextFile('a/b/c/note.txt', 'Grüße ');
      await writeTextFile('a/b/c/note.txt', '✓', { append: true });
      await expect(readTextFile('a/b/c/note.txt')).resolves.toBe('Grüße ✓');
      expect([mode(join(data, 'a')), mode(join(data, 'a/b'))]).toEqual([0o700, 0o700]);
    });

    it('creates a file exclusively once and refuses a second time, keeping the first content', async () => {
      await writeTextFile('tamsel.key', 'first', { createNew: true });
      await expect(writeTextFile('tamsel.key', 'second', { createNew: true })).rejects.toBe(
        'file already exists: tamsel.key',
      );
      await expect(readTextFile('tamsel.key')).resolves.toBe('first');
    });

    it('lists, inspects, renames, copies and removes', async () => {
      await mkdir('work');
      await writeTextFile('work/b.txt', 'bbb');
      await mkdir('work/a-folder');
      await expect(readDir('work')).resolves.toEqual([
        { name: 'a-folder', isDirectory: true, isFile: false, isSymlink: false },
        { name: 'b.txt', isDirectory: false, isFile: true, isSymlink: false },
      ]);
      await expect(stat('work/b.txt')).resolves.toMatchObject({ size: 3, isFile: true, isDirectory: false });
      await rename('work/b.txt', 'work/c.txt');
      await copyFile('work/c.txt', 'work/d.txt');
      await expect(copyFile('work/d.txt', 'work/./d.txt')).rejects.toMatch(/same file/);
      await expect(readTextFile('work/d.txt')).resolves.toBe('bbb');
      expect(mode(join(data, 'work', 'd.txt'))).toBe(0o600);
      await expect(remove('work')).rejects.toMatch(/^failed to remove work: /);
      await remove('work', { recursive: true });
      await expect(exists('work')).resolves.toBe(false);
    });

    it('reports a missing file with the path and the cause', async () => {
      await expect(exists('missing.bin')).resolves.toBe(false);
      await expect(readFile('missing.bin')).rejects.toBe(
        'failed to read file missing.bin: No such file or directory',
      );
      await expect(mkdir('no/parents')).rejects.toBe('failed to create folder no/parents: No such file or directory');
    });
  });

  describe('outside the scope', () => {
    it.each([
      { name: 'a file in the documents folder', target: () => join(documents, 'note.txt') },
      { name: 'a relative path climbing out', target: () => '../../outside/x.txt' },
      { name: 'a folder next to the backup folder', target: () => join(documents, 'TamselBackupsX', 'a.dovrell') },
      { name: 'a non-archive in the downloads folder', target: () => join(downloads, 'notes.txt') },
      { name: 'an archive in a subfolder of downloads', target: () => join(downloads, 'sub', 'a.dovrell') },
    ])('refuses $name with the path as given', async ({ target }) => {
      await expect(writeTextFile(target(), 'x')).rejects.toBe(`forbidden path: ${target()}`);
    });

    it('keeps the documents and downloads folders themselves closed', async () => {
      await expect(readDir(documents)).rejects.toBe(`forbidden path: ${documents}`);
      await expect(remove(downloads, { recursive: true })).rejects.toBe(`forbidden path: ${downloads}`);
    });

    it('refuses reads, existence checks and copies out of the scope', async () => {
      const secret = join(home, 'outside', 'secret.txt');
      await expect(readTextFile(secret)).rejects.toBe(`forbidden path: ${secret}`);
      await expect(exists(secret)).rejects.toBe(`forbidden path: ${secret}`);
      await expect(copyFile(secret, 'stolen.txt')).rejects.toBe(`forbidden path: ${secret}`);
    });

    it('does not follow a symbolic link out of the data folder', async () => {
      symlinkSync(join(home, 'outside'), join(data, 'escape'));
      await expect(readTextFile('escape/secret.txt')).rejects.toBe('forbidden path: escape/secret.txt');
    });
  });

  describe('the backup targets', () => {
    it.each([
      { name: 'the default backup folder', file: () => join(documents, 'TamselBackups', 'acc', 'full.dovrell') },
      { name: 'an incremental archive in documents', file: () => join(documents, 'tamsel_incremental_x.dovrell') },
      { name: 'a downloaded archive', file: () => join(downloads, 'backup.zip') },
    ])('admits $name', async ({ file }) => {
      if (file().includes('TamselBackups')) await mkdir(await path.dirname(file()), { recursive: true });
      await writeFile(file(), new Uint8Array([1, 2, 3]));
      await expect(readFile(file())).resolves.toEqual(new Uint8Array([1, 2, 3]));
    });
  });

  describe('a folder picked in a dialog', () => {
    it('opens its direct entries, keeps it after a restart, and nothing below it', async () => {
      const note = join(documents, 'picked.txt');
      await expect(writeTextFile(note, 'x')).rejects.toBe(`forbidden path: ${note}`);
      await host.call('testhost:allow_path', { path: documents, recursive: false });
      await writeTextFile(note, 'picked');

      await stopHost();
      startHost();
      await expect(readTextFile(note)).resolves.toBe('picked');
      const deeper = join(documents, 'sub', 'x.txt');
      await expect(writeTextFile(deeper, 'x')).rejects.toBe(`forbidden path: ${deeper}`);
      expect(mode(join(home, '.local', 'state', 'com.orvalix.orvalix', 'fs-scope.json'))).toBe(0o600);
    });

    it('opens everything below a folder picked recursively', async () => {
      const root = join(home, 'external');
      mkdirSync(root);
      await host.call('testhost:allow_path', { path: root, recursive: true });
      await mkdir(join(root, 'x', 'y'), { recursive: true });
      await writeTextFile(join(root, 'x', 'y', 'z.txt'), 'deep');
      await expect(readTextFile(join(root, 'x', 'y', 'z.txt'))).resolves.toBe('deep');
    });
  });

  describe('paths', () => {
    it('resolves the program’s folders', async () => {
      await expect(path.appDataDir()).resolves.toBe(data);
      await expect(path.appConfigDir()).resolves.toBe(data);
      await expect(path.appLogDir()).resolves.toBe(join(data, 'logs'));
      await expect(path.appCacheDir()).resolves.toBe(join(home, 'cache', 'com.orvalix.orvalix'));
      await expect(path.documentDir()).resolves.toBe(documents);
      await expect(path.downloadDir()).resolves.toBe(downloads);
      await expect(path.homeDir()).resolves.toBe(home);
      await expect(path.resolveDirectory('AppData', 'attachment_cache/x')).resolves.toBe(
        join(data, 'attachment_cache', 'x'),
      );
    });

    it('joins, resolves from the data folder and splits', async () => {
      await expect(path.join(documents, 'TamselBackups', '..', 'a.dovrell')).resolves.toBe(
        join(documents, 'a.dovrell'),
      );
      await expect(path.resolve('attachment_cache', 'f')).resolves.toBe(join(data, 'attachment_cache', 'f'));
      await expect(path.basename('/x/archive.dovrell', '.dovrell')).resolves.toBe('archive');
      await expect(path.extname('/x/a.tar.gz')).resolves.toBe('.gz');
      await expect(path.isAbsolute('x/y')).resolves.toBe(false);
    });
  });
});
