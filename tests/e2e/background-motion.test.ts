// The frame's moving background where WebKit paints on the page's main
// thread, as this suite has it (WEBKIT_DISABLE_COMPOSITING_MODE, see run.sh):
// each frame of the motion would hold up every reply of the bridge, so the
// page stops it and keeps the picture.
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { Program, waitUntil } from "./harness";

interface Blobs {
  count: number;
  states: string[];
  shown: boolean;
}

const BLOBS = `
  const blobs = [...document.querySelectorAll(".animated-bg .blob")];
  const bg = document.querySelector(".animated-bg");
  return {
    count: blobs.length,
    states: blobs.map((b) => getComputedStyle(b).animationPlayState),
    shown: !!bg && getComputedStyle(bg).display !== "none",
  };`;

describe("moving background", () => {
  let program: Program;

  beforeAll(async () => {
    program = await Program.start();
  });
  afterAll(async () => {
    await program?.close();
  });

  it("stops where its frames are painted on the page's main thread, and stays in the picture", async () => {
    const moving = await program.exec<Blobs>(BLOBS);
    expect(moving.count).toBe(5);
    // The page looks twice, two seconds apart, before it decides.
    const still = await waitUntil(
      "the blobs to stop",
      async () => {
        const now = await program.exec<Blobs>(BLOBS);
        return now.states.every((s) => s === "paused") ? now : null;
      },
      20_000,
    );
    expect(still).toEqual({ count: 5, states: Array(5).fill("paused"), shown: true });
    expect(await program.exec<boolean>("return document.documentElement.classList.contains('still-background')")).toBe(true);
  });
});
