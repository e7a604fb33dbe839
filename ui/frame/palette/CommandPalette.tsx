// The searchable list of commands over the main window.
import { useEffect, useMemo, useRef, useState } from 'react';
import { create } from 'zustand';

import { useAccountStore } from '../../store/accountStore';
import { engines, type MessageTemplate } from '../engines';
import { MODAL_EXIT_MS } from '../kit/Modal';
import { useCurrentView } from '../router/navigation';
import { buildPaletteCommands, filterCommands, groupCommands, moveSelection, type PaletteCommand } from './paletteCommands';
import { runPaletteCommand } from './runPaletteCommand';
import { inputHandlers } from '../kit/choice';

export const PALETTE_EXIT_MS = 200;

// Kept while the palette is closed, so it reopens as it was left.
interface PaletteState {
  query: string;
  selected: number;
  templates: MessageTemplate[];
}

export const usePaletteStore = create<PaletteState>()(() => ({ query: '', selected: 0, templates: [] }));

export function CommandPalette({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  const { query, selected, templates } = usePaletteStore();
  const activeId = useAccountStore((s) => s.activeAccountId);
  const view = useCurrentView();
  const input = useRef<HTMLInputElement>(null);
  const [rendered, setRendered] = useState(isOpen);

  useEffect(() => {
    if (isOpen) {
      setRendered(true);
      const t = setTimeout(() => input.current?.focus(), 0);
      return () => clearTimeout(t);
    }
    const t = setTimeout(() => setRendered(false), Math.max(PALETTE_EXIT_MS, MODAL_EXIT_MS));
    return () => clearTimeout(t);
  }, [isOpen]);

  useEffect(() => {
    if (!isOpen) return;
    if (!activeId) {
      usePaletteStore.setState({ templates: [] });
      return;
    }
    let live = true;
    void engines
      .getTemplatesForAccount(activeId)
      .then((list) => live && usePaletteStore.setState({ templates: list }))
      .catch((error) => console.error('Failed to load templates:', error));
    return () => {
      live = false;
    };
  }, [isOpen, activeId]);

  const commands = useMemo(() => buildPaletteCommands(view, activeId ? templates : []), [view, activeId, templates]);
  const shown = useMemo(() => filterCommands(commands, query), [commands, query]);

  const run = (command: PaletteCommand | undefined) => {
    if (!command) return;
    const act = () => void runPaletteCommand(command.run).catch((error) => console.error(command.id === 'spam' ? 'Spam action failed:' : `Command ${command.id} failed:`, error));
    if (command.closeFirst) {
      onClose();
      act();
    } else {
      act();
      onClose();
    }
  };

  if (!rendered) return null;
  let index = -1;
  return (
    <div className={`fixed inset-0 z-[70] ${isOpen ? 'modal-enter modal-enter-active' : 'modal-exit modal-exit-active'}`} data-testid="command-palette">
      <div className="glass-backdrop absolute inset-0 bg-black/30 backdrop-blur-sm" onClick={onClose} />
      <div className="modal-panel relative mx-auto mt-[15vh] w-full max-w-lg overflow-hidden rounded-xl border border-border-primary bg-surface-modal shadow-xl">
        <input
          ref={input}
          value={query}
          placeholder="Type a command..."
          {...inputHandlers((e) => usePaletteStore.setState({ query: e.target.value, selected: 0 }))}
          onKeyDown={(e) => {
            if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
              e.preventDefault();
              usePaletteStore.setState({ selected: moveSelection(selected, e.key, shown.length) });
            } else if (e.key === 'Enter') {
              e.preventDefault();
              run(shown[selected]);
            } else if (e.key === 'Escape') {
              e.preventDefault();
              onClose();
            }
          }}
          className="w-full border-b border-border-secondary bg-transparent px-4 py-3 text-sm text-text-primary outline-none"
        />
        <div className="max-h-80 overflow-y-auto py-1">
          {shown.length === 0 && <p className="px-4 py-3 text-sm text-text-tertiary">No commands found</p>}
          {groupCommands(shown).map(([category, list]) => (
            <div key={category}>
              <div className="px-4 pb-1 pt-2 text-[0.6875rem] font-semibold uppercase text-text-tertiary">{category}</div>
              {list.map((command) => {
                index += 1;
                const mine = index;
                return (
                  <button
                    key={command.id}
                    type="button"
                    data-command={command.id}
                    aria-selected={mine === selected}
                    onClick={() => run(command)}
                    onMouseEnter={() => usePaletteStore.setState({ selected: mine })}
                    className={`flex w-full items-center justify-between px-4 py-1.5 text-left text-sm ${mine === selected ? 'bg-bg-selected text-accent' : 'text-text-primary'}`}
                  >
                    <span>{command.label}</span>
                    {command.shortcut && <kbd className="rounded border border-border-primary px-1.5 text-xs text-text-tertiary">{command.shortcut}</kbd>}
                  </button>
                );
              })}
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
