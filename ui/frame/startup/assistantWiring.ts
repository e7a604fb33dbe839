// Installs the assistant's panels into the thread view and the composer.
import { installComposerHooks } from '../../composer/composerHooks';
import { ComposerAiAssistPanel } from '../../assistant/panels/AiAssistPanel';
import { QuickRepliesPanel } from '../../assistant/panels/QuickRepliesPanel';
import { ThreadSummaryPanel } from '../../assistant/panels/ThreadSummaryPanel';
import { installViewHooks } from '../../views/hooks';

installViewHooks({ ThreadSummaryPanel, QuickRepliesPanel });
installComposerHooks({ AiAssistPanel: ComposerAiAssistPanel });
