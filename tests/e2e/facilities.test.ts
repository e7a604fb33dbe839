import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { Program, findWindows, freshHome, sleep, startNotificationRecorder, waitUntil, xdotool } from "./harness";

describe("the shell's facilities in the real program", () => {
  let program: Program;
  let env: NodeJS.ProcessEnv;
  let recorder: { stop(): Promise<void> } | undefined;
  const work = process.env.ORVALIX_E2E_WORK ?? "/tmp";
  const notifications = join(work, `notifications-${process.pid}.jsonl`);
  const opened = join(work, `opened-${process.pid}.txt`);

  beforeAll(async () => {
    // A notification service of our own on the session bus records what the
    // program sends.
    recorder = await startNotificationRecorder(notifications);
    // This file drives the real file dialog, so no answers are queued for it.
    env = { ...freshHome(), ORVALIX_TEST_OPENER_LOG: opened };
    delete env.ORVALIX_TEST_DIALOG_ANSWERS;
    mkdirSync(join(env.HOME as string, "Documents"), { recursive: true });
    program = await Program.start([], env);
  });
  afterAll(async () => {
    await program?.close();
    await recorder?.stop();
  });

  it("writes under the data folder, and into documents only once the folder is picked", async () => {
    const inData = join(program.dataFolder(), "probe.txt");
    expect(await program.invoke("fs:write_text_file", { path: inData, data: "hello" })).toEqual({ ok: true, value: null });
    expect(readFileSync(inData, "utf8")).toBe("hello");

    const documents = join(env.HOME as string, "Documents");
    const target = join(documents, "notes.txt");
    expect(await program.invoke("fs:write_text_file", { path: target, data: "x" })).toEqual({
      ok: false,
      error: `forbidden path: ${target}`,
    });

    // Pick the folder in the real dialog: it opens on the folder, and "Open"
    // (Alt+O) takes the folder shown.
    const picked = program.invoke("dialog:open", {
      options: { directory: true, title: "Choose a backup folder", defaultPath: documents },
    });
    const [dialog] = await waitUntil("the folder dialog", () => findWindows("Choose a backup folder", true));
    await xdotool("windowactivate", "--sync", dialog);
    await sleep(500);
    await xdotool("key", "alt+o");
    expect(await picked).toEqual({ ok: true, value: documents });

    expect(await program.invoke("fs:write_text_file", { path: target, data: "x" })).toEqual({ ok: true, value: null });
    expect(readFileSync(target, "utf8")).toBe("x");
  });

  it("hands an https link with target _blank to the opener and stays on the page", async () => {
    await program.exec(`
      const a = document.createElement("a");
      a.href = "https://example.test/newsletter?id=1";
      a.target = "_blank";
      a.id = "e2e-link";
      a.textContent = "link";
      document.body.appendChild(a);`);
    await program.exec("document.getElementById('e2e-link').click()");
    await waitUntil("the opener", async () => existsSync(opened) && readFileSync(opened, "utf8").includes("https://example.test/newsletter?id=1"));
    expect(await program.exec("return location.origin + location.pathname")).toBe("orvalix://localhost/index.html");
    expect(await program.invoke("opener:open_url", { url: "file:///etc/passwd" })).toEqual({
      ok: false,
      error: "Not allowed to open url file:///etc/passwd",
    });
  });

  it("sends notifications with their actions to the session's notification service", async () => {
    expect(
      await program.invoke("notification:register_action_types", {
        types: [{ id: "email", actions: [{ id: "reply", title: "Reply" }, { id: "archive", title: "Archive" }] }],
      }),
    ).toMatchObject({ ok: true });
    const sent = await program.invoke("notification:notify", {
      options: { title: "Ada Lovelace", body: "Engines <and> numbers", actionTypeId: "email", extra: { threadId: "t1" } },
    });
    expect(sent.ok).toBe(true);
    const call = await waitUntil("the recorded call", async () => {
      if (!existsSync(notifications)) return undefined;
      const lines = readFileSync(notifications, "utf8").trim().split("\n").filter(Boolean);
      return lines.length ? (JSON.parse(lines[lines.length - 1]) as { summary: string; body: string; actions: string[] }) : undefined;
    });
    expect(call.summary).toBe("Ada Lovelace");
    expect(call.body).toBe("Engines <and> numbers");
    expect(call.actions).toEqual(expect.arrayContaining(["reply", "Reply", "archive", "Archive"]));
  });

  it("adds and removes the launch-at-login entry", async () => {
    const entry = join(env.XDG_CONFIG_HOME as string, "autostart", "com.orvalix.orvalix.desktop");
    expect(await program.invoke("autostart:is_enabled")).toEqual({ ok: true, value: false });
    expect((await program.invoke("autostart:enable")).ok).toBe(true);
    expect(readFileSync(entry, "utf8")).toMatch(/^Exec=".*orvalix" "--hidden"$/m);
    expect(await program.invoke("autostart:is_enabled")).toEqual({ ok: true, value: true });
    expect((await program.invoke("autostart:disable")).ok).toBe(true);
    expect(existsSync(entry)).toBe(false);
  });

  it("answers an update check with the missing-endpoint text", async () => {
    expect(await program.invoke("updater:check", {})).toEqual({ ok: false, error: "Updater does not have any endpoints set." });
  });

  it("opens the preloaded database", async () => {
    const answer = await program.invoke("sql:select", { db: "sqlite:tamsel.db", query: "SELECT 40 + $1 AS n", values: [2] });
    expect(answer.ok).toBe(true);
    expect(existsSync(join(program.dataFolder(), "tamsel.db"))).toBe(true);
  });
});
