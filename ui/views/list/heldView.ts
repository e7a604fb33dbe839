// While a new view's first page is on its way, the list goes on showing the
// view it shows (its title, rows or empty state) for a moment: a page that
// comes back quickly then replaces it in one paint, instead of a skeleton
// drawn, painted and painted over a few milliseconds later, and the page's
// answer does not wait behind that paint. A slower page shows the new view's
// title and skeleton after VIEW_HOLD_MS.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';

export const VIEW_HOLD_MS = 150;

// `live` is what the route asks for, `key` the source of its page (null when
// there is nothing to load), `settled` whether that page is in.
export function useHeldView<T>(live: T, key: object | null, settled: boolean): T {
  const shown = useRef<T | null>(null);
  const [late, setLate] = useState<object | null>(null);
  const waiting = !settled && key !== null;
  useEffect(() => {
    if (!waiting) return;
    const timer = setTimeout(() => setLate(key), VIEW_HOLD_MS);
    return () => clearTimeout(timer);
  }, [waiting, key]);
  const hold = waiting && late !== key && shown.current !== null;
  const view = hold ? (shown.current as T) : live;
  useLayoutEffect(() => {
    if (!hold) shown.current = live;
  });
  return view;
}
