// The page's own start-up splash (#initial-splash): faded by its 0.45 s
// opacity transition, then taken out of the document.
export const SPLASH_FADE_MS = 450;

export function dismissSplash(doc: Document = document): void {
  const splash = doc.getElementById('initial-splash');
  if (!splash) return;
  splash.style.opacity = '0';
  setTimeout(() => splash.remove(), SPLASH_FADE_MS);
}
