// Opens the restore wizard on its own, above whatever page is shown: the
// way the archive viewer (and anything else outside the dashboard) starts a
// restore of one archive. The wizard goes when it closes.
import { createRoot } from 'react-dom/client';
import { RestoreWizard } from './RestoreWizard';

export function openRestoreWizard(archiveFilePath: string | null, defaultAccountId?: string | null): () => void {
  const holder = document.createElement('div');
  document.body.appendChild(holder);
  const root = createRoot(holder);
  let closed = false;
  const close = () => {
    if (closed) return;
    closed = true;
    root.unmount();
    holder.remove();
  };
  root.render(<RestoreWizard isOpen onClose={close} archiveFilePath={archiveFilePath} defaultAccountId={defaultAccountId} />);
  return close;
}
