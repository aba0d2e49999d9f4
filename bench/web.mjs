// The page's running cost against the native window's, both with sound, on the real clock.
//
//   node bench/web.mjs BUILD_WEB BUILD_NATIVE      (bench/web.sh runs it)
//
// For each program (pageview, burstad) the runs alternate: the page in headless Chromium, then the
// native window under Xvfb, then the page again, and so on, BENCH_PAIRS pairs. A run settles
// first (the page until it runs with its audio running, or two seconds without a write to its sound
// card, and a second more; the window a second), then its CPU time (user + system, from
// /proc/PID/stat) is taken over BENCH_SECONDS: for the page, of every
// process of Chromium's tree together (browser, renderer, GPU and audio services); for the window,
// of the program. Chromium plays the page's sound on its own audio output; the window's goes to
// SDL's disk driver into /dev/null, which asks for samples at the real rate like a sound card.
//
// Each run prints its share of one core; each program then its ratio page / window per pair, as
// the median and the spread [min-max].
//
//   BENCH_SECONDS  (20) the window of time of each run
//   BENCH_PAIRS    (3) the pairs of runs for each program
//   BENCH_PROGRAMS ("pageview burstad")
//   BENCH_PAGES    (BUILD_WEB) the folder of the pages to open, for a page patched to try something
//                  (bench/web-floor: a page that does nothing but what every page with a picture
//                  and sound does, the floor under any page's cost)
//   BENCH_WINDOW   (1280,1024) Chromium's window, whose page shows the picture as large as it
//                  allows (1212x909 there); 760,655 shows it at 720x540, the native window's size
//                  on the 1280x1024 screen
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { Browser } from "../tests/web/chromium.mjs";

const seconds = Number(process.env.BENCH_SECONDS ?? 20);
const pairs = Number(process.env.BENCH_PAIRS ?? 3);
const programs = (process.env.BENCH_PROGRAMS ?? "pageview burstad").split(/\s+/).filter(Boolean);
const windowSize = process.env.BENCH_WINDOW ?? "1280,1024";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const ticksPerSecond = 100;  // USER_HZ, as getconf CLK_TCK says on Linux

// user + system ticks of a process, or null once it is gone.
function cpuTicks(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return null;
  }
}

// The process and all its descendants, as {pid: ticks}.
function treeTicks(root) {
  const children = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  const ticks = new Map();
  const stack = [root];
  while (stack.length) {
    const pid = stack.pop();
    const t = cpuTicks(pid);
    if (t !== null) ticks.set(pid, t);
    stack.push(...(children.get(pid) ?? []));
  }
  return ticks;
}

// The share of one core the tree under root used over the measuring window, in percent. A process
// that started meanwhile counts from zero; one that ended meanwhile is lost (none does while a
// page runs).
async function measureTree(root) {
  const before = treeTicks(root);
  const start = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const after = treeTicks(root);
  const elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  let used = 0;
  for (const [pid, t] of after) used += t - (before.get(pid) ?? 0);
  return (100 * used) / ticksPerSecond / elapsed;
}

async function pageRun(temp, pages, program) {
  const browser = await Browser.launch({ userDataDir: mkdtempSync(path.join(temp, "profile-")), args: [`--window-size=${windowSize}`] });
  try {
    const page = await browser.newPage();
    await page.navigate(pathToFileURL(path.join(pages, `${program}.html`)).href + "?autostart=1");
    const deadline = Date.now() + 30000;
    // Running with its sound, or, two seconds in with no write to its sound card, a program that
    // does not play (as the native window then opens no audio device).
    const playing = "window.korventa !== undefined && korventa.frame > 0 && " +
      "(korventa.sound.state === 'running' || (korventa.sound.state === 'none' && korventa.frame >= 140))";
    while (!(await page.evaluate(playing))) {
      if (Date.now() > deadline) throw new Error(`${program}.html did not run with its sound within 30 s`);
      await sleep(100);
    }
    await sleep(1000);
    const share = await measureTree(browser.child.pid);
    const state = await page.evaluate(
      "JSON.stringify({ frame: korventa.frame, sound: korventa.sound, canvas: (c => c.width + 'x' + c.height)(document.getElementById('screen')) })",
    ).then(JSON.parse);
    if (state.sound.state !== "running" && state.sound.state !== "none") {
      throw new Error(`${program}.html: its audio is ${state.sound.state}`);
    }
    const sound = state.sound.state === "none" ? "no sound asked for" : `${state.sound.seconds.toFixed(1)} s of sound`;
    return { share, note: `frame ${state.frame}, ${sound}, canvas ${state.canvas}` };
  } finally {
    await browser.close();
  }
}

async function nativeRun(buildNative, display, program) {
  const child = spawn(path.join(buildNative, program), ["--video=window"], {
    stdio: ["ignore", "ignore", "ignore"],
    env: { ...process.env, DISPLAY: display, SDL_AUDIODRIVER: "disk", SDL_DISKAUDIOFILE: "/dev/null" },
  });
  try {
    await sleep(1000);
    if (child.exitCode !== null) throw new Error(`${program} --video=window ended at once with ${child.exitCode}`);
    const share = await measureTree(child.pid);
    if (child.exitCode !== null) throw new Error(`${program} --video=window ended while measured`);
    return { share, note: "" };
  } finally {
    child.kill("SIGTERM");
    if (child.exitCode === null) await new Promise((resolve) => child.once("exit", resolve));
  }
}

async function startXvfb() {
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const display = await new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error("Xvfb gave no display within 10 s")), 10000);
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) {
        clearTimeout(timer);
        resolve(`:${text.trim()}`);
      }
    });
    xvfb.on("exit", (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  return { xvfb, display };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

async function main() {
  if (process.argv.length !== 4) {
    console.error("usage: node bench/web.mjs BUILD_WEB BUILD_NATIVE");
    process.exit(2);
  }
  const pages = path.resolve(process.env.BENCH_PAGES ?? process.argv[2]);
  const buildNative = path.resolve(process.argv[3]);
  const temp = mkdtempSync(path.join(os.tmpdir(), "korventa-web-bench-"));
  const { xvfb, display } = await startXvfb();
  try {
    console.log(`${os.cpus().length} cores, ${seconds} s a run, ${pairs} pairs, Chromium's window ${windowSize}, load ${os.loadavg()[0].toFixed(2)}`);
    for (const program of programs) {
      const ratios = [];
      for (let i = 0; i < pairs; ++i) {
        const page = await pageRun(temp, pages, program);
        const native = await nativeRun(buildNative, display, program);
        ratios.push(page.share / native.share);
        console.log(`${program} pair ${i + 1}: page ${page.share.toFixed(1)}% (${page.note}), window ${native.share.toFixed(1)}%, ` +
                    `${(page.share / native.share).toFixed(2)}x, load ${os.loadavg()[0].toFixed(2)}`);
      }
      console.log(`${program}: the page ${median(ratios).toFixed(2)}x the window [${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)}], goal at most 2x`);
    }
  } finally {
    xvfb.kill("SIGTERM");
    rmSync(temp, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(`web.mjs: ${error.message}`);
  process.exit(1);
});
