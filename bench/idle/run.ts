// The idle program's cost, per rendering setting (a fresh program each):
//   shipped     — the program chooses (on this machine: no GPU, so direct painting)
//   no-compo    — WEBKIT_DISABLE_COMPOSITING_MODE=1, WebKit's own switch (the reference)
//   composited  — ORVALIX_RENDERING=composited: WebKit's compositor on Mesa's software rasteriser
// and per window state, in this order: shown and focused and in use (a
// pointer move every 5 s) with the moving background; the same left alone
// (the motion comes to rest); in use with "reduce-motion" (no background);
// hidden (window closed to the tray); shown, focused and in use again. Each state settles 5 s, then
// the CPU time of all the program's processes (orvalix and WebKit's web and
// network processes) is taken over ORVALIX_IDLE_SECONDS and given per minute,
// with the summed PSS at the end.
import { Program, freshHome, sleep, visibleMainWindow, waitUntil, xdotool } from "../../tests/e2e/harness";
import { TICKS, cpuTicks, programPids, pssMb } from "./procs";

const SECONDS = Number(process.env.ORVALIX_IDLE_SECONDS ?? 30);

interface Row {
  setting: string;
  state: string;
  cpuSecondsPerMinute: number;
  coreShare: string;
  pssMb: number;
}

// A hand on the pointer: a small move over the window every 5 s.
async function inUse(ms: number) {
  const id = await visibleMainWindow();
  for (let t = 0; t < ms; t += 5000) {
    if (id) await xdotool("mousemove", "--window", id, String(600 + ((t / 5000) % 2) * 10), "400");
    await sleep(Math.min(5000, ms - t));
  }
}

async function measure(setting: string, state: string, touching = false): Promise<Row> {
  await (touching ? inUse(5000) : sleep(5000));
  const pids = programPids();
  const before = cpuTicks(pids);
  await (touching ? inUse(SECONDS * 1000) : sleep(SECONDS * 1000));
  const used = (cpuTicks(pids) - before) / TICKS;
  const row = {
    setting,
    state,
    cpuSecondsPerMinute: Number(((used * 60) / SECONDS).toFixed(2)),
    coreShare: `${((used / SECONDS) * 100).toFixed(1)} %`,
    pssMb: Math.round(pssMb(programPids())),
  };
  console.log(JSON.stringify(row));
  return row;
}

const SETTINGS: [string, Record<string, string>][] = [
  ["shipped", {}],
  ["no-compo", { WEBKIT_DISABLE_COMPOSITING_MODE: "1" }],
  ["composited", { ORVALIX_RENDERING: "composited" }],
];

async function focus(program: Program) {
  await program.invoke("window:show");
  await program.invoke("window:set_focus");
  await waitUntil("the window", visibleMainWindow);
  await waitUntil("the page to have the focus", () => program.exec<boolean>("return document.hasFocus()"));
}

const rows: Row[] = [];
for (const [setting, extra] of SETTINGS) {
  const program = await Program.start([], { ...freshHome(), ...extra });
  try {
    await focus(program);
    rows.push(await measure(setting, "shown, in use, motion on", true));
    await sleep(30_000); // the motion comes to rest
    rows.push(await measure(setting, "shown, left alone, motion on"));
    await program.exec("document.documentElement.classList.add('reduce-motion')");
    rows.push(await measure(setting, "shown, in use, motion off", true));
    await program.exec("document.documentElement.classList.remove('reduce-motion')");
    await program.invoke("window:close");
    await waitUntil("the window to hide", async () => !(await visibleMainWindow()));
    rows.push(await measure(setting, "hidden"));
    await focus(program);
    rows.push(await measure(setting, "shown again, in use, motion on", true));
  } finally {
    await program.close();
  }
}

console.log(`\n| setting | state | CPU s/min | share of a core | PSS (MB) |\n|---|---|---|---|---|`);
for (const r of rows) console.log(`| ${r.setting} | ${r.state} | ${r.cpuSecondsPerMinute} | ${r.coreShare} | ${r.pssMb} |`);
process.exit(0);
