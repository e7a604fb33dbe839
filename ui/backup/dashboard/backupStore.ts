// The backup dashboard's state: jobs, the running backup's progress, the
// schedule, the object-storage destinations and what was listed in them.
// Built like the other UI stores; imports no React.
import { create } from 'zustand';
import {
  deleteBackupDestination,
  getBackupDestinations,
  getBackupJobs,
  getLatestSnapshot,
  insertBackupDestination,
  updateBackupDestination,
  type BackupDestination,
  type BackupDestinationUpdate,
  type BackupJob,
  type BackupSnapshot,
  type NewBackupDestination,
} from '../backupService';
import { cancelBackupJob, executeAccountBackup, executeIncrementalBackup, type BackupOptions, type BackupProgress } from '../engine';
import * as storage from '../objectStorage';
import type { RemoteArchive } from '../objectStorage';
import { getBackupSchedule, setBackupSchedule, type BackupSchedule } from '../scheduler';

export interface BackupState {
  jobs: BackupJob[];
  activeJobId: string | null;
  currentProgress: BackupProgress | null;
  latestSnapshot: BackupSnapshot | null;
  scheduleConfig: BackupSchedule | null;
  destinations: BackupDestination[];
  remoteArchives: Record<string, RemoteArchive[]>;
  isCloudUploading: boolean;
  cloudUploadProgress: number;
  isLoading: boolean;
  error: string | null;

  loadJobs(accountId?: string): Promise<void>;
  loadLatestSnapshot(accountId: string): Promise<void>;
  loadScheduleConfig(): Promise<void>;
  updateScheduleConfig(fields: Partial<BackupSchedule>): Promise<void>;
  startBackup(options: BackupOptions): Promise<void>;
  cancelBackup(jobId: string): void;
  clearError(): void;
  loadDestinations(): Promise<void>;
  saveDestination(destination: NewBackupDestination): Promise<void>;
  updateDestination(id: string, fields: BackupDestinationUpdate): Promise<void>;
  deleteDestination(id: string): Promise<void>;
  testDestination(destination: storage.StorageDestination): Promise<{ success: boolean; message: string }>;
  uploadSnapshotToCloud(archivePath: string, destinationId: string): Promise<void>;
  // `signal` cancels the listing (its dialog closed).
  loadRemoteArchives(destinationId: string, signal?: AbortSignal): Promise<void>;
  downloadRemoteArchive(destinationId: string, key: string): Promise<string>;
  deleteRemoteArchive(destinationId: string, key: string): Promise<void>;
}

export const textOf = (e: unknown): string => (e instanceof Error ? e.message : String(e));

const initial = {
  jobs: [],
  activeJobId: null,
  currentProgress: null,
  latestSnapshot: null,
  scheduleConfig: null,
  destinations: [],
  remoteArchives: {},
  isCloudUploading: false,
  cloudUploadProgress: 0,
  isLoading: false,
  error: null,
} satisfies Partial<BackupState>;

export const useBackupStore = create<BackupState>()((set, get) => {
  const destination = (id: string, missing: string): BackupDestination => {
    const found = get().destinations.find((d) => d.id === id);
    if (!found) throw new Error(missing);
    return found;
  };
  // Runs are numbered; `activeRun` is the one the page shows, if any.
  let runs = 0;
  let activeRun: number | null = null;
  let cancelledRun: number | null = null;
  const reloadAfterBackup = async (accountId: string) => {
    await Promise.all([get().loadJobs(accountId), get().loadLatestSnapshot(accountId)]);
  };

  return {
    ...initial,

    async loadJobs(accountId) {
      try {
        set({ jobs: await getBackupJobs(accountId, 20) });
      } catch (e) {
        console.error('Failed to load backup jobs:', e);
      }
    },

    async loadLatestSnapshot(accountId) {
      try {
        set({ latestSnapshot: await getLatestSnapshot(accountId) });
      } catch (e) {
        console.error('Failed to load latest snapshot:', e);
      }
    },

    async loadScheduleConfig() {
      try {
        set({ scheduleConfig: await getBackupSchedule() });
      } catch (e) {
        console.error('Failed to load schedule config:', e);
      }
    },

    async updateScheduleConfig(fields) {
      try {
        await setBackupSchedule(fields);
        set({ scheduleConfig: await getBackupSchedule() });
      } catch (e) {
        console.error('Failed to save schedule config:', e);
      }
    },

    async startBackup(options) {
      const run = ++runs;
      activeRun = run;
      set({ isLoading: true, error: null, currentProgress: null, activeJobId: null });
      // A cancelled run may still be stopping when the next one starts: only
      // the run the page shows may touch the shown state.
      const own = () => activeRun === run;
      const withHooks = {
        ...options,
        onProgress: (p: BackupProgress) => {
          if (own()) set({ currentProgress: p });
          options.onProgress?.(p);
        },
        onJobStarted: (jobId: string) => {
          if (own()) set({ activeJobId: jobId });
          options.onJobStarted?.(jobId);
        },
      };
      try {
        if (options.backupType === 'incremental') await executeIncrementalBackup(withHooks);
        else await executeAccountBackup(withHooks);
        await reloadAfterBackup(options.accountId);
        if (own()) {
          activeRun = null;
          set({ isLoading: false, activeJobId: null, currentProgress: null });
        }
      } catch (e) {
        if (own()) {
          activeRun = null;
          set({ error: textOf(e), isLoading: false, activeJobId: null, currentProgress: null });
        } else if (activeRun === null && cancelledRun === run) {
          // The run the user cancelled, with nothing started since: its
          // end is what the banner tells.
          set({ error: textOf(e) });
        }
        await reloadAfterBackup(options.accountId);
      }
    },

    cancelBackup(jobId) {
      cancelBackupJob(jobId);
      cancelledRun = activeRun;
      activeRun = null;
      set({ isLoading: false, activeJobId: null, currentProgress: null });
    },

    clearError() {
      set({ error: null });
    },

    async loadDestinations() {
      try {
        set({ destinations: await getBackupDestinations() });
      } catch (e) {
        console.error('Failed to load backup destinations:', e);
      }
    },

    async saveDestination(d) {
      try {
        await insertBackupDestination(d);
        await get().loadDestinations();
      } catch (e) {
        console.error('Failed to save backup destination:', e);
        throw e;
      }
    },

    async updateDestination(id, fields) {
      try {
        await updateBackupDestination(id, fields);
        await get().loadDestinations();
      } catch (e) {
        console.error('Failed to update backup destination:', e);
        throw e;
      }
    },

    async deleteDestination(id) {
      try {
        await deleteBackupDestination(id);
        await get().loadDestinations();
      } catch (e) {
        console.error('Failed to delete backup destination:', e);
        throw e;
      }
    },

    testDestination(d) {
      return storage.testConnection(d);
    },

    async uploadSnapshotToCloud(archivePath, destinationId) {
      const d = destination(destinationId, 'Storage destination not found');
      set({ isCloudUploading: true, cloudUploadProgress: 0, error: null });
      try {
        await storage.uploadArchive(d, archivePath, undefined, (_sent, _total, percent) =>
          set({ cloudUploadProgress: percent }),
        );
        set({ isCloudUploading: false, cloudUploadProgress: 100 });
      } catch (e) {
        set({ isCloudUploading: false, error: textOf(e) });
        throw e;
      }
      // The upload stands; a listing that fails afterwards is only logged.
      await get().loadRemoteArchives(destinationId).catch(() => undefined);
    },

    async loadRemoteArchives(destinationId, signal) {
      const d = get().destinations.find((x) => x.id === destinationId);
      try {
        if (!d) throw new Error('Destination not found');
        const archives = await storage.listRemoteArchives(d, signal);
        set({ remoteArchives: { ...get().remoteArchives, [destinationId]: archives } });
      } catch (e) {
        console.error(`Failed to list remote archives for ${d?.name ?? destinationId}:`, e);
        throw e;
      }
    },

    async downloadRemoteArchive(destinationId, key) {
      const d = destination(destinationId, 'Destination not found');
      try {
        return (await storage.downloadArchive(d, key)).localFilePath;
      } catch (e) {
        console.error('Failed to download remote archive:', e);
        throw e;
      }
    },

    async deleteRemoteArchive(destinationId, key) {
      const d = destination(destinationId, 'Destination not found');
      try {
        const deleted = await storage.deleteRemoteArchive(d, key);
        if (!deleted) throw new Error(`Failed to delete ${key} from cloud storage`);
        await get().loadRemoteArchives(destinationId);
      } catch (e) {
        console.error('Failed to delete remote archive:', e);
        throw e;
      }
    },
  };
});

// Back to the state of a fresh page, for tests.
export function resetBackupStore(): void {
  useBackupStore.setState(initial);
}
