// The About tab: versions, platform, updates and the inspector, then the
// product card.
import { Download, RefreshCw } from 'lucide-react';
import { useEffect, useState } from 'react';

import iconUrl from '../../../assets/icon.png';
import { checkForUpdateNow, getAvailableUpdate, installUpdate } from '../../../frame/desktop/updateChecker';
import { Button } from '../../../frame/kit';
import { getShellVersion, getVersion, getWebViewVersion } from '../../../shell/app';
import { openDevtools } from '../../../shell/commands';
import { arch, platform } from '../../../shell/os';
import { SettingsSection } from '../blocks';
import { platformText, webViewVersion } from './aboutInfo';

function InfoRow({ label, value }: { label: string; value: string }) {
  return (
    <div className="flex items-center justify-between gap-4" data-info-row={label}>
      <span className="text-sm text-text-secondary">{label}</span>
      <span className="font-mono text-xs text-text-primary" data-info-value="">
        {value}
      </span>
    </div>
  );
}

const reason = (error: unknown) => (error instanceof Error ? error.message : String(error));

function useText(read: () => Promise<string>, missing: string): string {
  const [text, setText] = useState(missing);
  useEffect(() => {
    let live = true;
    read().then(
      (value) => live && setText(value),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [read]);
  return text;
}

const readEngine = async () => {
  const agent = typeof navigator === 'undefined' ? '' : navigator.userAgent;
  const engine = await getWebViewVersion().catch(() => null);
  return webViewVersion(engine, agent);
};

type CheckState = { kind: 'idle' } | { kind: 'checking' } | { kind: 'up-to-date' } | { kind: 'failed'; reason: string };

export function AboutSettings() {
  const appVersion = useText(getVersion, '...');
  const shellVersion = useText(getShellVersion, '...');
  const engineVersion = useText(readEngine, '...');
  const platformShown = platformText(platform(), arch());
  const [available, setAvailable] = useState<string | null>(() => getAvailableUpdate()?.version ?? null);
  const [check, setCheck] = useState<CheckState>({ kind: 'idle' });
  const [installing, setInstalling] = useState(false);

  const checkNow = async () => {
    setAvailable(null);
    setCheck({ kind: 'checking' });
    try {
      const found = await checkForUpdateNow();
      setAvailable(found?.version ?? null);
      setCheck(found ? { kind: 'idle' } : { kind: 'up-to-date' });
    } catch (error) {
      console.error('Update check failed:', error);
      setCheck({ kind: 'failed', reason: reason(error) });
    }
  };

  const install = async () => {
    setInstalling(true);
    try {
      await installUpdate();
    } catch (error) {
      console.error('Update install failed:', error);
    } finally {
      setInstalling(false);
    }
  };

  const checking = check.kind === 'checking';
  return (
    <div data-settings-about="">
      <SettingsSection title="App Info">
        <InfoRow label="App version" value={appVersion} />
        <InfoRow label="Shell version" value={shellVersion} />
        <InfoRow label="WebView version" value={engineVersion} />
        <InfoRow label="Platform" value={platformShown} />
      </SettingsSection>
      <SettingsSection title="Updates">
        <div className="flex items-center justify-between gap-4" data-setting-row="Software updates">
          <div>
            <div className="text-sm text-text-secondary">Software updates</div>
            {available !== null && <div className="text-xs text-accent" data-update-state="">{`v${available} available`}</div>}
            {available === null && check.kind === 'up-to-date' && (
              <div className="text-xs text-success" data-update-state="">
                Up to date
              </div>
            )}
            {available === null && check.kind === 'failed' && (
              <div data-update-state="">
                <div className="text-xs text-danger">Update check failed</div>
                <div className="text-xs text-text-tertiary" data-update-reason="">
                  {check.reason}
                </div>
              </div>
            )}
          </div>
          {available !== null ? (
            <Button variant="primary" icon={<Download size={14} />} disabled={installing} onClick={() => void install()}>
              {installing ? 'Updating...' : 'Update & Restart'}
            </Button>
          ) : (
            <Button
              variant="secondary"
              icon={<RefreshCw size={14} className={checking ? 'animate-spin' : ''} />}
              disabled={checking}
              onClick={() => void checkNow()}
            >
              {checking ? 'Checking...' : 'Check for Updates'}
            </Button>
          )}
        </div>
      </SettingsSection>
      <SettingsSection title="Developer Tools">
        <div className="flex items-center justify-between gap-4" data-setting-row="Open DevTools">
          <div>
            <div className="text-sm text-text-secondary">Open DevTools</div>
            <div className="text-xs text-text-tertiary">Open the WebView developer tools inspector</div>
          </div>
          <Button variant="secondary" onClick={() => void openDevtools().catch((e: unknown) => console.error('Open DevTools failed:', e))}>
            Open DevTools
          </Button>
        </div>
      </SettingsSection>
    </div>
  );
}

export function AboutCard() {
  const version = useText(getVersion, '');
  return (
    <SettingsSection title="Orvalix">
      <div className="flex items-center gap-4" data-about-card="">
        <img src={iconUrl} alt="Orvalix" width={48} height={48} className="rounded-xl" />
        <div>
          <div className="text-base font-semibold text-text-primary">Orvalix</div>
          <div className="text-xs text-text-tertiary" data-about-version="">
            {version === '' ? 'Loading...' : `Version ${version}`}
          </div>
          <p className="mt-1 text-sm text-text-secondary">
            Orvalix keeps your mail on your own computer and works from that copy: quick to search, private, and no tracking.
          </p>
        </div>
      </div>
    </SettingsSection>
  );
}

export function AboutTab() {
  return (
    <>
      <AboutSettings />
      <AboutCard />
    </>
  );
}
