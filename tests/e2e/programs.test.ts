// The list of outside programs (tests/programs.txt) that setup installs and
// the preflight checks, and how the harness reports one that is missing.
import { execFile } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

import { afterAll, describe, expect, it } from "vitest";

import { packageOf, startProgram } from "./harness";

const run = promisify(execFile);
const tests = join(__dirname, "..");
const listed = readFileSync(join(tests, "programs.txt"), "utf8")
  .split("\n")
  .map((line) => line.trim().split(/\s+/)[0])
  .filter((name) => name && !name.startsWith("#"));

describe("the programs list", () => {
  // What the end-to-end files start by name; the native suites' programs are
  // in the list by hand.
  const started = new Set<string>();
  for (const file of readdirSync(__dirname).filter((f) => f.endsWith(".ts"))) {
    const text = readFileSync(join(__dirname, file), "utf8");
    for (const m of text.matchAll(/(?<![.\w])(?:spawn|startProgram|execFile|exec|run)\(\s*"([\w./+-]+)"/g)) started.add(m[1]);
  }

  it.each([...started].sort())("names %s", (program) => {
    expect(listed.some((name) => name === program || name.split("/").pop() === program)).toBe(true);
  });

  it("names a package for every program", () => {
    for (const program of listed) expect(packageOf(program), program).toMatch(/^[a-z0-9][a-z0-9.+-]+$/);
  });
});

describe("a program that is not installed", () => {
  const empty = mkdtempSync(join(tmpdir(), "no-programs-"));
  afterAll(() => rmSync(empty, { recursive: true, force: true }));

  it.each([
    ["xlogo", "could not start xlogo (Debian package x11-apps): spawn xlogo ENOENT"],
    ["orvalix-no-such-tool", "could not start orvalix-no-such-tool: spawn orvalix-no-such-tool ENOENT"],
  ])("fails the start of %s with its package", async (program, message) => {
    const { started, exited } = startProgram(program, [], { env: { PATH: empty }, stdio: "ignore" });
    await expect(started).rejects.toThrow(message);
    expect(await exited).toBeNull();
  });
});

describe("the preflight", () => {
  // A folder with one tool on PATH and a python3 that imports one module.
  const dir = mkdtempSync(join(tmpdir(), "preflight-"));
  const tool = join(dir, "bin", "present-tool");
  mkdirSync(join(dir, "bin"));
  writeFileSync(tool, "#!/bin/sh\n");
  chmodSync(tool, 0o755);
  writeFileSync(join(dir, "python3"), '#!/bin/sh\n[ "$2" = "import present" ]\n');
  chmodSync(join(dir, "python3"), 0o755);
  afterAll(() => rmSync(dir, { recursive: true, force: true }));

  const preflight = async (rows: string[]) => {
    const list = join(dir, "programs.txt");
    writeFileSync(list, rows.join("\n") + "\n");
    try {
      const { stdout } = await run(join(tests, "preflight.sh"), [list], {
        env: { ...process.env, PATH: `${join(dir, "bin")}:${process.env.PATH}`, ORVALIX_PYTHON: join(dir, "python3") },
      });
      return { code: 0, out: stdout };
    } catch (e) {
      const failure = e as { code: number; stderr: string };
      return { code: failure.code, out: failure.stderr };
    }
  };

  it("passes when every program is there, reading past comments and blank lines", async () => {
    const rows = ["# program package", "", "present-tool  some-package", `${tool} some-package`, "python3:present  python3-present"];
    expect(await preflight(rows)).toMatchObject({ code: 0 });
  });

  it("names each missing program with its package, and fails", async () => {
    const result = await preflight([
      "present-tool          some-package",
      "absent-tool           absent-package",
      "/nonexistent/tool     path-package",
      "python3:present       python3-present",
      "python3:absent        python3-absent",
    ]);
    expect(result.code).toBe(1);
    expect(result.out).toContain("  absent-tool (Debian package absent-package)\n");
    expect(result.out).toContain("  /nonexistent/tool (Debian package path-package)\n");
    expect(result.out).toContain("  python3:absent (Debian package python3-absent)\n");
    expect(result.out).not.toContain("present-tool");
    expect(result.out).not.toContain("python3:present");
  });
});
