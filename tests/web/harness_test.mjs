// Checks of the browser test's own parts, without the browser build: the PNG reader, the static
// server, Chromium over the pipe, and browser_test.mjs itself run against stand-in pages, each one
// file, that keep the pages' interface (window.korventa, #start, #ended) and show the native
// programs' snapshots, and a stand-in index, correct and with faults put in.
//
//   node tests/web/harness_test.mjs BUILD_NATIVE
import { spawn, spawnSync } from "node:child_process";
import fs, { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, unlinkSync, writeFileSync } from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";

import { FILE_LIST, startServer as startServerHere } from "../../scripts/serve-web.mjs";
import { Browser } from "./chromium.mjs";
import { decodePng, firstDifference } from "./png.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const SERVER = path.join(here, "..", "..", "scripts", "serve-web.mjs");
const BROWSER_TEST = path.join(here, "browser_test.mjs");

let failures = 0;
function check(condition, line) {
  if (!condition) {
    ++failures;
    console.log(`FAIL ${line}`);
  }
  return condition;
}

// --- PNG reader -------------------------------------------------------------------------------

function chunk(type, body) {
  const head = Buffer.from(type, "latin1");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(zlib.crc32(body, zlib.crc32(head)));
  const length = Buffer.alloc(4);
  length.writeUInt32BE(body.length);
  return Buffer.concat([length, head, body, crc]);
}

// A PNG whose row y uses filter filters[y % filters.length], encoded here independently of the
// reader: each filter's prediction is subtracted from the raw bytes.
function encodePng({ width, height, channels, depth = 8, colour = channels === 4 ? 6 : 2, pixels, filters }) {
  const stride = width * channels;
  const raw = Buffer.alloc(height * (stride + 1));
  for (let y = 0; y < height; ++y) {
    const filter = filters[y % filters.length];
    raw[y * (stride + 1)] = filter;
    for (let x = 0; x < stride; ++x) {
      const at = (yy, xx) => (yy < 0 || xx < 0 ? 0 : pixels[yy * stride + xx]);
      const a = at(y, x - channels);
      const b = at(y - 1, x);
      const c = at(y - 1, x - channels);
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      const predicted = [0, a, b, (a + b) >> 1, paeth][filter];
      raw[y * (stride + 1) + 1 + x] = (pixels[y * stride + x] - predicted) & 0xff;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = depth;
  header[9] = colour;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", zlib.deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

function testPngReader(buildNative, temp) {
  // Noise with runs, so that every filter has left, upper and upper-left neighbours to use.
  const width = 13;
  const height = 11;
  let seed = 7;
  const noise = (n) => Uint8Array.from({ length: n }, (_, i) => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 24) ^ (i % 5 === 0 ? 0 : 0x80));
  for (const channels of [3, 4]) {
    const pixels = noise(width * height * channels);
    for (const filters of [[0], [1], [2], [3], [4], [0, 1, 2, 3, 4], [4, 3, 2, 1, 0]]) {
      const decoded = decodePng(encodePng({ width, height, channels, pixels, filters }));
      const expected = new Uint8Array(width * height * 4);
      for (let i = 0; i < width * height; ++i) {
        for (let k = 0; k < 4; ++k) expected[i * 4 + k] = k < channels ? pixels[i * channels + k] : 255;
      }
      const difference = firstDifference("decoded", decoded, "encoded", { width, height, data: expected });
      check(difference === null, `PNG reader, ${channels} channels, filters ${filters}: ${difference}`);
    }
  }

  const good = encodePng({ width: 2, height: 2, channels: 3, pixels: new Uint8Array(12), filters: [0] });
  const badCrc = Buffer.from(good);
  badCrc[33 + 12] ^= 1; // a byte of the IDAT body
  const refused = [
    ["a 16-bit PNG", encodePng({ width: 2, height: 2, channels: 6, depth: 16, colour: 2, pixels: new Uint8Array(24), filters: [0] }), /bit depth 16/],
    ["a palette PNG", encodePng({ width: 2, height: 2, channels: 1, colour: 3, pixels: new Uint8Array(4), filters: [0] }), /colour type 3/],
    ["a wrong CRC", badCrc, /wrong CRC/],
    ["a file cut short", good.subarray(0, good.length - 12), /end chunk|cut short/],
    ["a filter type 5", encodePng({ width: 2, height: 2, channels: 3, pixels: new Uint8Array(12), filters: [5] }), /filter type 5/],
    ["no PNG", Buffer.from("GIF89a........"), /not a PNG/],
  ];
  for (const [what, bytes, message] of refused) {
    let error = null;
    try {
      decodePng(bytes);
    } catch (caught) {
      error = caught.message;
    }
    check(error !== null && message.test(error), `PNG reader on ${what}: ${error ?? "no error"}`);
  }

  // The programs' own snapshots (libpng's choice of filters).
  for (const [program, frame, size] of [
    ["pageview", 150, "720x400"],
    ["burstad", 100, "320x200"],
  ]) {
    const file = path.join(temp, `${program}.png`);
    const run = spawnSync(path.join(buildNative, program), ["--video=none", `--max-frames=${frame + 1}`, `--snapshot=${frame}:${file}`, "--time-of-day=12:00:00.00"]);
    if (!check(run.status === 124, `native ${program} ended with ${run.status}: ${run.stderr}`)) continue;
    const picture = decodePng(readFileSync(file));
    check(`${picture.width}x${picture.height}` === size, `${program}'s snapshot reads as ${picture.width}x${picture.height}, not ${size}`);
    const colours = new Set();
    for (let i = 0; i < picture.data.length; i += 4) colours.add((picture.data[i] << 16) | (picture.data[i + 1] << 8) | picture.data[i + 2]);
    check(colours.size > 2, `${program}'s snapshot reads as ${colours.size} colours`);
  }
}

// --- the server -------------------------------------------------------------------------------

function get(port, requestPath, method = "GET") {
  return new Promise((resolve, reject) => {
    const request = http.request({ host: "127.0.0.1", port, path: requestPath, method }, (response) => {
      const parts = [];
      response.on("data", (part) => parts.push(part));
      response.on("end", () => resolve({ status: response.statusCode, type: response.headers["content-type"], body: Buffer.concat(parts).toString() }));
    });
    request.on("error", reject);
    request.end();
  });
}

async function startServer(root) {
  const server = spawn(process.execPath, [SERVER, "0", root], { stdio: ["ignore", "pipe", "ignore"] });
  const url = await new Promise((resolve, reject) => {
    let out = "";
    server.stdout.on("data", (text) => {
      out += text;
      if (out.includes("\n")) resolve(out.split("\n")[0]);
    });
    server.on("exit", (code) => reject(new Error(`serve-web.mjs ended with ${code}`)));
  });
  return { server, url };
}

async function testServer(temp) {
  const root = path.join(temp, "site");
  mkdirSync(path.join(root, "sub"), { recursive: true });
  writeFileSync(path.join(temp, "secret.txt"), "secret");
  const files = { "index.html": "text/html", "a.js": "text/javascript", "a.wasm": "application/wasm", "a.css": "text/css", "a.png": "image/png", "a.json": "application/json", "sub/index.html": "text/html" };
  for (const name of Object.keys(files)) writeFileSync(path.join(root, name), name);
  symlinkSync(path.join(temp, "secret.txt"), path.join(root, "link.txt"));
  // Files of the folder that are not on its list, as a build folder has them.
  for (const name of ["CMakeCache.txt", "build.ninja", "b.js"]) writeFileSync(path.join(root, name), `${name} secret`);
  mkdirSync(path.join(root, "folder"));
  writeFileSync(path.join(root, FILE_LIST), [...Object.keys(files), "link.txt", "missing.html", "folder", ""].join("\n"));

  const { server, url } = await startServer(root);
  let exited = null;
  server.on("exit", (code, signal) => (exited = signal ?? code));
  try {
    const match = /^http:\/\/127\.0\.0\.1:(\d+)\/$/.exec(url);
    if (!check(match !== null, `serve-web's first line is "${url}", not its address`)) return;
    const port = Number(match[1]);
    for (const [name, type] of Object.entries(files)) {
      const answer = await get(port, `/${name}`);
      check(answer.status === 200 && answer.type?.split(";")[0] === type && answer.body === name, `serve-web /${name}: ${answer.status} ${answer.type} "${answer.body}"`);
    }
    for (const [folder, body] of [["/", "index.html"], ["/sub/", "sub/index.html"], ["/index.html?x=1", "index.html"]]) {
      const answer = await get(port, folder);
      check(answer.status === 200 && answer.body === body, `serve-web ${folder}: ${answer.status} "${answer.body}"`);
    }
    // Outside the folder, off the list, or no file: not found.
    for (const escape of ["/../secret.txt", "/sub/../../secret.txt", "/%2e%2e/secret.txt", "/sub/..%2f..%2fsecret.txt", "/..%5csecret.txt", "/link.txt", "/missing.html", "/folder", "/a.js%00.html", "/CMakeCache.txt", "/build.ninja", "/b.js", `/${FILE_LIST}`, "/sub", "/sub/index.html/"]) {
      const answer = await get(port, escape);
      check(answer.status === 404 && !answer.body.includes("secret"), `serve-web ${escape}: ${answer.status} "${answer.body}"`);
    }
    // Requests whose path cannot be read: a bad request, and the server goes on.
    for (const bad of ["//[", "//etc/passwd", "/%zz", "/%C0%AF"]) {
      const answer = await get(port, bad).catch((error) => ({ status: error.message, body: "" }));
      check(answer.status === 400 && !answer.body.includes("secret"), `serve-web ${bad}: ${answer.status} "${answer.body}"`);
    }
    const after = await get(port, "/index.html").catch((error) => ({ status: error.message }));
    check(after.status === 200 && exited === null, `serve-web after the bad requests: ${after.status}, ended with ${exited}`);
    const post = await get(port, "/index.html", "POST");
    check(post.status === 405, `serve-web POST: ${post.status}`);
  } finally {
    server.kill("SIGTERM");
  }

  // No list: refused at the start, with the reason.
  const bare = path.join(temp, "bare");
  mkdirSync(bare);
  const refused = spawnSync(process.execPath, [SERVER, "0", bare], { encoding: "utf8", timeout: 10000 });
  check(refused.status === 1 && refused.stderr.includes(FILE_LIST), `serve-web on a folder without ${FILE_LIST}: ${refused.status} ${refused.stderr}`);
}

// A link on the list that is swapped to a file outside the folder while the server opens it:
// the swap is made at the open itself, after every look the server could take at the path, so
// only a check of what was opened keeps the outside file in.
async function testSwappedLink(temp) {
  const root = path.join(temp, "swap");
  mkdirSync(root);
  // The same length, so that a server that stats one and sends the other still answers whole.
  writeFileSync(path.join(temp, "outside.txt"), "secret");
  writeFileSync(path.join(root, "inside.txt"), "inside");
  writeFileSync(path.join(root, FILE_LIST), "page.txt\n");
  const link = path.join(root, "page.txt");
  symlinkSync("inside.txt", link);
  const swap = () => {
    unlinkSync(link);
    symlinkSync(path.join(temp, "outside.txt"), link);
  };
  const server = await startServerHere(root, 0);
  const port = server.address().port;
  const opens = { promises: fs.promises.open, callback: fs.open };
  let swapping = false;
  fs.promises.open = function (file, ...rest) {
    if (swapping && String(file) === link) swap();
    return opens.promises.call(this, file, ...rest);
  };
  fs.open = function (file, ...rest) {
    if (swapping && String(file) === link) swap();
    return opens.callback.call(this, file, ...rest);
  };
  try {
    const before = await get(port, "/page.txt");
    check(before.status === 200 && before.body === "inside", `serve-web, a link on the list to a file inside: ${before.status} "${before.body}"`);
    swapping = true;
    const swapped = await get(port, "/page.txt");
    check(swapped.status === 404 && !swapped.body.includes("secret"), `serve-web, the link swapped to a file outside as it is opened: ${swapped.status} "${swapped.body}"`);
  } finally {
    fs.promises.open = opens.promises;
    fs.open = opens.callback;
    await new Promise((resolve) => server.close(resolve));
  }
}

// --- Chromium over the pipe -------------------------------------------------------------------

async function testChromium(temp) {
  const browser = await Browser.launch({ userDataDir: path.join(temp, "profile") });
  try {
    const page = await browser.newPage();
    const file = path.join(temp, "small.html");
    writeFileSync(
      file,
      `<!doctype html><body style="margin:0;background:#fff">
       <canvas id="c" width="40" height="30" style="width:80px;height:60px;display:block"></canvas>
       <script>
         const g = document.getElementById("c").getContext("2d");
         g.fillStyle = "#f00"; g.fillRect(0, 0, 20, 30); g.fillStyle = "#00f"; g.fillRect(20, 0, 20, 30);
         window.keys = [];
         for (const type of ["keydown", "keyup"]) document.addEventListener(type, (e) => keys.push(type + " " + e.code));
       </script>`,
    );
    await page.navigate(`file://${file}`);
    check((await page.evaluate("6 * 7")) === 42, "evaluate 6 * 7");
    let thrown = null;
    await page.evaluate("nope.nope").catch((error) => (thrown = error.message));
    check(thrown !== null && thrown.includes("ReferenceError"), `evaluate of a throwing expression: ${thrown}`);
    await page.press({ key: "ArrowDown", code: "ArrowDown", keyCode: 40 });
    await page.press({ key: " ", code: "Space", keyCode: 32, text: " " });
    const keys = await page.evaluate("keys.join(',')");
    check(keys === "keydown ArrowDown,keyup ArrowDown,keydown Space,keyup Space", `keys the page saw: ${keys}`);
    const shot = decodePng(await page.screenshot({ x: 0, y: 0, width: 80, height: 60 }));
    const at = (x, y) => [...shot.data.subarray((y * shot.width + x) * 4, (y * shot.width + x) * 4 + 3)].join(",");
    check(shot.width === 80 && shot.height === 60 && at(10, 30) === "255,0,0" && at(70, 30) === "0,0,255", `screenshot ${shot.width}x${shot.height}, left ${at(10, 30)}, right ${at(70, 30)}`);
    await page.close();
  } finally {
    await browser.close();
  }
  check(browser.exit !== null, "chromium still runs after close");
}

// --- browser_test.mjs against stand-in pages --------------------------------------------------

// A stand-in page: counts frames up to `frame` and holds there, showing the native snapshot of
// that frame (window.standin.image, base64); Down shifts the text up `scrollRows` rows and lets 40
// more frames pass, and its press and release show in korventa.keys a frame apart; the end key
// ends it with `exitCode` (or never, with `ends: false`). With `loads`, it loads that script from
// beside it. Its canvas holds the picture enlarged sharp to the size it shows at, as a page's
// does; with `canvas: "stretched"` the picture at its own size, left to the browser to enlarge;
// with `canvas: "smoothed"` enlarged by the canvas's own smoothing all the way.
const STANDIN_JS = `
(async () => {
  const program = document.body.dataset.program;
  const settings = window.standin.settings;
  if (settings.loads) document.head.appendChild(Object.assign(document.createElement("script"), { src: settings.loads }));
  const png = Uint8Array.from(atob(window.standin.image), (c) => c.charCodeAt(0));
  const bitmap = await createImageBitmap(new Blob([png], { type: "image/png" }), { colorSpaceConversion: "none", premultiplyAlpha: "none" });
  const canvas = document.getElementById("screen");
  const source = document.createElement("canvas");
  source.width = bitmap.width;
  source.height = bitmap.height;
  const s = source.getContext("2d");
  s.drawImage(bitmap, 0, 0);
  let data = new Uint8ClampedArray(s.getImageData(0, 0, bitmap.width, bitmap.height).data);
  const box = canvas.getBoundingClientRect();
  canvas.width = settings.canvas === "stretched" ? bitmap.width : Math.round(box.width * devicePixelRatio);
  canvas.height = settings.canvas === "stretched" ? bitmap.height : Math.round(box.height * devicePixelRatio);
  const g = canvas.getContext("2d");
  // Sharp enlarging: each pixel by the largest whole multiple, then linear the rest of the way.
  const taps = (source, target) => {
    const k = Math.max(1, Math.floor(target / source)), den = 2 * target;
    return Array.from({ length: target }, (_, o) => {
      const num = (2 * o + 1) * k * source - target, j = num >= 0 ? Math.floor(num / den) : -1;
      if (j < 0 || j >= k * source - 1) return [j < 0 ? 0 : source - 1, 0];
      if (Math.floor((j + 1) / k) === Math.floor(j / k)) return [Math.floor(j / k), 0];
      const w = Math.floor(((num - j * den) * 256 + target) / den);
      return w >= 256 ? [Math.floor(j / k) + 1, 0] : [Math.floor(j / k), w];
    });
  };
  const columns = taps(bitmap.width, canvas.width), rows = taps(bitmap.height, canvas.height);
  const draw = () => {
    if (settings.canvas === "stretched") {
      g.putImageData(new ImageData(new Uint8ClampedArray(data), bitmap.width, bitmap.height), 0, 0);
      return;
    }
    if (settings.canvas === "smoothed") {
      s.putImageData(new ImageData(new Uint8ClampedArray(data), bitmap.width, bitmap.height), 0, 0);
      g.imageSmoothingEnabled = true;
      g.drawImage(source, 0, 0, canvas.width, canvas.height);
      return;
    }
    const out = new ImageData(canvas.width, canvas.height);
    const mix = (a, b, w) => (a * (256 - w) + b * w) >> 8;
    for (let y = 0; y < canvas.height; ++y) {
      for (let x = 0; x < canvas.width; ++x) {
        for (let c = 0; c < 4; ++c) {
          const at = (px, py) => data[(py * bitmap.width + px) * 4 + c];
          const across = (py) => columns[x][1] ? mix(at(columns[x][0], py), at(columns[x][0] + 1, py), columns[x][1]) : at(columns[x][0], py);
          out.data[(y * canvas.width + x) * 4 + c] = rows[y][1] ? mix(across(rows[y][0]), across(rows[y][0] + 1), rows[y][1]) : across(rows[y][0]);
        }
      }
    }
    g.putImageData(out, 0, 0);
  };
  if (settings.breakPixel) data[(10 * bitmap.width + 20) * 4 + 1] ^= 4;
  let target = settings.frame;
  let undrawn = true;
  const k = window.korventa = {
    started: false, ended: false, exitCode: null, frame: -1, timeOfDay: settings.timeOfDay ?? 0, sound: settings.sound, keys: [],
    pixels: () => ({ frame: k.frame, width: bitmap.width, height: bitmap.height, data: new Uint8ClampedArray(data) }),
  };
  const tick = () => {
    if (k.ended) return;
    if (k.frame < target) ++k.frame;
    if (undrawn) draw();
    undrawn = false;
    requestAnimationFrame(tick);
  };
  const start = () => {
    k.started = true;
    document.getElementById("start").style.display = "none";
    requestAnimationFrame(tick);
  };
  if (new URLSearchParams(location.search).get("autostart") === "1") start();
  document.addEventListener("keydown", (event) => {
    if (!k.started) return start();
    if (event.code === "ArrowDown" && program === "pageview") {
      k.keys.push({ code: event.code, down: true, frame: k.frame + 1 });
      const row = bitmap.width * 4 * 16;
      const shifted = new Uint8ClampedArray(data);
      shifted.set(data.subarray(settings.scrollRows * row, 24 * row), 0);
      data = shifted;
      target = k.frame + 40;
      undrawn = true;
      return;
    }
    if ((program === "burstad" || event.code === "Escape") && settings.ends !== false) {
      k.ended = true;
      k.exitCode = settings.exitCode;
      const ended = document.getElementById("ended");
      ended.textContent = "The program ended with exit code " + settings.exitCode + ".";
      ended.style.display = "block";
    }
  });
  document.addEventListener("keyup", (event) => {
    const pressed = k.keys.findLast((key) => key.code === event.code && key.down);
    if (pressed !== undefined) k.keys.push({ code: event.code, down: false, frame: pressed.frame + 1 });
  });
})();
`;

function standinPage(program, settings, image) {
  return `<!doctype html><html><head><meta charset="utf-8"><style>
    body { margin: 0; background: #000; color: #fff }
    #screen { width: 640px; height: 480px; display: block }
    .overlay { position: fixed; left: 0; top: 0; width: 640px; height: 480px; background: rgba(0,0,0,.5) }
    #ended { display: none }
  </style></head><body data-program="${program}">
  <canvas id="screen"></canvas><div id="start" class="overlay">Click or press a key</div><div id="ended" class="overlay"></div>
  <script>window.standin = ${JSON.stringify({ settings, image: image.toString("base64") })};</script>
  <script>${STANDIN_JS}</script></body></html>`;
}

// A stand-in index: its title as its heading, each program's picture (or, with `swapPictures`,
// the other's) linked to its page, and a link to the studio.
function standinIndex(settings, pictures) {
  const picture = (program) => `data:image/png;base64,${pictures[settings.swapPictures ? { pageview: "burstad", burstad: "pageview" }[program] : program].toString("base64")}`;
  return `<!doctype html><html><head><meta charset="utf-8"><title>STAND-IN</title></head><body><h1>STAND-IN</h1>
  <p><a href="pageview.html"><img src="${picture("pageview")}"></a> <a href="pageview.html">pageview</a></p>
  <p><a href="burstad.html"><img src="${picture("burstad")}"></a> <a href="burstad.html">burstad</a></p>
  <p><a href="studio.html">studio</a></p></body></html>`;
}

function profilesOf(folder) {
  // Chromium processes whose command line names a profile under folder.
  const found = [];
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      if (readFileSync(`/proc/${pid}/cmdline`, "utf8").includes(folder)) found.push(pid);
    } catch {
      // gone
    }
  }
  return found;
}

async function runBrowserTest(site, buildNative, settings, pictures) {
  for (const program of ["pageview", "burstad"]) writeFileSync(path.join(site, `${program}.html`), standinPage(program, settings[program], pictures[`${program}-page`]));
  writeFileSync(path.join(site, "index.html"), standinIndex(settings.index ?? {}, pictures));
  // The studio is tested on its own (tests/web/studio_test.mjs); the browser test checks its size.
  writeFileSync(path.join(site, "studio.html"), "<!doctype html><title>studio</title>");
  const tmp = mkdtempSync(path.join(os.tmpdir(), "korventa-harness-tmp-"));
  const run = await new Promise((resolve) => {
    const child = spawn(process.execPath, [BROWSER_TEST, site, buildNative], { env: { ...process.env, TMPDIR: tmp }, stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    child.stdout.on("data", (text) => (output += text));
    child.stderr.on("data", (text) => (output += text));
    child.on("exit", (status) => resolve({ status, output }));
  });
  run.leftovers = readdirSync(tmp);
  run.processes = profilesOf(tmp);
  rmSync(tmp, { recursive: true, force: true });
  return run;
}

// The level browser_test.mjs expects of pageview's sound: the RMS of the first channel of the
// native --wav over `seconds` from its first sound.
function nativeLevel(buildNative, temp, seconds) {
  const wav = path.join(temp, "level.wav");
  spawnSync(path.join(buildNative, "pageview"), ["--video=none", `--max-frames=${Math.ceil((seconds + 4) * 70)}`, `--wav=${wav}`]);
  const bytes = readFileSync(wav);
  const channels = bytes.readUInt16LE(22);
  const rate = bytes.readUInt32LE(24);
  const samples = new Int16Array(bytes.buffer, bytes.byteOffset + 44, (bytes.length - 44) >> 1);
  let first = 0;
  while (first < samples.length && samples[first] === 0) first += channels;
  let sum = 0;
  let count = 0;
  for (let i = first; i < Math.min(samples.length, first + Math.round(seconds * rate) * channels); i += channels, ++count) sum += (samples[i] / 32768) ** 2;
  return Math.sqrt(sum / count);
}

async function testBrowserTest(buildNative, temp) {
  const site = path.join(temp, "standin");
  mkdirSync(site);
  // A script beside the pages, which a page that is not one file would load.
  mkdirSync(path.join(site, "parts"));
  writeFileSync(path.join(site, "parts", "pageview.js"), "");
  writeFileSync(path.join(site, FILE_LIST), ["index.html", "pageview.html", "burstad.html", "studio.html"].join("\n"));
  // 13:04:05.67, in hundredths of a second.
  const clock = 13 * 360000 + 4 * 6000 + 5 * 100 + 67;
  // The pages' pictures, and the index's (its own frames, at noon).
  const pictures = {};
  for (const [name, program, frame, time] of [["pageview-page", "pageview", 150, "13:04:05.67"], ["burstad-page", "burstad", 100, "13:04:05.67"], ["pageview", "pageview", 150, "12:00:00.00"], ["burstad", "burstad", 160, "12:00:00.00"]]) {
    const png = path.join(temp, `${name}.png`);
    const run = spawnSync(path.join(buildNative, program), ["--video=none", `--max-frames=${frame + 1}`, `--snapshot=${frame}:${png}`, `--time-of-day=${time}`]);
    check(run.status === 124, `native ${program} for the stand-in: ${run.status}`);
    pictures[name] = readFileSync(png);
  }
  const level = nativeLevel(buildNative, temp, 6);
  const good = {
    pageview: { frame: 150, scrollRows: 1, exitCode: 0, sound: { seconds: 6, rms: level } },
    burstad: { frame: 100, timeOfDay: clock, exitCode: 0 },
  };
  const cases = [
    {
      what: "stand-ins that keep the interface",
      settings: good,
      status: 0,
      lines: [/^ok pageview: frame 150 matches.*Down scrolls one row.*Escape ends/m, /^ok burstad: frame 100 matches .*--time-of-day=13:04:05\.67/m, /^ok index: "STAND-IN", both programs' pictures/m, /^ok served: .*frame 150 as the native snapshot/m],
    },
    {
      what: "a wrong pixel, a wrong exit code, a quiet sound, the index's pictures swapped",
      settings: { pageview: { ...good.pageview, breakPixel: true, sound: { seconds: 6, rms: level / 4 } }, burstad: { ...good.burstad, exitCode: 3 }, index: { swapPictures: true } },
      status: 1,
      lines: [/^FAIL pageview sound: the page's sound is -12\.0 dB from the native --wav/m, /^FAIL pageview: the page's frame 150 differs from the native snapshot first at pixel x=20 y=10: RGBA \(\d+,\d+,\d+,255\) against .*\(1 pixels differ\)$/m, /^FAIL burstad: korventa.exitCode is 3 after a key, not 0$/m, /^FAIL index: the index's picture of pageview is 320x200/m],
    },
    {
      what: "a scroll of two rows, another clock, no end",
      settings: { pageview: { ...good.pageview, scrollRows: 2 }, burstad: { ...good.burstad, timeOfDay: clock + 3700, ends: false } },
      status: 1,
      lines: [/^FAIL pageview: the text moved 2 rows after Down, not 1/m, /^FAIL burstad: the page's frame 100 differs from the native snapshot first at pixel/m],
    },
    {
      what: "a program that never ends, a page that loads a file beside it",
      settings: { pageview: { ...good.pageview, loads: "parts/pageview.js" }, burstad: { ...good.burstad, ends: false } },
      status: 1,
      lines: [/^FAIL pageview: pageview.html, opened from a folder of its own, asked for file:\/\/\S+\/parts\/pageview\.js$/m, /^FAIL burstad: timed out after 10 s waiting for korventa.ended after a key \(started=true frame=100 ended=false exitCode=null\)$/m, /^ok index/m],
    },
    {
      what: "a canvas the browser enlarges, a canvas smoothed all the way",
      settings: { pageview: { ...good.pageview, canvas: "stretched" }, burstad: { ...good.burstad, canvas: "smoothed" } },
      status: 1,
      lines: [/^FAIL pageview: the canvas is 720x400, shown at 640x480 device pixels after Down$/m, /^FAIL burstad: the canvas is not frame 100 among the flashes: canvas pixel \(\d+, \d+\)/m],
    },
  ];
  for (const { what, settings, status, lines } of cases) {
    const run = await runBrowserTest(site, buildNative, settings, pictures);
    const shown = run.output.trim().replace(/\n/g, " | ");
    check(run.status === status, `browser_test on ${what}: exit code ${run.status}, not ${status}: ${shown}`);
    for (const line of lines) check(line.test(run.output), `browser_test on ${what}: no line like ${line}: ${shown}`);
    check(run.leftovers.length === 0, `browser_test on ${what} left ${run.leftovers.join(", ")} in its temporary folder`);
    check(run.processes.length === 0, `browser_test on ${what} left chromium processes ${run.processes.join(", ")}`);
  }
  const usage = spawnSync(process.execPath, [BROWSER_TEST], { encoding: "utf8" });
  check(usage.status === 2 && /usage/.test(usage.stderr), `browser_test without arguments: ${usage.status}`);
  const missing = spawnSync(process.execPath, [BROWSER_TEST, path.join(temp, "none"), buildNative], { encoding: "utf8" });
  check(missing.status === 1 && /^FAIL missing: .*none\/pageview\.html/m.test(missing.stderr), `browser_test without pages: ${missing.status} ${missing.stderr}`);
}

async function main() {
  if (process.argv.length !== 3) {
    console.error("usage: node tests/web/harness_test.mjs BUILD_NATIVE");
    process.exit(2);
  }
  const buildNative = path.resolve(process.argv[2]);
  const temp = mkdtempSync(path.join(os.tmpdir(), "korventa-harness-"));
  try {
    for (const [name, part] of [
      ["PNG reader", () => testPngReader(buildNative, temp)],
      ["server", () => testServer(temp)],
      ["server and a swapped link", () => testSwappedLink(temp)],
      ["chromium", () => testChromium(temp)],
      ["browser_test", () => testBrowserTest(buildNative, temp)],
    ]) {
      const before = failures;
      try {
        await part();
      } catch (error) {
        check(false, `${name}: ${error.stack ?? error}`);
      }
      console.log(`${failures === before ? "ok" : "FAIL"} ${name}`);
    }
  } finally {
    rmSync(temp, { recursive: true, force: true });
  }
  process.exit(failures === 0 ? 0 : 1);
}

main();
