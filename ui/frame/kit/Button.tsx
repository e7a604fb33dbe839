// The button of every view.
import type { ButtonHTMLAttributes, ReactNode, Ref } from 'react';

export type ButtonVariant = 'primary' | 'secondary' | 'ghost' | 'danger';
export type ButtonSize = 'xs' | 'sm' | 'md';

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  icon?: ReactNode;
  iconOnly?: boolean;
  ref?: Ref<HTMLButtonElement>;
}

const VARIANTS: Record<ButtonVariant, string> = {
  primary: 'bg-accent text-white hover:bg-accent-hover',
  secondary: 'text-text-secondary hover:bg-bg-hover hover:text-text-primary',
  ghost: 'text-text-tertiary hover:bg-bg-hover hover:text-text-primary',
  danger: 'bg-danger text-white hover:bg-red-700',
};

const SIZES: Record<ButtonSize, { text: string; iconOnly: string }> = {
  xs: { text: 'px-2 py-1 text-xs gap-1', iconOnly: 'p-1' },
  sm: { text: 'px-3 py-1.5 text-xs gap-1.5', iconOnly: 'p-1.5' },
  md: { text: 'px-4 py-2 text-sm gap-2', iconOnly: 'p-2' },
};

export function Button({
  variant = 'secondary',
  size = 'sm',
  icon,
  iconOnly = false,
  children,
  className = '',
  disabled,
  type = 'button',
  ref,
  ...rest
}: ButtonProps) {
  const spacing = iconOnly ? SIZES[size].iconOnly : SIZES[size].text;
  return (
    <button
      ref={ref}
      type={type}
      disabled={disabled}
      className={`inline-flex items-center justify-center rounded-md font-medium transition-colors ${VARIANTS[variant]} ${spacing} disabled:cursor-not-allowed disabled:opacity-50 ${className}`}
      {...rest}
    >
      {icon}
      {children}
    </button>
  );
}
