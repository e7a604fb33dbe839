// The Shortcuts tab: the system-wide quick-compose accelerator and every
// in-window binding, each rebound by pressing the new keys.
import { useEffect, useState, type KeyboardEvent } from 'react';

import {
  DEFAULT_GLOBAL_COMPOSE_SHORTCUT,
  getGlobalComposeShortcut,
  setGlobalComposeShortcut,
} from '../../../frame/desktop/globalCompose';
import { useKeyMapStore } from '../../../frame/keys/keyMapStore';
import { defaultBinding, KEYBOARD_SHORTCUTS } from '../../../frame/keys/shortcuts';
import { SettingsSection } from '../blocks';
import { capturedKeyText, type CaptureDialect } from './keyCapture';

const KEY_CAP = 'rounded border border-border-primary bg-bg-tertiary px-2 py-0.5 font-mono text-xs text-text-primary';

// The press is the capture's alone: no default action, no shortcut handler.
function capture(event: KeyboardEvent, dialect: CaptureDialect): string | null {
  event.preventDefault();
  event.stopPropagation();
  return capturedKeyText(event, dialect);
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function GlobalShortcutRow() {
  const [shown, setShown] = useState(() => getGlobalComposeShortcut() ?? DEFAULT_GLOBAL_COMPOSE_SHORTCUT);
  const [capturing, setCapturing] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    const registered = getGlobalComposeShortcut();
    if (registered !== null) setShown(registered);
  }, []);

  const onKeyDown = (event: KeyboardEvent) => {
    if (!capturing) return;
    const accelerator = capture(event, 'accelerator');
    if (accelerator === null) return;
    setShown(accelerator);
    setCapturing(false);
    setFailure(null);
    setGlobalComposeShortcut(accelerator).catch((error: unknown) => {
      console.error('Failed to register shortcut:', error);
      // The service has put the previous accelerator back; show the one in
      // force, not the refused one.
      setShown(getGlobalComposeShortcut() ?? DEFAULT_GLOBAL_COMPOSE_SHORTCUT);
      setFailure(errorText(error));
    });
  };

  return (
    <SettingsSection title="Global Shortcut">
      <div className="flex items-center justify-between gap-4" data-setting-row="Quick compose">
        <div>
          <div className="text-sm text-text-secondary">Quick compose</div>
          <div className="text-xs text-text-tertiary">Open compose window from any app</div>
          {failure !== null && (
            <div className="text-xs text-danger" role="alert" data-global-shortcut-error="">
              {failure}
            </div>
          )}
        </div>
        <div className="flex items-center gap-2">
          <kbd className={KEY_CAP} data-global-shortcut="">
            {shown}
          </kbd>
          <button
            type="button"
            data-global-shortcut-change=""
            onClick={(e) => {
              // WebKit does not focus a clicked button, and the presses go to the focus.
              e.currentTarget.focus();
              setCapturing(true);
            }}
            onBlur={() => setCapturing(false)}
            onMouseLeave={() => setCapturing(false)}
            onKeyDown={onKeyDown}
            className="rounded-md border border-border-primary px-3 py-1 text-xs text-text-secondary hover:bg-bg-hover"
          >
            {capturing ? 'Press keys...' : 'Change'}
          </button>
        </div>
      </div>
    </SettingsSection>
  );
}

export function ShortcutSettings() {
  const keyMap = useKeyMapStore((s) => s.keyMap);
  const setKey = useKeyMapStore((s) => s.setKey);
  const resetKey = useKeyMapStore((s) => s.resetKey);
  const resetAll = useKeyMapStore((s) => s.resetAll);
  const [capturingId, setCapturingId] = useState<string | null>(null);

  const items = KEYBOARD_SHORTCUTS.flatMap((c) => c.items);
  const bindingOf = (id: string, fallback: string) => keyMap[id] ?? fallback;
  const anyCustom = items.some((i) => bindingOf(i.id, i.keys) !== i.keys);

  const onKeyDown = (id: string) => (event: KeyboardEvent) => {
    if (capturingId !== id) return;
    const binding = capture(event, 'key-map');
    if (binding === null) return;
    setKey(id, binding);
    setCapturingId(null);
  };

  return (
    <div data-settings-shortcuts="">
      <GlobalShortcutRow />
      <div className="mb-6 flex items-center justify-between gap-4">
        <p className="text-sm text-text-secondary">Click a shortcut to rebind it. Press any key or key combination to set.</p>
        {anyCustom && (
          <button
            type="button"
            onClick={resetAll}
            className="shrink-0 rounded-md border border-border-primary px-3 py-1 text-xs text-text-secondary hover:bg-bg-hover"
          >
            Reset all
          </button>
        )}
      </div>
      {KEYBOARD_SHORTCUTS.map((category) => (
        <SettingsSection key={category.category} title={category.category}>
          {category.items.map((item) => {
            const binding = bindingOf(item.id, item.keys);
            const capturing = capturingId === item.id;
            const fallback = defaultBinding(item.id) ?? item.keys;
            return (
              <div key={item.id} className="flex items-center justify-between gap-4" data-shortcut-row={item.id}>
                <span className="text-sm text-text-secondary">{item.desc}</span>
                <div className="flex items-center gap-1">
                  {binding !== fallback && (
                    <button
                      type="button"
                      title={`Reset to ${fallback}`}
                      aria-label={`Reset to ${fallback}`}
                      data-shortcut-reset=""
                      onClick={() => resetKey(item.id)}
                      className="rounded px-1 text-xs text-text-tertiary hover:text-text-primary"
                    >
                      ×
                    </button>
                  )}
                  <button
                    type="button"
                    data-shortcut-binding=""
                    onClick={(e) => {
                      e.currentTarget.focus();
                      setCapturingId(capturing ? null : item.id);
                    }}
                    onBlur={() => setCapturingId((now) => (now === item.id ? null : now))}
                    onMouseLeave={() => setCapturingId((now) => (now === item.id ? null : now))}
                    onKeyDown={onKeyDown(item.id)}
                    className={`min-w-16 ${KEY_CAP} ${capturing ? 'border-accent text-accent' : ''}`}
                  >
                    {capturing ? 'Press key...' : binding}
                  </button>
                </div>
              </div>
            );
          })}
        </SettingsSection>
      ))}
    </div>
  );
}
