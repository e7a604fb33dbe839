import { createRoot } from 'react-dom/client';

import { AppEntry } from './frame/AppEntry';
import './styles/main.css';

// Tells the load guard that the main script arrived and runs.
(window as unknown as Record<string, unknown>).__orvalixMainStarted = true;

// No StrictMode: its doubled effects in development would run the start-up
// chain (migrations, jobs, sync) twice.
const mount = document.getElementById('root');
if (!mount) throw new Error('the page has no #root element');
createRoot(mount).render(<AppEntry />);
