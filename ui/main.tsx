import { StrictMode, useEffect } from 'react';
import { createRoot } from 'react-dom/client';
import './styles/main.css';

// Matches the splash's own opacity transition, so it is removed only once
// the fade has finished.
const SPLASH_FADE_MS = 450;

function dismissSplash(): void {
  const splash = document.getElementById('initial-splash');
  if (!splash) return;
  splash.style.opacity = '0';
  window.setTimeout(() => splash.remove(), SPLASH_FADE_MS);
}

function App() {
  useEffect(dismissSplash, []);
  return (
    <div id="app-ready" data-testid="app-ready" className="app-ready">
      Orvalix
    </div>
  );
}

const mount = document.getElementById('root');
if (!mount) throw new Error('the page has no #root element');
createRoot(mount).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
