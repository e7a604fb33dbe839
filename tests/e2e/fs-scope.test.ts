// What a page can do to its own file scope in the real program: the record of
// picked folders is out of its reach, a stored record grants only what a pick
// could have made, and a link in the data folder leads no write outside.
import { existsSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";

import { afterEach, describe, expect, it } from "vitest";

import { Program, freshHome } from "./harness";

const everything = JSON.stringify({ folders: [{ path: "/", recursive: true }] });
// Where the program keeps the record: the user's state folder.
const recordIn = (env: NodeJS.ProcessEnv) => join(env.HOME as string, ".local/state/com.orvalix.orvalix/fs-scope.json");
const dataIn = (env: NodeJS.ProcessEnv) => join(env.XDG_DATA_HOME as string, "com.orvalix.orvalix");
const plant = (file: string, text: string) => {
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, text);
};

describe("the file scope of the real program", () => {
  let program: Program | undefined;
  afterEach(async () => {
    await program?.close();
    program = undefined;
  });

  it("refuses a page's write to the record of picked folders, and a new start opens nothing more", async () => {
    const env = freshHome();
    program = await Program.start([], env);
    const former = join(program.dataFolder(), "fs-scope.json");
    for (const path of [former, "fs-scope.json", recordIn(env)]) {
      expect(await program.invoke("fs:write_text_file", { path, data: everything })).toEqual({
        ok: false,
        error: `forbidden path: ${path}`,
      });
    }
    await program.close();

    program = await Program.start([], env);
    expect(await program.invoke("fs:read_text_file", { path: "/etc/hostname" })).toEqual({
      ok: false,
      error: "forbidden path: /etc/hostname",
    });
    const inHome = join(env.HOME as string, "planted.txt");
    expect(await program.invoke("fs:write_text_file", { path: inHome, data: "x" })).toEqual({
      ok: false,
      error: `forbidden path: ${inHome}`,
    });
  });

  it("keeps from a stored record only the folders a pick could have made", async () => {
    const env = freshHome();
    const home = env.HOME as string;
    const picked = join(home, "Picked");
    mkdirSync(picked);
    symlinkSync("/", join(home, "disk"));
    const record = JSON.stringify({
      folders: [
        { path: "/", recursive: true },
        { path: join(home, "disk"), recursive: true },
        { path: "/proc/self/root", recursive: true },
        { path: "etc", recursive: true },
        { path: `${home}/Picked/../../..`, recursive: true },
        { path: "/etc/", recursive: true },
        { path: "/etc", recursive: "yes" },
        { path: picked, recursive: true },
      ],
    });
    // In its place and in the former one: a record is read strictly wherever it is found.
    plant(recordIn(env), record);
    plant(join(dataIn(env), "fs-scope.json"), record);
    program = await Program.start([], env);
    for (const path of ["/etc/hostname", join(home, "disk/etc/hostname"), "/proc/self/root/etc/hostname"]) {
      expect(await program.invoke("fs:read_text_file", { path })).toEqual({ ok: false, error: `forbidden path: ${path}` });
    }
    const inPick = join(picked, "a", "b.txt");
    expect(await program.invoke("fs:mkdir", { path: dirname(inPick), recursive: true })).toEqual({ ok: true, value: null });
    expect(await program.invoke("fs:write_text_file", { path: inPick, data: "kept" })).toEqual({ ok: true, value: null });
    expect(readFileSync(inPick, "utf8")).toBe("kept");
  });

  it("moves a record left in the data folder to the state folder", async () => {
    const env = freshHome();
    const picked = join(env.HOME as string, "Backups");
    mkdirSync(picked);
    const former = join(dataIn(env), "fs-scope.json");
    plant(former, `${JSON.stringify({ folders: [{ path: picked, recursive: false }] }, null, 2)}\n`);
    program = await Program.start([], env);
    const target = join(picked, "full.dovrell");
    expect(await program.invoke("fs:write_text_file", { path: target, data: "x" })).toEqual({ ok: true, value: null });
    expect(existsSync(former)).toBe(false);
    expect(JSON.parse(readFileSync(recordIn(env), "utf8"))).toEqual({ folders: [{ path: picked, recursive: false }] });
  });

  it("writes nothing outside through a dangling link in the data folder", async () => {
    const env = freshHome();
    const outside = join(env.HOME as string, "outside");
    mkdirSync(outside);
    mkdirSync(dataIn(env), { recursive: true });
    symlinkSync(join(outside, "x.txt"), join(dataIn(env), "dangling"));
    program = await Program.start([], env);
    expect(await program.invoke("fs:write_text_file", { path: "dangling", data: "escaped" })).toEqual({
      ok: false,
      error: "forbidden path: dangling",
    });
    expect(await program.invoke("fs:read_text_file", { path: "dangling" })).toEqual({
      ok: false,
      error: "forbidden path: dangling",
    });
    expect(existsSync(join(outside, "x.txt"))).toBe(false);
  });
});
