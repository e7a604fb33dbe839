// Unsubscribing for the message view's button, the reading pane's toolbar and
// the "u" shortcut. The module loads on first use, not with the frame.
import { installViewHooks } from '../../views/hooks';
import { wireEngines } from '../engines';

type Execute = typeof import('../../organisation/unsubscribe').executeUnsubscribe;

const executeUnsubscribe: Execute = async (...args) => (await import('../../organisation/unsubscribe')).executeUnsubscribe(...args);

export function wireUnsubscribe(): void {
  installViewHooks({ executeUnsubscribe });
  wireEngines({ executeUnsubscribe });
}
