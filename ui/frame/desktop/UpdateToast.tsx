// Offers an update the checker found.
import { useEffect, useState } from 'react';

import { Button } from '../kit/Button';
import { getAvailableUpdate, installUpdate, setUpdateCallback } from './updateChecker';

export const TOAST_TRANSITION_MS = 200;

export function UpdateToast() {
  const [version, setVersion] = useState<string | null>(() => getAvailableUpdate()?.version ?? null);
  const [visible, setVisible] = useState(version !== null);
  const [installing, setInstalling] = useState(false);

  useEffect(() => {
    const onFound = ({ version }: { version: string }) => {
      setVersion(version);
      setVisible(true);
    };
    setUpdateCallback(onFound);
    return () => setUpdateCallback(null);
  }, []);

  if (version === null) return null;

  const install = async () => {
    setInstalling(true);
    try {
      await installUpdate();
    } catch (error) {
      console.error('Update install failed:', error);
      setInstalling(false);
    }
  };

  return (
    <div
      role="status"
      data-testid="update-toast"
      aria-hidden={!visible}
      className={`fixed bottom-4 right-4 z-50 flex items-center gap-3 rounded-lg border border-border-primary bg-bg-primary px-4 py-3 shadow-lg transition-all duration-200 ${
        visible ? 'translate-y-0 opacity-100' : 'pointer-events-none translate-y-2 opacity-0'
      }`}
    >
      <span className="text-sm text-text-primary">Orvalix v{version} is available</span>
      <Button size="xs" disabled={installing} onClick={() => setVisible(false)}>
        Later
      </Button>
      <Button size="xs" variant="primary" disabled={installing} onClick={() => void install()}>
        {installing ? 'Updating...' : 'Update Now'}
      </Button>
    </div>
  );
}
