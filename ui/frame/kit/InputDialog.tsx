// A small form of text fields in a modal.
import { useEffect, useRef, useState } from 'react';

import { Button } from './Button';
import { Modal } from './Modal';
import { inputHandlers } from './choice';

export interface InputDialogField {
  key: string;
  label: string;
  placeholder?: string;
  defaultValue?: string;
  required?: boolean;
}

export interface InputDialogProps {
  isOpen: boolean;
  onClose: () => void;
  onSubmit: (values: Record<string, string>) => void;
  title: string;
  fields: InputDialogField[];
  submitLabel?: string;
}

export const FOCUS_DELAY_MS = 50;

const initialValues = (fields: InputDialogField[]) =>
  Object.fromEntries(fields.map((f) => [f.key, f.defaultValue ?? '']));

export function isFormValid(fields: InputDialogField[], values: Record<string, string>): boolean {
  return fields.every((f) => f.required === false || (values[f.key] ?? '').trim() !== '');
}

export function InputDialog({ isOpen, onClose, onSubmit, title, fields, submitLabel = 'Save' }: InputDialogProps) {
  const [values, setValues] = useState<Record<string, string>>(() => initialValues(fields));
  const firstInput = useRef<HTMLInputElement>(null);
  const fieldsRef = useRef(fields);
  fieldsRef.current = fields;

  useEffect(() => {
    if (!isOpen) return;
    setValues(initialValues(fieldsRef.current));
    const timer = setTimeout(() => firstInput.current?.focus(), FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [isOpen]);

  const valid = isFormValid(fields, values);
  const submit = () => {
    if (!valid) return;
    onSubmit({ ...values });
    onClose();
  };

  return (
    <Modal isOpen={isOpen} onClose={onClose} title={title} width="w-96">
      <form
        className="flex flex-col gap-3 p-4"
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        {fields.map((field, index) => (
          <div key={field.key}>
            <label htmlFor={`input-dialog-${field.key}`} className="mb-1 block text-xs font-medium text-text-secondary">
              {field.label}
            </label>
            <input
              ref={index === 0 ? firstInput : undefined}
              id={`input-dialog-${field.key}`}
              type="text"
              placeholder={field.placeholder}
              value={values[field.key] ?? ''}
              {...inputHandlers((e) => setValues((v) => ({ ...v, [field.key]: e.target.value })))}
              onKeyDown={(e) => {
                if (e.key !== 'Enter') return;
                // The form's own Enter would submit many-field dialogs too.
                e.preventDefault();
                if (fields.length === 1) submit();
              }}
              className="w-full rounded-md border border-border-primary bg-bg-tertiary px-3 py-1.5 text-sm text-text-primary outline-none focus:border-accent"
            />
          </div>
        ))}
        <div className="mt-1 flex justify-end gap-2">
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" type="submit" disabled={!valid}>
            {submitLabel}
          </Button>
        </div>
      </form>
    </Modal>
  );
}
