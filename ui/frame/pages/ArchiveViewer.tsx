// The page of "/archives": the archive viewer, given the frame's composer.
import { ArchiveViewer as Viewer } from '../../backup/viewer/ArchiveViewer';
import { useComposerStore } from '../stores/composerStore';

export function ArchiveViewer() {
  return <Viewer openComposer={(request) => useComposerStore.getState().openComposer(request)} />;
}
