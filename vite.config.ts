import { fileURLToPath } from 'node:url';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig, type Plugin } from 'vite';

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

// The load guard is an entry of its own, so it still runs when the main
// script fails to load; its tag goes into index.html beside the main script.
function loadGuardTag(): Plugin {
  return {
    name: 'orvalix-load-guard',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, ctx) {
        if (!ctx.filename.endsWith('index.html') || ctx.filename.endsWith('splashscreen.html') || !ctx.bundle) return;
        const guard = Object.values(ctx.bundle).find((c) => c.type === 'chunk' && c.isEntry && c.name === 'loadGuard');
        if (!guard) throw new Error('the load guard chunk is missing from the build');
        return [{ tag: 'script', attrs: { type: 'module', crossorigin: true, src: `/${guard.fileName}` }, injectTo: 'head' }];
      },
    },
  };
}

// The build output is embedded into the program (scripts/embed-assets.mjs):
// every file name carries a content tag, and the pages refer to the files by
// their "/assets/" paths.
export default defineConfig({
  root: here('./ui'),
  base: '/',
  publicDir: false,
  esbuild: { jsx: 'automatic' },
  plugins: [tailwindcss(), loadGuardTag()],
  build: {
    outDir: here('./build/ui-dist'),
    emptyOutDir: true,
    // The shell serves everything from memory; inlining the icon as a data URL
    // would only bloat the pages.
    assetsInlineLimit: 0,
    rollupOptions: {
      // React libraries mark their modules "use client" for server rendering,
      // which a client-only bundle has no use for.
      onwarn(warning, warn) {
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE') return;
        warn(warning);
      },
      input: {
        main: here('./ui/index.html'),
        splashscreen: here('./ui/splashscreen.html'),
        loadGuard: here('./ui/frame/boot/loadGuard.ts'),
      },
      output: {
        entryFileNames: 'assets/[name]-[hash:8].js',
        chunkFileNames: 'assets/[name]-[hash:8].js',
        assetFileNames: 'assets/[name]-[hash:8][extname]',
      },
    },
  },
});
