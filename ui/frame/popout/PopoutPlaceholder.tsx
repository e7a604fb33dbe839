// Stands in for the pop-out thread and composer windows until their own
// modules replace it; it only takes the splash away.
import { useEffect } from 'react';

import { dismissSplash } from '../splash';

export function PopoutPlaceholder({ kind }: { kind: 'thread' | 'composer' }) {
  useEffect(() => dismissSplash(), []);
  return <div id="app-ready" data-popout={kind} className="h-full bg-bg-primary" />;
}

export function ThreadWindow() {
  return <PopoutPlaceholder kind="thread" />;
}

export function ComposerWindow() {
  return <PopoutPlaceholder kind="composer" />;
}
