import { useEffect, useRef, type RefObject } from 'react';

// Calls the handler on every mouse press in the document outside the element.
export function useClickOutside(ref: RefObject<HTMLElement | null>, handler: () => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      const element = ref.current;
      if (element && e.target instanceof Node && !element.contains(e.target)) latest.current();
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [ref]);
}
