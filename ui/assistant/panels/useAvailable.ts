// Whether the assistant can be offered, asked once per mount (and only when
// `when` first holds): null until known.
import { useEffect, useRef, useState } from 'react';
import { isAiAvailable } from '../providers';

export function useAiAvailable(when = true): boolean | null {
  const [available, setAvailable] = useState<boolean | null>(null);
  const asked = useRef(false);
  useEffect(() => {
    if (!when || asked.current) return;
    asked.current = true;
    let live = true;
    void isAiAvailable().then((v) => live && setAvailable(v));
    return () => {
      live = false;
    };
  }, [when]);
  return available;
}
