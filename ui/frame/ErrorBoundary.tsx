// Keeps a render failure inside the part of the page that failed.
import { Component, type ErrorInfo, type ReactNode } from 'react';

interface Props {
  name?: string;
  fallback?: ReactNode;
  children?: ReactNode;
}

interface State {
  error: unknown;
  failed: boolean;
}

function messageOf(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === 'string' && error) return error;
  return 'An unexpected error occurred';
}

export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    const tag = this.props.name ? `[ErrorBoundary: ${this.props.name}]` : '[ErrorBoundary]';
    console.error(tag, error, info.componentStack);
  }

  private retry = () => this.setState({ error: null, failed: false });

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    if (this.props.fallback !== undefined) return this.props.fallback;
    return (
      <div className="flex h-full w-full flex-col items-center justify-center gap-2 p-6 text-center">
        <p className="text-sm font-medium text-text-primary">Something went wrong</p>
        <p className="text-xs text-text-secondary">{messageOf(this.state.error)}</p>
        <button
          type="button"
          onClick={this.retry}
          className="mt-2 rounded-md bg-accent px-3 py-1.5 text-xs text-white hover:bg-accent-hover"
        >
          Try again
        </button>
      </div>
    );
  }
}
