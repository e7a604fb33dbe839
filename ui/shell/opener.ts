// Opening outside addresses with the desktop's default application. Only
// http, https, mailto and tel addresses are allowed; anything else rejects with
// "Not allowed to open url {url}", and every path with "Not allowed to open path {path}".
import { invoke } from './invoke';

export function openUrl(url: string): Promise<void> {
  return invoke<void>('opener:open_url', { url });
}

export function revealItemInDir(path: string): Promise<void> {
  return invoke<void>('opener:reveal_item_in_dir', { path });
}
