// The dashboard's alerts and confirmations, as the shell's native message
// dialogs (which real-program tests answer through their queued answers).
import { confirm, message } from '../../shell/dialog';

export const alertUser = (text: string): Promise<void> => message(text).then(() => undefined);
export const confirmUser = (text: string): Promise<boolean> => confirm(text);
