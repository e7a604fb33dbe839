// The list of shortcuts with the bindings in force.
import { Modal } from '../kit/Modal';
import { useKeyMapStore } from './keyMapStore';
import { KEYBOARD_SHORTCUTS } from './shortcuts';

export function ShortcutsHelpDialog({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  const keyMap = useKeyMapStore((s) => s.keyMap);
  return (
    <Modal isOpen={isOpen} onClose={onClose} title="Keyboard Shortcuts" width="w-[32rem]" zIndex="z-[60]">
      <div className="max-h-[60vh] overflow-y-auto p-4" data-testid="shortcuts-help">
        {KEYBOARD_SHORTCUTS.map(({ category, items }) => (
          <section key={category} className="mb-4 last:mb-0">
            <h3 className="mb-2 text-[0.6875rem] font-semibold uppercase tracking-wider text-text-tertiary">{category}</h3>
            {items.map((item) => (
              <div key={item.id} className="flex items-center justify-between py-1 text-sm">
                <span className="text-text-secondary">{item.desc}</span>
                <kbd className="rounded border border-border-primary bg-bg-tertiary px-1.5 py-0.5 font-mono text-xs text-text-primary">
                  {keyMap[item.id] ?? item.keys}
                </kbd>
              </div>
            ))}
          </section>
        ))}
      </div>
    </Modal>
  );
}
