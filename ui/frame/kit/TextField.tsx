// A labelled one-line text input.
import type { InputHTMLAttributes, Ref } from 'react';
import { inputHandlers } from './choice';

export interface TextFieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'size'> {
  label?: string;
  size?: 'sm' | 'md';
  error?: string;
  ref?: Ref<HTMLInputElement>;
}

// "Server URL" becomes "server-url".
export function fieldIdFromLabel(label: string): string {
  return label.toLowerCase().replace(/\s+/g, '-');
}

export function TextField({ label, size = 'sm', error, className = '', id, ref, onChange, ...rest }: TextFieldProps) {
  const inputId = id ?? (label !== undefined ? fieldIdFromLabel(label) : undefined);
  const spacing = size === 'md' ? 'px-3 py-2' : 'px-3 py-1.5';
  const border = error ? 'border-danger' : 'border-border-primary focus:border-accent';
  return (
    <div className={className}>
      {label !== undefined && (
        <label htmlFor={inputId} className="mb-1 block text-xs font-medium text-text-secondary">
          {label}
        </label>
      )}
      <input
        ref={ref}
        id={inputId}
        aria-invalid={error ? true : undefined}
        className={`w-full rounded-md border bg-bg-tertiary text-sm text-text-primary outline-none ${spacing} ${border}`}
        {...rest}
        {...(onChange ? inputHandlers(onChange) : {})}
      />
      {error && <p className="mt-1 text-xs text-danger">{error}</p>}
    </div>
  );
}
