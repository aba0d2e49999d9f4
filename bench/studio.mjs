// The advert studio's two times, in headless Chromium:
//   - its first picture: from opening studio.html to both programs showing a picture;
//   - a restart: from a file given to both programs showing a picture made with it, for a 300-row
//     page of ANSI art, a 50-pattern module and a PC Screen Font (each given alone, in turn).
// The goals are 1 s each. The fixtures are made here with the native tools of BUILD.
//
//   node bench/studio.mjs BUILD_WEB BUILD      (BENCH_RUNS=5: fresh openings of the studio)
//
// Each run prints its times; then the median and the spread of each.
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { Browser } from "../tests/web/chromium.mjs";

const runs = Number(process.env.BENCH_RUNS ?? 5);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function fixtures(build, temp) {
  // A page of 300 rows of coloured text.
  let art = "";
  for (let row = 0; row < 300; ++row) art += `\x1b[0;${31 + (row % 7)}mrow ${row} of the bench's page ${"=".repeat(row % 50)}\r\n`;
  writeFileSync(path.join(temp, "tall.ans"), art, "latin1");
  // Our tune's source with its ten patterns copied up to fifty, all in the order list.
  const source = readFileSync(path.join(import.meta.dirname, "..", "assets", "tune.txt"), "utf8");
  const blocks = source.split(/^(?=pattern \d+$)/m);
  const head = blocks.shift().replace(/^order .*$/m, `order ${[...Array(50).keys()].join(" ")}`);
  const patterns = [];
  for (let i = 0; i < 50; ++i) patterns.push(blocks[i % blocks.length].replace(/^pattern \d+$/m, `pattern ${i}`));
  writeFileSync(path.join(temp, "fifty.txt"), head + patterns.join(""));
  const tunec = spawnSync(path.join(build, "tools", "tunec"), [path.join(temp, "fifty.txt"), path.join(temp, "fifty.hsc")], { encoding: "utf8" });
  if (tunec.status !== 0) throw new Error(`tunec: ${tunec.stderr}`);
  // Our typeface as a PC Screen Font (version 1, 256 glyphs, no table).
  const glyphs = readFileSync(path.join(build, "gen", "typeface.bin"));
  writeFileSync(path.join(temp, "ours.psf"), Buffer.concat([Buffer.from([0x36, 0x04, 0x00, 0x10]), glyphs]));
  return { page: path.join(temp, "tall.ans"), tune: path.join(temp, "fifty.hsc"), font: path.join(temp, "ours.psf") };
}

async function until(page, expression, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await page.evaluate(expression))) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${expression}`);
    await sleep(5);
  }
}

const showing = "(() => { const f = studio.frames(); return !studio.busy && f.pageview >= 1 && f.burstad >= 1; })()";

async function setFile(page, input, file) {
  const { root } = await page.send("DOM.getDocument", { depth: 0 });
  const { nodeId } = await page.send("DOM.querySelector", { nodeId: root.nodeId, selector: `#${input}` });
  await page.send("DOM.setFileInputFiles", { nodeId, files: [file] });
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length % 2 ? sorted[sorted.length >> 1] : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
};

async function main() {
  if (process.argv.length !== 4) {
    console.error("usage: node bench/studio.mjs BUILD_WEB BUILD");
    process.exit(2);
  }
  const studio = pathToFileURL(path.resolve(process.argv[2], "studio.html")).href;
  const temp = mkdtempSync(path.join(os.tmpdir(), "korventa-studio-bench-"));
  const times = { first: [], page: [], tune: [], font: [] };
  try {
    const files = fixtures(path.resolve(process.argv[3]), temp);
    console.log(`${os.cpus().length} cores, load ${os.loadavg()[0].toFixed(2)}; a 300-row page, a 50-pattern module, a PC Screen Font`);
    for (let run = 0; run < runs; ++run) {
      const profile = path.join(temp, `profile-${run}`);
      mkdirSync(profile);
      const browser = await Browser.launch({ userDataDir: profile });
      try {
        const page = await browser.newPage();
        const opened = performance.now();
        await page.navigate(studio);
        await until(page, `window.studio !== undefined && ${showing}`);
        times.first.push(performance.now() - opened);
        for (const slot of ["page", "tune", "font"]) {
          const builds = await page.evaluate("studio.builds");
          const given = performance.now();
          await setFile(page, `${slot}-file`, files[slot]);
          await until(page, `studio.builds > ${builds} && studio.built.${slot} === ${JSON.stringify(path.basename(files[slot]))} && ${showing}`);
          times[slot].push(performance.now() - given);
          if (await page.evaluate("studio.error")) throw new Error(`the studio refused ${files[slot]}: ${await page.evaluate("studio.error")}`);
        }
        console.log(`run ${run + 1}: first picture ${times.first.at(-1).toFixed(0)} ms; restart with the page ` +
                    `${times.page.at(-1).toFixed(0)} ms, the module ${times.tune.at(-1).toFixed(0)} ms, the font ${times.font.at(-1).toFixed(0)} ms`);
      } finally {
        await browser.close();
      }
    }
    for (const [what, values] of Object.entries(times)) {
      console.log(`${what === "first" ? "first picture" : `restart (${what})`}: median ${median(values).toFixed(0)} ms ` +
                  `[${Math.min(...values).toFixed(0)}-${Math.max(...values).toFixed(0)}], goal at most 1000 ms`);
    }
  } finally {
    rmSync(temp, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(`studio.mjs: ${error.message}`);
  process.exit(1);
});
