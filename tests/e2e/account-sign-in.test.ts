// The hosted-mail sign-in in the real program: the user's own Google client
// entered in the set-up dialog, the browser (headless Chromium) sent to the
// address the program asked the desktop to open, a loopback fake of the
// authorisation server that checks PKCE, the state and the redirect address,
// the token and profile requests made from the page under its security
// policy, and the account stored with its tokens enciphered.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { afterAll, describe, expect, it } from "vitest";

import { FakeAuthServer } from "../../ui/accounts/testing/fakeAuthServer";
import { Program, freshHome, waitUntil } from "./harness";
import { click, page, set } from "./pageDriver";

const scratch = mkdtempSync(join(tmpdir(), "orvalix-e2e-sign-in-"));
const openerLog = join(scratch, "opened.log");
writeFileSync(openerLog, "");
const opened = () => readFileSync(openerLog, "utf8").split("\n").filter((l) => l !== "");

function dbFiles(root: string): string[] {
  const found: string[] = [];
  const walk = (dir: string) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (/\.db(-wal)?$/.test(entry.name)) found.push(path);
    }
  };
  walk(root);
  return found;
}

async function sql(program: Program, kind: "execute" | "select", query: string, values: unknown[] = []): Promise<unknown> {
  const loaded = await program.invoke("sql:load", { db: "sqlite:tamsel.db" });
  if (!loaded.ok) throw new Error(`sql:load failed: ${loaded.error}`);
  const answer = await program.invoke(`sql:${kind}`, { db: loaded.value, query, values });
  if (!answer.ok) throw new Error(`sql:${kind} failed: ${answer.error}`);
  return answer.value;
}

describe("hosted-mail sign-in in the real program", () => {
  let program: Program | undefined;
  let fake: FakeAuthServer | undefined;
  let browser: ChildProcess | undefined;

  afterAll(async () => {
    if (browser && browser.exitCode === null) browser.kill("SIGTERM");
    await program?.close();
    await fake?.close();
    rmSync(scratch, { recursive: true, force: true });
  });

  it("signs in through the browser with the client entered in the set-up dialog", async () => {
    fake = await FakeAuthServer.start("http://127.0.0.1:17248");
    const env: NodeJS.ProcessEnv = { ...freshHome(), ORVALIX_TEST_OPENER_LOG: openerLog };
    program = await Program.start([], env);
    await waitUntil("the sidebar's Add Account", () => page<boolean>(program!, "return !!window.__wiz.byText('Add Account')"));
    // Honoured only because the window is driven by the test harness.
    await sql(program, "execute", "INSERT OR REPLACE INTO settings (key, value) VALUES ($1, $2)", ["test_sign_in_base", fake.base]);

    await click(program, "Add Account");
    await waitUntil("the chooser", () => page<boolean>(program!, "return [...document.querySelectorAll('button')].some((b) => b.textContent.includes('Google (Gmail'))"));
    await page(program, "[...document.querySelectorAll('button')].find((b) => b.textContent.includes('Google (Gmail')).click()");
    await waitUntil("the quick set-up", () => page<boolean>(program!, "return !!window.__wiz.byText('Advanced: Connect using Google Cloud OAuth 2.0 Client ID instead')"));
    await click(program, "Advanced: Connect using Google Cloud OAuth 2.0 Client ID instead");
    await click(program, "Sign in with Google");
    await waitUntil("the set-up dialog", () => page<boolean>(program!, "return !!document.querySelector('[data-testid=\"google-api-setup\"]')"));
    expect(opened()).toEqual([]);
    const note = await page<string>(program, "return document.querySelector('[data-testid=\"redirect-uri\"]').textContent");
    await set(program, "Client ID", "e2e-client");
    await set(program, "Client Secret", "e2e-secret");
    await click(program, "Save & Continue");
    await waitUntil("the sign-in screen again", () => page<boolean>(program!, "const b = window.__wiz.byText('Sign in with Google'); return !!b && !b.disabled"));
    await click(program, "Sign in with Google");

    const url = await waitUntil("the opened address", async () => opened()[0]);
    const profile = mkdtempSync(join(scratch, "chromium-"));
    browser = spawn("chromium", ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", `--user-data-dir=${profile}`, "--dump-dom", url], {
      stdio: "ignore",
    });

    await waitUntil(
      "the account in the sidebar",
      () => page<boolean>(program!, "const s = document.querySelector('[data-testid=\"account-switcher\"]'); return !!s && s.textContent.includes('carol@example.org')"),
      // A headless browser starting on a busy machine takes its time.
      90_000,
    );
    expect(fake.refusals).toEqual([]);
    expect(fake.authorizations[0]).toMatchObject({ client_id: "e2e-client", redirect_uri: note, access_type: "offline", prompt: "consent" });
    expect(fake.tokenRequests[0]).toMatchObject({ client_secret: "e2e-secret", redirect_uri: note });

    const stored = (await sql(program, "select", "SELECT provider, email, access_token, refresh_token FROM accounts")) as { rows: string[][] };
    expect(stored.rows).toHaveLength(1);
    const [provider, email, access, refresh] = stored.rows[0];
    expect([provider, email]).toEqual(["gmail_api", "carol@example.org"]);
    const { accessToken, refreshToken } = fake.issued[0];
    expect(access).not.toContain(accessToken);
    expect(refresh).not.toContain(refreshToken);
    const files = dbFiles(env.XDG_DATA_HOME!);
    expect(files.some((f) => f.endsWith(".db"))).toBe(true);
    for (const file of files) {
      if (!existsSync(file)) continue;
      const bytes = readFileSync(file);
      for (const secret of [accessToken, refreshToken, "e2e-secret"]) expect(bytes.includes(Buffer.from(secret)), `${secret} in ${file}`).toBe(false);
    }
  }, 180_000);
});
