// A module of its own beside the main script: when the main script could not
// load, the window says so instead of showing the splash for ever. Module
// scripts have all run, or failed, by the time "load" fires.
export const MAIN_STARTED_FLAG = '__orvalixMainStarted';

export function checkMainStarted(win: Window = window): void {
  if ((win as unknown as Record<string, unknown>)[MAIN_STARTED_FLAG] === true) return;
  const splash = win.document.getElementById('initial-splash');
  const tagline = splash?.querySelector('.splash-tagline');
  const dots = splash?.querySelector('.splash-dots');
  if (tagline) tagline.textContent = 'Orvalix could not load its interface. Restart the program to try again.';
  dots?.remove();
}

window.addEventListener('load', () => checkMainStarted());
