// @vitest-environment jsdom
// The bucket browser's listing ends with its dialog: closing it cancels the
// listing under way, whose late failure then shows nowhere.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import type { BackupDestination } from '../backupService';
import { resetBackupStore, useBackupStore } from './backupStore';
import { CloudBackupBrowser } from './CloudBackupBrowser';

afterEach(() => {
  cleanup();
  resetBackupStore();
});

const destination = { id: 'd1', name: 'Dest', bucketName: 'b', region: 'us-east-1', prefix: 'EmailBackups' } as BackupDestination;

it('cancels the listing under way when a new one starts and when the dialog closes', async () => {
  const signals: AbortSignal[] = [];
  useBackupStore.setState({
    loadRemoteArchives: (_id: string, signal?: AbortSignal) =>
      new Promise<void>((_, reject) => {
        signals.push(signal!);
        signal?.addEventListener('abort', () => reject(new Error('Request cancelled')));
      }),
  });
  let open = true;
  const { rerender } = render(<CloudBackupBrowser destination={destination} onClose={() => (open = false)} />);
  expect(signals).toHaveLength(1);
  fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
  expect(signals.map((s) => s.aborted)).toEqual([true, false]);
  fireEvent.click(screen.getAllByRole('button', { name: 'Close' }).at(-1)!);
  expect(open).toBe(false);
  rerender(<></>);
  expect(signals.map((s) => s.aborted)).toEqual([true, true]);
  await Promise.resolve();
  expect(screen.queryByRole('alert')).toBeNull();
});
