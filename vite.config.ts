import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

// The build output is embedded into the program (scripts/embed-assets.mjs):
// every file name carries a content tag, and the pages refer to the files by
// their "/assets/" paths.
export default defineConfig({
  root: here('./ui'),
  base: '/',
  publicDir: false,
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: here('./build/ui-dist'),
    emptyOutDir: true,
    // The shell serves everything from memory; inlining the icon as a data URL
    // would only bloat the pages.
    assetsInlineLimit: 0,
    rollupOptions: {
      input: {
        main: here('./ui/index.html'),
        splashscreen: here('./ui/splashscreen.html'),
      },
      output: {
        entryFileNames: 'assets/[name]-[hash:8].js',
        chunkFileNames: 'assets/[name]-[hash:8].js',
        assetFileNames: 'assets/[name]-[hash:8][extname]',
      },
    },
  },
});
