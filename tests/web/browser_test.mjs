// The browser build in a real browser: its pages, each one file, copied alone into an
// empty folder and opened from there (file://) in headless Chromium. The programs' pictures are
// compared byte for byte with the native programs' snapshots of the same frames, their keys,
// start overlay and end are checked, and pageview on the real clock has its sound checked against
// the native --wav in level; no page may ask for anything but itself. The index shows the title,
// each program's native picture and links to both pages. Served by scripts/serve-web.mjs, a page
// runs as it does from a disk, and the server keeps the build's other files to itself.
//
// Pictures are compared on the virtual clock (?clock=virtual): there the page's machine is frame
// for frame the headless one. On the real clock it follows the browser's timers, which wake it
// late by whole frames at times, and a program that waits for the retrace then sees fewer of
// them, as in a window on a busy machine.
//
//   node tests/web/browser_test.mjs BUILD_WEB BUILD_NATIVE
//
// BUILD_WEB holds index.html, pageview.html and burstad.html (make web); BUILD_NATIVE the native
// pageview and burstad (make build). Each failure is one line starting with FAIL; the exit code is
// 1 when anything failed, 2 for a wrong command line.
import { spawn, spawnSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { Browser } from "./chromium.mjs";
import { decodePng, firstDifference } from "./png.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const SERVER = path.join(here, "..", "..", "scripts", "serve-web.mjs");
const PAGES = ["index.html", "pageview.html", "burstad.html", "studio.html"];
// A page is one file of at most this many bytes; the studio, which holds both programs and the
// converters, of at most 1.5 MB.
const PAGE_BYTES = 600 * 1024;
const STUDIO_BYTES = 1536 * 1024;

// The index's pictures: the native programs' snapshots of these frames.
const INDEX_PICTURES = {
  "pageview.html": { program: "pageview", frame: 150, extra: [] },
  "burstad.html": { program: "burstad", frame: 160, extra: ["--time-of-day=12:00:00.00"] },
};

const KEYS = {
  Space: { key: " ", code: "Space", keyCode: 32, text: " " },
  Down: { key: "ArrowDown", code: "ArrowDown", keyCode: 40 },
  Escape: { key: "Escape", code: "Escape", keyCode: 27 },
};

// Text mode: 25 rows of 16 pixel rows; the last is the status line.
const TEXT_ROW_HEIGHT = 16;
const TEXT_ROWS = 25;

class Failure extends Error {}

// Functions the checks evaluate in the page.
const PAGE_HELPERS = `
  const visible = (selector) => {
    const element = document.querySelector(selector);
    if (element === null) return false;
    if (element.checkVisibility && !element.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true })) return false;
    const style = getComputedStyle(element);
    const box = element.getBoundingClientRect();
    return style.display !== "none" && style.visibility !== "hidden" && box.width > 0 && box.height > 0;
  };
  const state = () => window.korventa === undefined ? "no window.korventa" :
    \`started=\${korventa.started} frame=\${korventa.frame} ended=\${korventa.ended} exitCode=\${korventa.exitCode}\`;
`;

function inPage(body) {
  return `(() => { ${PAGE_HELPERS} ${body} })()`;
}

// Polls expression (a body returning a value) until it is truthy; the timeout names what it
// waited for and the machine's state at the time.
async function waitFor(page, what, body, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await page.evaluate(inPage(body));
    if (value) return value;
    if (Date.now() > deadline) {
      const state = await page.evaluate(inPage("return state();")).catch((error) => error.message);
      throw new Failure(`timed out after ${timeoutMs / 1000} s waiting for ${what} (${state})`);
    }
    await sleep(50);
  }
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// korventa.pixels() from the page, its bytes carried as base64.
async function pagePixels(page) {
  const picture = await page.evaluate(
    inPage(`
      const p = korventa.pixels();
      const d = p.data;
      if (!(d instanceof Uint8ClampedArray)) return { error: "pixels().data is no Uint8ClampedArray" };
      let binary = "";
      for (let i = 0; i < d.length; i += 0x8000) binary += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
      return { frame: p.frame, width: p.width, height: p.height, base64: btoa(binary) };
    `),
  );
  if (picture.error) throw new Failure(picture.error);
  return { frame: picture.frame, width: picture.width, height: picture.height, data: new Uint8Array(Buffer.from(picture.base64, "base64")) };
}

function timeOfDayOption(hundredths) {
  const two = (n) => String(n).padStart(2, "0");
  const h = Math.floor(hundredths / 360000);
  const m = Math.floor(hundredths / 6000) % 60;
  const s = Math.floor(hundredths / 100) % 60;
  return `${two(h)}:${two(m)}:${two(s)}.${two(hundredths % 100)}`;
}

// The native program's picture of frame, from its headless snapshot.
function nativePicture(context, program, frame, extra = []) {
  context.snapshots = (context.snapshots ?? 0) + 1;
  const png = path.join(context.temp, `${program}-${frame}-${context.snapshots}.png`);
  const args = ["--video=none", ...extra, `--max-frames=${frame + 1}`, `--snapshot=${frame}:${png}`];
  const run = spawnSync(path.join(context.buildNative, program), args, { encoding: "utf8", timeout: 120000 });
  const command = `${program} ${args.join(" ")}`;
  if (run.error) throw new Failure(`native ${command} did not run: ${run.error.message}`);
  if (run.status !== 0 && run.status !== 124) {
    throw new Failure(`native ${command} ended with ${run.status ?? run.signal}: ${run.stderr.trim().split("\n").at(-1) ?? ""}`);
  }
  try {
    return decodePng(readFileSync(png));
  } catch (error) {
    throw new Failure(`the snapshot of native ${command}: ${error.message}`);
  }
}

// The page's picture against the native snapshot of the same frame.
function comparePictures(context, program, picture, extra = []) {
  if (!Number.isInteger(picture.frame) || picture.frame < 0) throw new Failure(`pixels().frame is ${picture.frame}`);
  const native = nativePicture(context, program, picture.frame, extra);
  const difference = firstDifference(`the page's frame ${picture.frame}`, picture, "the native snapshot", native);
  if (difference !== null) throw new Failure(difference);
}

// Rows first..last (inclusive) of a text-mode picture, as bytes.
function textRows(picture, first, last) {
  const rowBytes = picture.width * 4 * TEXT_ROW_HEIGHT;
  return picture.data.subarray(first * rowBytes, (last + 1) * rowBytes);
}

// After `rows` rows down, text rows rows..23 of before are rows 0..23-rows of after (the status
// line aside). `held` says how long Down was down on the machine.
function checkScrolled(before, after, rows, held) {
  if (after.width !== before.width || after.height !== before.height || before.height !== TEXT_ROWS * TEXT_ROW_HEIGHT) {
    throw new Failure(`the picture after Down is ${after.width}x${after.height}, before it ${before.width}x${before.height}; text mode is 720x400`);
  }
  const last = TEXT_ROWS - 2;
  const moved = (by) => Buffer.compare(Buffer.from(textRows(after, 0, last - by)), Buffer.from(textRows(before, by, last))) === 0;
  if (moved(rows)) return;
  const shift = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12].find((by) => by !== rows && moved(by));
  const rowsHigh = (last + 1 - rows) * TEXT_ROW_HEIGHT;
  const difference = firstDifference(
    `frame ${after.frame} (after Down), rows 0..${last - rows}`,
    { width: after.width, height: rowsHigh, data: textRows(after, 0, last - rows) },
    `frame ${before.frame} (before it), rows ${rows}..${last}`,
    { width: before.width, height: rowsHigh, data: textRows(before, rows, last) },
  );
  throw new Failure(
    shift === 0
      ? `the text did not move after Down, pressed and let go at once (frame ${before.frame} to ${after.frame}; ${held})`
      : shift !== undefined
        ? `the text moved ${shift} rows after Down, not ${rows} (frame ${before.frame} to ${after.frame}; ${held})`
        : `the text did not move by ${rows} rows after Down (${held}): ${difference}`,
  );
}

// The frames a key's last press and release reached the machine in, from korventa.keys, once
// both have.
async function keyFrames(page, code) {
  return waitFor(
    page,
    `${code} pressed and let go to reach the machine (korventa.keys)`,
    `
      const keys = korventa.keys;
      if (!Array.isArray(keys)) return null;
      const up = keys.findLastIndex((k) => k.code === ${JSON.stringify(code)} && !k.down);
      const down = keys.findLastIndex((k) => k.code === ${JSON.stringify(code)} && k.down);
      return up > down && down >= 0 ? { pressed: keys[down].frame, released: keys[up].frame } : null;
    `,
    30000,
  );
}

// The canvas as the visitor sees it: something is drawn, at 4:3.
async function checkCanvasScreenshot(page) {
  const box = await page.evaluate(
    inPage(`
      const canvas = document.getElementById("screen");
      if (canvas === null) return null;
      const r = canvas.getBoundingClientRect();
      return { x: r.left + window.scrollX, y: r.top + window.scrollY, width: r.width, height: r.height };
    `),
  );
  if (box === null) throw new Failure("the page has no <canvas id=\"screen\">");
  if (box.width < 1 || box.height < 1) throw new Failure(`the canvas is ${box.width}x${box.height} on the page`);
  const shot = decodePng(await page.screenshot(box));
  const { width, height, data } = shot;
  if (Math.abs(width * 3 - height * 4) > 8) {
    throw new Failure(`the canvas shows at ${width}x${height} on the page, not 4:3 (${Math.round((width * 3) / 4)} high would be)`);
  }
  for (let i = 4; i < data.length; i += 4) {
    if (data[i] !== data[0] || data[i + 1] !== data[1] || data[i + 2] !== data[2]) return;
  }
  throw new Failure(`the canvas shows one colour only, RGB (${data[0]},${data[1]},${data[2]}), in its ${width}x${height} screenshot`);
}

// The canvas holds the picture the page has as the visitor sees it: at the size it shows at in
// device pixels (so that the browser does not scale it again), each pixel enlarged by the largest
// whole multiple that fits and then smoothed linearly the last fraction of the way, only where
// two runs of a pixel meet, as the window draws it (the taps below are worked out here on their
// own, in whole numbers, as a pixel's centre falls between two runs). The page draws only the
// rows that changed since its last drawing, and none may be left out. Read in an animation
// frame, after the page's own drawing in it and before the machine runs on. When a change came
// after this frame was asked for, the page draws it after this check in the frame: then the
// check waits for a frame asked for later.
async function checkCanvasDrawn(page, what) {
  const result = await page.evaluate(
    inPage(`
      const taps = (source, target) => {
        const k = Math.max(1, Math.floor(target / source)), sharp = k * source, den = 2 * target;
        const out = [];
        for (let o = 0; o < target; ++o) {
          const num = (2 * o + 1) * sharp - target;
          const j = num >= 0 ? Math.floor(num / den) : -1;
          if (j < 0 || j >= sharp - 1) { out.push([j < 0 ? 0 : source - 1, 0]); continue; }
          const index = Math.floor(j / k);
          if (Math.floor((j + 1) / k) === index) { out.push([index, 0]); continue; }
          const weight = Math.floor(((num - j * den) * 256 + Math.floor(den / 2)) / den);
          out.push(weight >= 256 ? [index + 1, 0] : [index, weight]);
        }
        return out;
      };
      const mix = (a, b, w) => (a * (256 - w) + b * w) >> 8;
      return new Promise((resolve) => requestAnimationFrame(function check() {
        if (korventa.undrawn) {
          setTimeout(() => requestAnimationFrame(check));
          return;
        }
        const canvas = document.getElementById("screen");
        const p = korventa.pixels();
        const box = canvas.getBoundingClientRect();
        const ratio = window.devicePixelRatio || 1;
        const seen = \`\${Math.round(box.width * ratio)}x\${Math.round(box.height * ratio)}\`;
        if (\`\${canvas.width}x\${canvas.height}\` !== seen) {
          resolve({ frame: p.frame, size: \`\${canvas.width}x\${canvas.height}, shown at \${seen} device pixels\` });
          return;
        }
        const columns = taps(p.width, canvas.width), rows = taps(p.height, canvas.height);
        const shown = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
        const at = (x, y, c) => p.data[(y * p.width + x) * 4 + c];
        for (let y = 0; y < canvas.height; ++y) {
          const [sy, wy] = rows[y];
          for (let x = 0; x < canvas.width; ++x) {
            const [sx, wx] = columns[x];
            for (let c = 0; c < 4; ++c) {
              const across = (row) => wx ? mix(at(sx, row, c), at(sx + 1, row, c), wx) : at(sx, row, c);
              const expected = c === 3 ? 255 : wy ? mix(across(sy), across(sy + 1), wy) : across(sy);
              const value = shown[(y * canvas.width + x) * 4 + c];
              if (value !== expected) {
                resolve({ frame: p.frame, differs: \`canvas pixel (\${x}, \${y}) (picture pixel (\${sx}, \${sy})) is \${value} in channel \${c}, not \${expected}\` });
                return;
              }
            }
          }
        }
        resolve({ frame: p.frame });
      }));
    `),
  );
  if (result.size) throw new Failure(`the canvas is ${result.size} ${what}`);
  if (result.differs) throw new Failure(`the canvas is not frame ${result.frame} ${what}: ${result.differs}`);
}

// The end: the machine stopped with exit code 0 and says so on the #ended overlay.
async function checkEnded(page, what, timeoutMs) {
  await waitFor(page, `korventa.ended after ${what}`, "return korventa.ended === true;", timeoutMs);
  const end = await page.evaluate(
    inPage(`
      const overlay = document.getElementById("ended");
      return { exitCode: korventa.exitCode, shown: visible("#ended"), text: overlay === null ? null : overlay.textContent };
    `),
  );
  if (end.exitCode !== 0) throw new Failure(`korventa.exitCode is ${end.exitCode} after ${what}, not 0`);
  if (end.text === null) throw new Failure("the page has no #ended overlay");
  if (!end.shown) throw new Failure(`the #ended overlay is not shown after ${what}`);
  if (!/exit code 0\b/.test(end.text)) throw new Failure(`the #ended overlay says "${end.text.trim().replace(/\s+/g, " ")}", without "exit code 0"`);
}

// The level of the native --wav: the RMS of its first channel over `seconds` from its first sound.
function nativeLevel(context, seconds) {
  const wav = path.join(context.temp, "pageview.wav");
  const frames = Math.ceil((seconds + 4) * 70);
  const args = ["--video=none", `--max-frames=${frames}`, `--wav=${wav}`];
  const run = spawnSync(path.join(context.buildNative, "pageview"), args, { encoding: "utf8", timeout: 120000 });
  if (run.status !== 124) throw new Failure(`native pageview ${args.join(" ")} ended with ${run.status ?? run.signal}`);
  const bytes = readFileSync(wav);
  const rate = bytes.readUInt32LE(24);
  const channels = bytes.readUInt16LE(22);
  const samples = new Int16Array(bytes.buffer, bytes.byteOffset + 44, (bytes.length - 44) >> 1);
  let first = 0;
  while (first < samples.length && samples[first] === 0) first += channels;
  const end = Math.min(samples.length, first + Math.round(seconds * rate) * channels);
  let sum = 0;
  let count = 0;
  for (let i = first; i < end; i += channels) {
    const s = samples[i] / 32768;
    sum += s * s;
    ++count;
  }
  if (count === 0) throw new Failure("the native --wav is silent");
  return Math.sqrt(sum / count);
}

// The page's sound: pageview on the real clock, the machine's own chip played through the
// browser's audio. Over its first seconds it is not silent, and its level is the native one's
// within 3 dB (the same chip and tune; the timing of a note may differ by a frame).
async function checkSound(context, page) {
  await openProgram(context, page, "pageview.html?autostart=1");
  await waitFor(page, "5 seconds of sound from the page", "return korventa.sound.seconds >= 5;", 30000);
  const sound = await page.evaluate("JSON.stringify(korventa.sound)").then(JSON.parse);
  if (!(sound.rms > 0)) throw new Failure(`the page's sound is silent: ${JSON.stringify(sound)}`);
  const native = nativeLevel(context, sound.seconds);
  const db = 20 * Math.log10(sound.rms / native);
  if (Math.abs(db) > 3) {
    throw new Failure(`the page's sound is ${db.toFixed(1)} dB from the native --wav over ${sound.seconds.toFixed(1)} s (RMS ${sound.rms.toFixed(4)} against ${native.toFixed(4)})`);
  }
  checkAlone(context, page, "pageview.html");
  return `its sound over ${sound.seconds.toFixed(1)} s is ${db >= 0 ? "+" : ""}${db.toFixed(2)} dB from the native --wav`;
}

async function openProgram(context, page, file, base = context.base) {
  await page.watchRequests();
  await page.navigate(base + file);
  await waitFor(page, `window.korventa on ${file}`, "return window.korventa !== undefined;", 10000);
}

// A page needs nothing beside it: it asked for no URL but its own and data: URLs.
function checkAlone(context, page, file) {
  const own = context.base + file;
  const others = page.requests.filter((url) => !url.startsWith("data:") && url.split(/[?#]/)[0] !== own);
  if (others.length > 0) {
    throw new Failure(`${file}, opened from a folder of its own, asked for ${[...new Set(others)].join(", ")}`);
  }
}

async function testPageview(context, page) {
  const notes = [];
  await openProgram(context, page, "pageview.html?clock=virtual");
  const before = await page.evaluate(inPage(`return { started: korventa.started, frame: korventa.frame, shown: visible("#start") };`));
  if (!before.shown) throw new Failure("the #start overlay is not shown before the first key");
  if (before.started !== false) throw new Failure(`korventa.started is ${before.started} before the first key, not false`);
  await sleep(300);
  const still = await page.evaluate("korventa.frame");
  if (still !== -1) throw new Failure(`korventa.frame is ${still} before the first key, not -1: the machine did not wait`);

  await page.press(KEYS.Space);
  await waitFor(page, "korventa.started after a key on the #start overlay", "return korventa.started === true;", 5000);
  await waitFor(page, "the #start overlay to go after the first key", 'return !visible("#start");', 5000);
  await waitFor(page, "frame 150 of pageview", "return korventa.frame >= 150;", 60000);

  await checkCanvasScreenshot(page);
  const first = await pagePixels(page);
  comparePictures(context, "pageview", first);
  notes.push(`frame ${first.frame} matches the native snapshot`);

  // Down, pressed and let go at once, reaches the machine a frame or more apart (the page holds a
  // tap for a frame; the browser may pass the two events on a frame apart or more). The text
  // scrolls one row in each frame the program saw Down held: one a frame after the press, up to
  // the frame of the release.
  await page.press(KEYS.Down);
  const { pressed, released } = await keyFrames(page, KEYS.Down.code);
  const held = `Down reached the machine in frame ${pressed}, its release in frame ${released}`;
  if (!(Number.isInteger(pressed) && Number.isInteger(released) && released > pressed)) {
    throw new Failure(`korventa.keys says ${held}: a tap is held for a frame at least`);
  }
  await waitFor(page, `frame ${released + 2} after Down`, `return korventa.frame >= ${released + 2};`, 30000);
  checkScrolled(first, await pagePixels(page), released - pressed, held);
  notes.push(released === pressed + 1 ? "Down scrolls one row" : `Down, held ${released - pressed} frames, scrolls as many rows`);
  // The meters move in every frame, the scroll moved the text: the canvas shows all of it.
  for (let i = 0; i < 3; ++i) await checkCanvasDrawn(page, "after Down");
  notes.push("the canvas shows each changed picture in full");

  await page.press(KEYS.Escape);
  await checkEnded(page, "Escape", 10000);
  notes.push("Escape ends it with exit code 0");
  checkAlone(context, page, "pageview.html");
  return notes;
}

async function testBurstad(context, page) {
  const notes = [];
  await openProgram(context, page, "burstad.html?autostart=1&clock=virtual");
  await waitFor(page, "korventa.started with ?autostart=1", "return korventa.started === true;", 5000);
  if (await page.evaluate(inPage('return visible("#start");'))) throw new Failure("the #start overlay is shown with ?autostart=1");
  await waitFor(page, "frame 100 of burstad", "return korventa.frame >= 100;", 60000);
  // Its flashes change the whole screen at once: the canvas shows them in full.
  for (let i = 0; i < 5; ++i) await checkCanvasDrawn(page, "among the flashes");

  const picture = await pagePixels(page);
  const timeOfDay = await page.evaluate("korventa.timeOfDay");
  if (!Number.isInteger(timeOfDay) || timeOfDay < 0 || timeOfDay >= 8640000) {
    throw new Failure(`korventa.timeOfDay is ${timeOfDay}, not hundredths of a second of one day`);
  }
  const clock = timeOfDayOption(timeOfDay);
  comparePictures(context, "burstad", picture, [`--time-of-day=${clock}`]);
  notes.push(`frame ${picture.frame} matches the native snapshot at --time-of-day=${clock}`);

  await page.press(KEYS.Space);
  await checkEnded(page, "a key", 10000);
  notes.push("a key ends it with exit code 0");
  checkAlone(context, page, "burstad.html");
  return notes;
}

// The index, the release's home page: its title is its heading, and it shows a picture of each
// program, the native snapshot of a fixed frame, linked to the program's page beside it.
async function testIndex(context, page) {
  await page.watchRequests();
  await page.navigate(context.base + "index.html");
  const index = await waitFor(
    page,
    "the index's pictures to load",
    `
      const images = [...document.images];
      if (!images.every((image) => image.complete)) return null;
      return {
        title: document.title,
        heading: document.querySelector("h1")?.textContent ?? null,
        images: images.map((image) => ({ link: image.closest("a")?.getAttribute("href") ?? null, src: image.getAttribute("src"), width: image.naturalWidth })),
        links: [...document.querySelectorAll("a[href]")].map((a) => a.getAttribute("href")),
      };
    `,
    10000,
  );
  if (index.title.trim() === "") throw new Failure("the index has no title");
  if (index.heading?.trim() !== index.title.trim()) throw new Failure(`the index's heading is ${JSON.stringify(index.heading)}, its title "${index.title}"`);
  const links = [...new Set(index.links)].sort();
  if (links.join(" ") !== "burstad.html pageview.html studio.html") {
    throw new Failure(`the index links to ${links.join(", ") || "nothing"}, not to burstad.html, pageview.html and studio.html`);
  }
  const linked = index.images.map((image) => image.link).sort();
  if (linked.join(" ") !== "burstad.html pageview.html") {
    throw new Failure(`the index has ${index.images.length} pictures, linked to ${linked.join(", ")}: one for each of burstad.html and pageview.html`);
  }
  for (const image of index.images) {
    const { program, frame, extra } = INDEX_PICTURES[image.link];
    const data = /^data:image\/png;base64,(.*)$/s.exec(image.src ?? "");
    if (data === null || image.width === 0) throw new Failure(`the index's picture of ${program} is no PNG in the page (${(image.src ?? "").slice(0, 40)})`);
    let shown;
    try {
      shown = decodePng(Buffer.from(data[1], "base64"));
    } catch (error) {
      throw new Failure(`the index's picture of ${program}: ${error.message}`);
    }
    const difference = firstDifference(`the index's picture of ${program}`, shown, `the native snapshot of frame ${frame}`, nativePicture(context, program, frame, extra));
    if (difference !== null) throw new Failure(difference);
  }
  checkAlone(context, page, "index.html");
  return [`"${index.title}", both programs' pictures as the native snapshots, linked to their pages`];
}

// Each page is one file, small enough to hand around.
function checkPageFiles(buildWeb) {
  const sizes = PAGES.map((file) => ({ file, bytes: statSync(path.join(buildWeb, file)).size }));
  const limit = (file) => file === "studio.html" ? STUDIO_BYTES : PAGE_BYTES;
  const large = sizes.filter(({ file, bytes }) => bytes > limit(file));
  const shown = (list) => list.map(({ file, bytes }) => `${file} ${Math.ceil(bytes / 1024)} KB`).join(", ");
  if (large.length > 0) throw new Failure(`${shown(large)}: more than ${large.map(({ file }) => limit(file) / 1024).join(", ")} KB`);
  return `${shown(sizes)}`;
}

// The server gives the pages and nothing else of the build folder; a page served runs as it does
// from a disk.
async function testServed(context, page, base) {
  for (const file of ["CMakeCache.txt", "build.ninja", "web-files.txt"]) {
    const answer = await fetch(base + file);
    if (answer.status !== 404) throw new Failure(`serve-web.mjs answers ${answer.status} for /${file}, not 404`);
  }
  await openProgram(context, page, "pageview.html?autostart=1&clock=virtual", base);
  await waitFor(page, "frame 150 of the served pageview", "return korventa.frame >= 150;", 60000);
  const picture = await pagePixels(page);
  comparePictures(context, "pageview", picture);
  return [`the build's other files are not served; pageview.html from ${base} shows frame ${picture.frame} as the native snapshot`];
}

function startServer(buildWeb) {
  const server = spawn(process.execPath, [SERVER, "0", buildWeb], { stdio: ["ignore", "pipe", "pipe"] });
  const address = new Promise((resolve, reject) => {
    let out = "";
    let err = "";
    const timer = setTimeout(() => reject(new Error("timed out after 10 s waiting for serve-web.mjs to print its address")), 10000);
    server.stdout.setEncoding("utf8");
    server.stderr.setEncoding("utf8");
    server.stderr.on("data", (text) => (err += text));
    server.stdout.on("data", (text) => {
      out += text;
      const newline = out.indexOf("\n");
      if (newline !== -1) {
        clearTimeout(timer);
        resolve(out.slice(0, newline).trim());
      }
    });
    server.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`serve-web.mjs ended with ${code}: ${err.trim().split("\n").at(-1) ?? ""}`));
    });
  });
  return { server, address };
}

async function main() {
  if (process.argv.length !== 4) {
    console.error("usage: node tests/web/browser_test.mjs BUILD_WEB BUILD_NATIVE");
    process.exit(2);
  }
  const buildWeb = path.resolve(process.argv[2]);
  const buildNative = path.resolve(process.argv[3]);
  const missing = [
    ...PAGES.map((file) => path.join(buildWeb, file)),
    ...["pageview", "burstad"].map((file) => path.join(buildNative, file)),
  ].filter((file) => !existsSync(file));
  if (missing.length > 0) {
    console.error(`FAIL missing: ${missing.join(", ")} (make web builds the pages, make build the native programs)`);
    process.exit(1);
  }

  const temp = mkdtempSync(path.join(os.tmpdir(), "korventa-web-test-"));
  let browser = null;
  let server = null;
  const cleanUpNow = () => {
    browser?.killGroup();
    server?.kill("SIGKILL");
    rmSync(temp, { recursive: true, force: true });
  };
  for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
    process.on(signal, () => {
      cleanUpNow();
      process.exit(128 + os.constants.signals[signal]);
    });
  }

  let failures = 0;
  try {
    // The pages alone in a folder, as a visitor may keep them.
    const alone = path.join(temp, "pages");
    mkdirSync(alone);
    for (const file of PAGES) copyFileSync(path.join(buildWeb, file), path.join(alone, file));
    const base = pathToFileURL(alone).href + "/";
    const started = startServer(buildWeb);
    server = started.server;
    const served = await started.address;
    browser = await Browser.launch({ userDataDir: path.join(temp, "profile") });
    const version = await browser.version();
    console.log(`${version.product}, pages from ${base}`);
    const context = { base, buildNative, temp };
    try {
      console.log(`ok pages: ${checkPageFiles(buildWeb)}`);
    } catch (error) {
      ++failures;
      console.log(`FAIL pages: ${error instanceof Failure ? error.message : error.stack ?? error}`);
    }
    for (const [program, test] of [
      ["pageview", testPageview],
      ["burstad", testBurstad],
      ["pageview sound", (c, p) => checkSound(c, p).then((note) => [note])],
      ["index", testIndex],
      ["served", (c, p) => testServed(c, p, served)],
    ]) {
      const page = await browser.newPage();
      try {
        const notes = await test(context, page);
        console.log(`ok ${program}: ${notes.join("; ")}`);
      } catch (error) {
        ++failures;
        console.log(`FAIL ${program}: ${error instanceof Failure ? error.message : error.stack ?? error}`);
        for (const problem of page.problems.slice(0, 5)) console.log(`  the page reported ${problem}`);
      } finally {
        await page.close();
      }
    }
  } catch (error) {
    ++failures;
    console.log(`FAIL ${error.message}`);
  } finally {
    await browser?.close();
    if (server !== null) {
      server.kill("SIGTERM");
      if (server.exitCode === null) await new Promise((resolve) => server.once("exit", resolve));
    }
    rmSync(temp, { recursive: true, force: true });
  }
  console.log(failures === 0 ? "browser test: all passed" : `browser test: ${failures} failed`);
  process.exit(failures === 0 ? 0 : 1);
}

main();
