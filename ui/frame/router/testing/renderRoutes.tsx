// Test fixture: the app's routes at one address in memory, with an empty
// root, rendered and made the router that navigation goes through. The
// routes are imported on the first call, after the test's own set-up.
import { render } from '@testing-library/react';
import { createMemoryHistory, Outlet, RouterProvider } from '@tanstack/react-router';

export async function renderRoutesAt(at: string) {
  const { createAppRouter } = await import('../routeTree');
  const nav = await import('../navigation');
  const router = createAppRouter(createMemoryHistory({ initialEntries: [at] }), () => <Outlet />);
  nav.setNavigationRouter(router);
  await router.load();
  render(<RouterProvider router={router} />);
  return router;
}
