// Installs the restore wizard, the merge dialog and the purge dialog into the
// backup dashboard's registry; each opening there is an open dialog here.
import { installDashboardDialog, type MergeDialogProps, type PurgeDialogProps, type RestoreDialogProps } from './dashboardHooks';
import { ArchiveMergeDialog } from './merge/ArchiveMergeDialog';
import { PurgeAssistantDialog } from './purge/PurgeAssistantDialog';
import { RestoreWizard } from './restore/RestoreWizard';

function RestoreOpening({ archivePath, accountId, onClose, onCompleted }: RestoreDialogProps) {
  return <RestoreWizard isOpen onClose={onClose} archiveFilePath={archivePath} defaultAccountId={accountId} onCompleted={() => onCompleted()} />;
}

function MergeOpening({ onClose, onCompleted }: MergeDialogProps) {
  return <ArchiveMergeDialog isOpen onClose={onClose} onMerged={() => onCompleted()} />;
}

function PurgeOpening({ accountId, onClose, onCompleted }: PurgeDialogProps) {
  return <PurgeAssistantDialog isOpen onClose={onClose} accountId={accountId} onPurgeCompleted={() => onCompleted()} />;
}

export function installBackupDialogs(): () => void {
  const removals = [
    installDashboardDialog('restore', RestoreOpening),
    installDashboardDialog('merge', MergeOpening),
    installDashboardDialog('purge', PurgeOpening),
  ];
  return () => removals.forEach((remove) => remove());
}
