import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { Program, type CallResult } from "./harness";

// Messages the bridge must refuse with an answer while the program lives on.
// A message nested 200,000 levels deep used to overflow the host's stack in
// the copy of its arguments, whatever the command.
describe("the bridge refuses unreadable messages and keeps running", () => {
  let program: Program;

  beforeAll(async () => {
    program = await Program.start();
  });
  afterAll(async () => {
    await program?.close();
  });

  // Posts what the page builds from `make` (the text of a function of no
  // arguments), as the page's bindings post their calls.
  const post = (make: string): Promise<CallResult> =>
    program.execAsync<CallResult>(
      `const done = arguments[0];
       const message = (${make})();
       window.__ORVALIX__.post(message).then(
         (text) => done({ ok: true, value: JSON.parse(text) }),
         (e) => done({ ok: false, error: String(e && e.message !== undefined ? e.message : e) }));`,
    );

  it.each([
    {
      name: "200,000 levels of arrays",
      make: `() => '{"cmd":"nosuch","args":{"x":' + "[".repeat(200000) + "]".repeat(200000) + "}}"`,
      error: "bridge message nested too deeply: more than 128 levels",
    },
    {
      name: "200,000 levels to a known command",
      make: `() => '{"cmd":"sql:select","args":{"values":' + "[".repeat(200000) + "]".repeat(200000) + "}}"`,
      error: "bridge message nested too deeply: more than 128 levels",
    },
    {
      name: "an object 1,000 levels deep",
      make: `() => { let v = 1; for (let i = 0; i < 1000; i++) v = [v]; return { cmd: "nosuch", args: { x: v } }; }`,
      error: "bridge message nested too deeply: more than 128 levels",
    },
    {
      name: "cmd a number",
      make: `() => '{"cmd":123}'`,
      error: "malformed bridge message: field `cmd`: invalid type: integer `123`, expected a string",
    },
    {
      name: "args an array",
      make: `() => '{"cmd":"app:name","args":[1]}'`,
      error: "malformed bridge message: field `args`: invalid type: sequence, expected a map",
    },
    {
      name: "trailing garbage",
      make: `() => '{"cmd":"app:name"} x'`,
      error: "malformed bridge message: invalid JSON at byte 20",
    },
    { name: "not an object", make: `() => "[1]"`, error: "malformed bridge message: not a JSON object" },
    { name: "a number", make: `() => 5`, error: "malformed bridge message: not a JSON object" },
  ])("answers $name with an error", async ({ make, error }) => {
    expect(await post(make)).toEqual({ ok: false, error });
  });

  // What a frame inside the page can do: reach the engine's handler, without
  // the key the top frame's bootstrap adds.
  it.each([
    { name: "a call as text", make: `'{"cmd":"app:name","args":{}}'` },
    { name: "a call as an object", make: `({ cmd: "app:name", args: {} })` },
    { name: "a text that guesses at a key", make: `'0{"cmd":"app:name","args":{}}'` },
  ])("refuses $name posted to the handler directly", async ({ make }) => {
    const got = await program.execAsync<CallResult>(
      `const done = arguments[0];
       window.webkit.messageHandlers.orvalix.postMessage(${make}).then(
         (text) => done({ ok: true, value: JSON.parse(text) }),
         (e) => done({ ok: false, error: String(e && e.message !== undefined ? e.message : e) }));`,
    );
    expect(got).toEqual({ ok: false, error: "bridge message not from the main frame" });
  });

  it("answers calls as before once the refused messages are through", async () => {
    // At the cap (the envelope and args are two of its levels) a message
    // reaches its command.
    expect(await post(`() => '{"cmd":"nosuch","args":{"x":' + "[".repeat(126) + "]".repeat(126) + "}}"`)).toEqual({
      ok: false,
      error: "Command nosuch not found",
    });
    expect(await program.invoke("autostart:is_enabled")).toEqual({ ok: true, value: false });
  });
});
