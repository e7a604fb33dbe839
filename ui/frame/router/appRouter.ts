// The main window's one router: hash history, no preloading.
import { createHashHistory } from '@tanstack/react-router';

import { AppRoot } from '../AppRoot';
import { setNavigationRouter } from './navigation';
import { createAppRouter } from './routeTree';

export const appRouter = createAppRouter(createHashHistory(), AppRoot);
setNavigationRouter(appRouter);
