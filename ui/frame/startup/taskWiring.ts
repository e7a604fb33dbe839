// Hands the thread view the task panel and the dialog that proposes a task
// for the open conversation.
import { installViewHooks } from '../../views/hooks';
import { ExtractTaskDialog } from '../tasks/ExtractTaskDialog';
import { ThreadTaskPanel } from '../tasks/ThreadTaskPanel';

export function wireTaskViews(): void {
  installViewHooks({ ThreadTaskPanel, ExtractTaskDialog });
}
