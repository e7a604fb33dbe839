// The native updater: asks the configured endpoints for a newer release and
// keeps a package only when its minisign signature verifies with the key the
// program was built with. Installing puts the verified package into the data
// folder's "updates" folder and answers its path; nothing is run.
import { invoke } from './invoke';

export interface CheckOptions {
  headers?: Record<string, string> | [string, string][];
  // Milliseconds for the whole check.
  timeout?: number;
  // The platform key of the release document, "linux-x86_64" by default.
  target?: string;
}

interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: Record<string, unknown>;
}

export class Update {
  readonly rid: number;
  readonly currentVersion: string;
  readonly version: string;
  readonly date: string | null;
  readonly body: string | null;
  readonly rawJson: Record<string, unknown>;

  constructor(metadata: UpdateMetadata) {
    this.rid = metadata.rid;
    this.currentVersion = metadata.currentVersion;
    this.version = metadata.version;
    this.date = metadata.date;
    this.body = metadata.body;
    this.rawJson = metadata.rawJson;
  }

  // Fetches the package and checks its signature; rejects when it does not verify.
  download(): Promise<void> {
    return invoke<null>('updater:download', { rid: this.rid }).then(() => undefined);
  }

  // After download(): the path the verified package was written to.
  install(): Promise<string> {
    return invoke<string>('updater:install', { rid: this.rid });
  }

  downloadAndInstall(): Promise<string> {
    return invoke<string>('updater:download_and_install', { rid: this.rid });
  }

  // Lets the native side forget this update.
  close(): Promise<void> {
    return invoke<null>('resources:close', { rid: this.rid }).then(() => undefined);
  }
}

// Null when no release newer than this program is offered. Rejects with
// "Updater does not have any endpoints set." when none are configured.
export async function check(options: CheckOptions = {}): Promise<Update | null> {
  const args: Record<string, unknown> = {};
  if (options.headers) args.headers = Array.isArray(options.headers) ? options.headers : Object.entries(options.headers);
  if (options.timeout !== undefined) args.timeout = options.timeout;
  if (options.target !== undefined) args.target = options.target;
  const metadata = await invoke<UpdateMetadata | null>('updater:check', args);
  return metadata ? new Update(metadata) : null;
}
