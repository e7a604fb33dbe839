import { fileURLToPath } from "node:url";
import { configDefaults, defineConfig } from "vitest/config";

// Files that another group of the suite runs (see tests/CMakeLists.txt).
const excluded = (process.env.ORVALIX_E2E_EXCLUDE ?? "")
  .split(",")
  .filter((part) => part !== "")
  .map((part) => `**/*${part}*`);

export default defineConfig({
  test: {
    root: fileURLToPath(new URL(".", import.meta.url)),
    include: ["**/*.test.ts"],
    exclude: [...configDefaults.exclude, ...excluded],
    setupFiles: ["./end-all.ts"],
    // One program at a time: they share the display and the tray.
    fileParallelism: false,
    testTimeout: 90_000,
    hookTimeout: 90_000,
  },
});
