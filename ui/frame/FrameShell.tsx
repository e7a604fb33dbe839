// The frame around every page of the main window.
export { OfflineBanner } from './shell/OfflineBanner';
export { Sidebar } from './shell/Sidebar';
export { TitleBar } from './shell/TitleBar';
