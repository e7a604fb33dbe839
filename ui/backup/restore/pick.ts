// The archive a restore starts from when none was handed to the wizard.
import { open } from '../../shell/dialog';
import { ARCHIVE_FILE_FILTER } from '../catalogue';

export async function pickArchiveFile(): Promise<string | null> {
  const picked = await open({ multiple: false, directory: false, filters: [ARCHIVE_FILE_FILTER] });
  const path = Array.isArray(picked) ? picked[0] : picked;
  return typeof path === 'string' && path !== '' ? path : null;
}
