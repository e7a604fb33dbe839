// Test fixture: a test host with a throw-away home of its own, its data,
// documents, downloads, cache and state folders inside it, and the page
// calls of the test file sent to it until close(). Node only.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTransport } from '../invoke';
import { Testhost } from '../testhost';

export interface HomeHostOptions {
  // More folders to create, relative to the home.
  folders?: string[];
  keepOutput?: boolean;
}

export interface HomeHost {
  home: string;
  // The application's own data folder, created before the host starts.
  data: string;
  documents: string;
  downloads: string;
  host: Testhost;
  // Sends page calls back where they went before, ends the host and removes the home.
  close(): Promise<void>;
}

export function startHomeHost(prefix: string, options: HomeHostOptions = {}): HomeHost {
  const home = mkdtempSync(join(tmpdir(), prefix));
  const data = join(home, 'data', 'com.orvalix.orvalix');
  const documents = join(home, 'Documents');
  const downloads = join(home, 'Downloads');
  for (const d of [data, documents, downloads, ...(options.folders ?? []).map((f) => join(home, f))]) {
    mkdirSync(d, { recursive: true });
  }
  const host = new Testhost({
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_DOCUMENTS_DIR: documents,
      XDG_DOWNLOAD_DIR: downloads,
      XDG_CACHE_HOME: join(home, 'cache'),
      XDG_STATE_HOME: join(home, 'state'),
    },
    keepOutput: options.keepOutput,
  });
  const restore = setTransport(host);
  return {
    home,
    data,
    documents,
    downloads,
    host,
    async close() {
      restore();
      try {
        await host.close();
      } finally {
        rmSync(home, { recursive: true, force: true });
      }
    },
  };
}
