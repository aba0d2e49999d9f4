// The advert studio in headless Chromium, against `make advert WEB=1` of the same files:
//   - studio.html, alone in an empty folder and opened from there, shows both programs (ours);
//   - the files go in through its file inputs and the fields are typed: then its pages are byte for
//     byte the advert's (both as the studio holds them and as its download links save them), and
//     the programs' pictures on the virtual clock are the advert's native snapshots of the same
//     frames;
//   - a broken page is refused with the message the native pagec gives for it, and the adverts
//     that ran before keep running.
//
//   node tests/web/studio_test.mjs OUT PAGEC --page=F --tune=F --font=F --title=T --name=N
//                                  --number=N --broken=F
//
// OUT is make advert's folder (studio.html, pageview.html, burstad.html and the native programs)
// for the same page, tune, font, title, name and number; PAGEC the native pagec. Each failure is
// one line starting with FAIL; the exit code is 1 when anything failed, 2 for a wrong command
// line. Timings are reported, not checked.
import { spawnSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, existsSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { Browser } from "./chromium.mjs";
import { decodePng, firstDifference } from "./png.mjs";

class Failure extends Error {}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function options(argv) {
  const wanted = ["page", "tune", "font", "title", "name", "number", "broken"];
  const given = {};
  for (const arg of argv.slice(2)) {
    const match = /^--([a-z]+)=(.*)$/s.exec(arg);
    if (!match || !wanted.includes(match[1])) return null;
    given[match[1]] = match[2];
  }
  return wanted.every((name) => name in given) ? given : null;
}

async function waitFor(page, what, expression, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await page.evaluate(expression);
    if (value) return value;
    if (Date.now() > deadline) {
      const state = await page.evaluate("JSON.stringify({ builds: studio.builds, busy: studio.busy, error: studio.error, frames: studio.frames() })")
        .catch((error) => error.message);
      throw new Failure(`timed out after ${timeoutMs / 1000} s waiting for ${what} (${state})`);
    }
    await sleep(50);
  }
}

const frameOf = (program) => `document.getElementById("frame-${program}").contentWindow`;

// A program's last picture in the studio's frame, with its frame number and (burstad) its clock.
async function framePixels(page, program) {
  const picture = await page.evaluate(`(() => {
    const k = ${frameOf(program)}.korventa;
    const p = k.pixels();
    let binary = "";
    for (let i = 0; i < p.data.length; i += 0x8000) binary += String.fromCharCode.apply(null, p.data.subarray(i, i + 0x8000));
    return { frame: p.frame, width: p.width, height: p.height, base64: btoa(binary), timeOfDay: k.timeOfDay };
  })()`);
  return { ...picture, data: new Uint8Array(Buffer.from(picture.base64, "base64")) };
}

function timeOfDayOption(hundredths) {
  const two = (n) => String(n).padStart(2, "0");
  return `${two(Math.floor(hundredths / 360000))}:${two(Math.floor(hundredths / 6000) % 60)}:` +
         `${two(Math.floor(hundredths / 100) % 60)}.${two(hundredths % 100)}`;
}

// The picture against the advert's native program's snapshot of the same frame.
function compareWithNative(out, temp, program, picture) {
  const png = path.join(temp, `${program}-${picture.frame}.png`);
  const extra = program === "burstad" ? [`--time-of-day=${timeOfDayOption(picture.timeOfDay)}`] : [];
  const args = ["--video=none", "--audio=off", ...extra, `--max-frames=${picture.frame + 1}`, `--snapshot=${picture.frame}:${png}`];
  const run = spawnSync(path.join(out, program), args, { encoding: "utf8", timeout: 120000 });
  if (run.status !== 124) throw new Failure(`native ${program} ${args.join(" ")} ended with ${run.status ?? run.signal}`);
  const difference = firstDifference(`the studio's ${program} at frame ${picture.frame}`, picture,
                                     "the advert's native snapshot", decodePng(readFileSync(png)));
  if (difference !== null) throw new Failure(difference);
}

async function setFile(page, input, file) {
  const { root } = await page.send("DOM.getDocument", { depth: 0 });
  const { nodeId } = await page.send("DOM.querySelector", { nodeId: root.nodeId, selector: `#${input}` });
  await page.send("DOM.setFileInputFiles", { nodeId, files: [file] });
}

async function typeField(page, id, value) {
  await page.evaluate(`(() => { const f = document.getElementById(${JSON.stringify(id)});
    f.value = ${JSON.stringify(value)}; f.dispatchEvent(new Event("input")); })()`);
}

// Both programs' frames running a page newer than `builds` builds, each past frame `frame`.
function running(frame) {
  return `(() => { const f = studio.frames(); return !studio.busy && f.pageview >= ${frame} && f.burstad >= ${frame}; })()`;
}

async function main() {
  const out = path.resolve(process.argv[2] ?? "");
  const pagec = process.argv[3];
  const given = options(process.argv.slice(2));
  if (!given || !pagec) {
    console.error("usage: node tests/web/studio_test.mjs OUT PAGEC --page=F --tune=F --font=F --title=T --name=N --number=N --broken=F");
    process.exit(2);
  }
  const temp = mkdtempSync(path.join(os.tmpdir(), "korventa-studio-test-"));
  let browser = null;
  let failures = 0;
  const check = async (what, body) => {
    try {
      console.log(`ok ${what}: ${await body()}`);
    } catch (error) {
      ++failures;
      console.log(`FAIL ${what}: ${error instanceof Failure ? error.message : error.stack ?? error}`);
    }
  };
  try {
    const alone = path.join(temp, "studio");
    mkdirSync(alone);
    copyFileSync(path.join(out, "studio.html"), path.join(alone, "studio.html"));
    const downloads = path.join(temp, "downloads");
    mkdirSync(downloads);
    browser = await Browser.launch({ userDataDir: path.join(temp, "profile") });
    const page = await browser.newPage();
    await page.watchRequests();
    const url = pathToFileURL(path.join(alone, "studio.html")).href;

    await check("first picture", async () => {
      const opened = Date.now();
      await page.navigate(`${url}?clock=virtual`);
      await waitFor(page, "both programs' first pictures", running(1), 30000);
      const others = page.requests.filter((r) => !r.startsWith("data:") && !r.startsWith("blob:") && r.split(/[?#]/)[0] !== url);
      if (others.length) throw new Failure(`the studio asked for ${[...new Set(others)].join(", ")}`);
      return `both programs show ours ${Date.now() - opened} ms after the studio was opened, and it asked for nothing but itself`;
    });

    await check("the advert's files", async () => {
      const changed = Date.now();
      const builds = await page.evaluate("studio.builds");
      await setFile(page, "page-file", path.resolve(given.page));
      await setFile(page, "tune-file", path.resolve(given.tune));
      await setFile(page, "font-file", path.resolve(given.font));
      await typeField(page, "title", given.title);
      await typeField(page, "name", given.name);
      await typeField(page, "number", given.number);
      const wanted = { page: path.basename(given.page), tune: path.basename(given.tune), font: path.basename(given.font),
                       title: given.title, name: given.name, number: given.number };
      await waitFor(page, "a build of every file and field",
                    `studio.builds > ${builds} && !studio.busy && JSON.stringify(studio.built) === ${JSON.stringify(JSON.stringify(wanted))}`, 30000);
      const error = await page.evaluate("studio.error");
      if (error) throw new Failure(`the studio refused the advert's files: ${error}`);
      await waitFor(page, "both programs running the advert", running(1), 30000);
      const restart = Date.now() - changed;
      for (const program of ["pageview", "burstad"]) {
        const held = await page.evaluate(`studio.pages[${JSON.stringify(program)}]`);
        if (held !== readFileSync(path.join(out, `${program}.html`), "utf8")) {
          throw new Failure(`the studio's ${program}.html is not make advert's`);
        }
      }
      return `both pages are make advert's; the advert ran ${restart} ms after the first file was given ` +
             `(the last build took ${await page.evaluate("studio.milliseconds")} ms)`;
    });

    await check("download", async () => {
      await browser.connection.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads, eventsEnabled: true });
      for (const program of ["pageview", "burstad"]) {
        const done = browser.connection.waitForEvent("Browser.downloadProgress", { match: (p) => p.state === "completed", timeoutMs: 30000 });
        await page.evaluate(`document.querySelector('a.download[data-program="${program}"]').click()`);
        await done;
        const saved = path.join(downloads, `${program}.html`);
        if (!existsSync(saved)) throw new Failure(`no ${program}.html was saved (the folder holds ${readdirSync(downloads).join(", ")})`);
        if (!readFileSync(saved).equals(readFileSync(path.join(out, `${program}.html`)))) {
          throw new Failure(`the downloaded ${program}.html is not make advert's`);
        }
      }
      return "pageview.html and burstad.html as saved are byte for byte make advert's";
    });

    await check("pictures", async () => {
      await waitFor(page, "frame 150 of both programs", running(150), 60000);
      const notes = [];
      for (const program of ["pageview", "burstad"]) {
        const picture = await framePixels(page, program);
        compareWithNative(out, temp, program, picture);
        notes.push(`${program}'s frame ${picture.frame}`);
      }
      return `${notes.join(" and ")} are the advert's native snapshots`;
    });

    await check("a broken page", async () => {
      const broken = path.resolve(given.broken);
      const native = spawnSync(pagec, [path.basename(broken), path.join(temp, "refused.bin")], { cwd: path.dirname(broken), encoding: "utf8" });
      if (native.status !== 1) throw new Failure(`the native pagec ended with ${native.status} on ${broken}`);
      const before = await page.evaluate("studio.frames()");
      const pages = await page.evaluate("studio.pages.pageview");
      await setFile(page, "page-file", broken);
      await waitFor(page, "the studio's refusal", "studio.error !== ''", 30000);
      const shown = await page.evaluate("document.getElementById('message').textContent");
      if (shown !== native.stderr.trim()) throw new Failure(`the studio says ${JSON.stringify(shown)}, pagec ${JSON.stringify(native.stderr.trim())}`);
      if (await page.evaluate("studio.pages.pageview") !== pages) throw new Failure("the studio's pages changed");
      await waitFor(page, "the adverts to go on running", `(() => { const f = studio.frames(); return f.pageview > ${before.pageview + 10} && f.burstad > ${before.burstad + 10}; })()`, 30000);
      return `it says "${shown}" as pagec does, and the adverts go on`;
    });
  } catch (error) {
    ++failures;
    console.log(`FAIL ${error.message}`);
  } finally {
    await browser?.close();
    rmSync(temp, { recursive: true, force: true });
  }
  console.log(failures ? `studio test: ${failures} failed` : "studio test: all passed");
  process.exit(failures ? 1 : 0);
}

main();
