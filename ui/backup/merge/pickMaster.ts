// Where the master archive goes: the save dialog, opened at the backup folder
// with the chosen file name. Null when the user cancels.
import { save } from '../../shell/dialog';
import { getBackupDir, joinPath } from '../engine/folder';

export async function pickMasterPath(fileName: string): Promise<string | null> {
  const picked = await save({
    defaultPath: joinPath(await getBackupDir(), fileName),
    filters: [{ name: 'Dovrell Master Archive (*.dovrell)', extensions: ['dovrell'] }],
  });
  return typeof picked === 'string' && picked !== '' ? picked : null;
}
