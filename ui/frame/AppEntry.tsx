// The one root of the page: a pop-out window or the routed application.
import { RouterProvider } from '@tanstack/react-router';
import { lazy, Suspense } from 'react';

import { chooseEntryRoot } from './entryChoice';

const entry = chooseEntryRoot(window.location.search);

// Each root loads only what it needs: pop-out windows never pull in the
// router and the application root.
const Routed = lazy(async () => {
  const { appRouter } = await import('./router/appRouter');
  return { default: () => <RouterProvider router={appRouter} /> };
});
const Thread = lazy(async () => ({ default: (await import('./popout/ThreadWindow')).ThreadWindow }));
const Composer = lazy(async () => ({ default: (await import('./popout/ComposerWindow')).ComposerWindow }));

export function AppEntry() {
  const Root = entry === 'thread' ? Thread : entry === 'composer' ? Composer : Routed;
  return (
    <Suspense fallback={null}>
      <Root />
    </Suspense>
  );
}
