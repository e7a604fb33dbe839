// The CalDAV form loads with the accounts section that shows it, not with the
// settings page: most accounts never need it.
import { lazy } from 'react';

export const LazyCalDavSettings = lazy(async () => ({ default: (await import('./CalDavSettings')).CalDavSettings }));
