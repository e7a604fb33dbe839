// The building blocks every settings tab is made of.
import type { ReactNode } from 'react';
import { choiceHandlers } from '../../frame/kit';

export function SettingsSection({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="mb-8" aria-label={title}>
      <h3 className="mb-3 text-xs font-semibold uppercase tracking-wider text-text-tertiary">{title}</h3>
      <div className="space-y-3">{children}</div>
    </section>
  );
}

export function SettingControlRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-4" data-setting-row={label}>
      <span className="text-sm text-text-secondary">{label}</span>
      {children}
    </div>
  );
}

export interface SettingSelectProps {
  label: string;
  value: string;
  options: readonly (readonly [value: string, label: string])[];
  onChange(value: string): void;
}

// A labelled select, 12 rem wide.
export function SettingSelect({ label, value, options, onChange }: SettingSelectProps) {
  return (
    <SettingControlRow label={label}>
      <select
        aria-label={label}
        value={value}
        {...choiceHandlers(onChange)}
        className="w-48 rounded-md border border-border-primary bg-bg-tertiary px-3 py-1.5 text-sm text-text-primary outline-none focus:border-accent"
      >
        {options.map(([v, l]) => (
          <option key={v} value={v}>
            {l}
          </option>
        ))}
      </select>
    </SettingControlRow>
  );
}

export interface ToggleRowProps {
  label: string;
  description?: string;
  checked: boolean;
  onToggle(): void;
}

export function ToggleRow({ label, description, checked, onToggle }: ToggleRowProps) {
  return (
    <div className="flex items-center justify-between gap-4" data-setting-row={label}>
      <div>
        <div className="text-sm text-text-secondary">{label}</div>
        {description !== undefined && <div className="text-xs text-text-tertiary">{description}</div>}
      </div>
      <Switch label={label} checked={checked} onToggle={onToggle} />
    </div>
  );
}

export interface SwitchProps {
  label: string;
  checked: boolean;
  onToggle(): void;
  disabled?: boolean;
  title?: string;
}

export function Switch({ label, checked, onToggle, disabled = false, title }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-label={label}
      aria-checked={checked}
      title={title}
      disabled={disabled}
      onClick={onToggle}
      className={`relative h-5 w-9 shrink-0 rounded-full transition-colors ${checked ? 'bg-accent' : 'bg-bg-tertiary border border-border-primary'} ${disabled ? 'opacity-50' : ''}`}
    >
      <span
        className={`absolute top-0.5 h-4 w-4 rounded-full bg-white shadow transition-transform ${checked ? 'translate-x-4' : 'translate-x-0.5'}`}
      />
    </button>
  );
}
