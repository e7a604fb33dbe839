// The page of "/attachments": the attachment library, given the frame's
// navigation and empty state.
import { Paperclip } from 'lucide-react';

import { AttachmentLibrary as Library } from '../../backup/attachments/AttachmentLibrary';
import { EmptyState } from '../kit/EmptyState';
import { navigateTo } from '../router/navigation';

export function AttachmentLibrary() {
  return (
    <Library
      onJumpToThread={(threadId) => void navigateTo('all', { threadId })}
      renderEmpty={(title, subtitle) => <EmptyState icon={Paperclip} title={title} subtitle={subtitle} />}
    />
  );
}
