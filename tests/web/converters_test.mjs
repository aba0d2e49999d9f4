// The asset converters module of the browser build (parts/converters.js and parts/converters.wasm)
// in node, against the native tools. Every case runs in one instance of the module, one after
// another (twice over, so each run follows others, refused ones included), and with the native
// tool in a fresh folder holding the same files under the same names: the exit code, standard
// output, standard error and every file written must be the same, byte for byte. Then what the
// module's API itself refuses: a file name with a folder or a NUL, a converter it does not have.
//
//   node tests/web/converters_test.mjs BUILD_WEB BUILD_NATIVE
//
// BUILD_WEB holds parts/converters.{js,wasm} (make web); BUILD_NATIVE the native tools in tools/
// (make build). Each failure is one line starting with FAIL; the exit code is 1 when anything
// failed, 2 for a wrong command line.
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";

const here = path.dirname(fileURLToPath(import.meta.url));
const top = path.join(here, "..", "..");
const decoder = new TextDecoder();

const read = (file) => new Uint8Array(readFileSync(path.join(top, file)));
const concat = (...parts) => {
  const all = new Uint8Array(parts.reduce((sum, p) => sum + p.length, 0));
  let at = 0;
  for (const p of parts) {
    all.set(p, at);
    at += p.length;
  }
  return all;
};
const le32 = (...values) => new Uint8Array(new Uint32Array(values).buffer);

// 256 (or more) 8x16 glyphs whose rows differ from glyph to glyph.
function glyphs(count) {
  const bytes = new Uint8Array(count * 16);
  for (let i = 0; i < bytes.length; ++i) bytes[i] = (i * 37 + (i >> 4) * 11) & 0xff;
  return bytes;
}

// A PC Screen Font 2 of `count` glyphs; `table` adds a Unicode table: glyph i stands for the
// character i from 20h to 7Eh, the other entries are empty, so that most of code page 437 lacks.
function psf2({ count = 256, table = false, header = {} } = {}) {
  const h = { version: 0, size: 32, flags: table ? 1 : 0, count, bytes: 16, height: 16, width: 8, ...header };
  const head = concat(new Uint8Array([0x72, 0xb5, 0x4a, 0x86]),
    le32(h.version, h.size, h.flags, h.count, h.bytes, h.height, h.width));
  if (!table) return concat(head, glyphs(count));
  const entries = [];
  for (let i = 0; i < count; ++i) entries.push(...(i >= 0x20 && i < 0x7f ? [i, 0xff] : [0xff]));
  return concat(head, glyphs(count), new Uint8Array(entries));
}

// A PC Screen Font 1 of 512 glyphs, no table.
const psf1 = concat(new Uint8Array([0x36, 0x04, 0x01, 16]), glyphs(512));

function fixtures() {
  const board = read("examples/board.ans");
  const boardNul = board.slice();
  boardNul[40] = 0;
  const tune = read("examples/tune.hsc");
  const tabled = psf2({ table: true });
  const gz = new Uint8Array(gzipSync(tabled));
  return {
    board, boardNul, tune, tabled, gz,
    page: read("assets/page.txt"), tuneText: read("assets/tune.txt"),
    typeface: read("assets/typeface.txt"), banner: read("assets/banner.txt"),
    plain: psf2(), psf1,
    cutGz: gz.slice(0, gz.length - 40),
    // More glyphs than a 32-bit size can count the bytes of.
    hugeCount: psf2({ header: { count: 0xffffffff } }),
    raw: glyphs(256),
  };
}

// [what, tool, args, files]: each is run by the module and by the native tool.
function cases(f) {
  return [
    ["an ANSI page with its flags", "pagec", ["board.ans", "page.bin", "--flags=flags.bin"], { "board.ans": f.board }],
    ["a NUL in an .ans", "pagec", ["board.ans", "page.bin"], { "board.ans": f.boardNul }],
    ["a good page after a refused one", "pagec", ["board.ans", "page.bin"], { "board.ans": f.board }],
    ["a file name of the user's own", "pagec", ["Nächte am Board.ans", "p.bin"], { "Nächte am Board.ans": f.boardNul }],
    ["a name with a control character", "pagec", ["x\x1by.ans", "p.bin"], { "x\x1by.ans": f.boardNul }],
    ["our page source", "pagec", ["page.txt", "page.bin"], { "page.txt": f.page }],
    ["a page written out as ANSI", "pagec", ["--export=out.ans", "page.txt"], { "page.txt": f.page }],
    ["an extension no page has", "pagec", ["board.png", "page.bin"], { "board.png": f.board }],
    ["a page written over itself", "pagec", ["board.ans", "./board.ans"], { "board.ans": f.board }],
    ["a file of the run before is gone", "pagec", ["page.bin", "again.bin"], {}],
    ["no arguments", "pagec", [], {}],
    ["help", "pagec", ["--help"], {}],
    ["an HSC module", "tunec", ["tune.hsc", "out.hsc"], { "tune.hsc": f.tune }],
    ["a module cut in its instruments", "tunec", ["tune.hsc", "out.hsc"], { "tune.hsc": f.tune.slice(0, 1000) }],
    ["a module cut before its patterns", "tunec", ["tune.hsc", "out.hsc"], { "tune.hsc": f.tune.slice(0, 1587) }],
    ["a module cut in its first pattern", "tunec", ["tune.hsc", "out.hsc"], { "tune.hsc": f.tune.slice(0, 1600) }],
    ["our tune source", "tunec", ["tune.txt", "tune.hsc"], { "tune.txt": f.tuneText }],
    ["a broken tune source", "tunec", ["tune.txt", "tune.hsc"], { "tune.txt": "instrument 0\n  nonsense 12\n" }],
    ["an empty source", "tunec", ["tune.txt", "tune.hsc"], { "tune.txt": "" }],
    ["a PSF2 font", "fontc", ["font.psf", "font.bin"], { "font.psf": f.plain }],
    ["a PSF1 font of 512 glyphs", "fontc", ["--meter-bars", "font.psf", "font.bin"], { "font.psf": f.psf1 }],
    ["a .psf.gz with a short table", "fontc", ["--fallback=typeface.txt", "Lat15.psf.gz", "font.bin"],
      { "Lat15.psf.gz": f.gz, "typeface.txt": f.typeface }],
    ["a table's lacking characters left blank", "fontc", ["font.psf", "font.bin"], { "font.psf": f.tabled }],
    ["a cut .psf.gz", "fontc", ["font.psf.gz", "font.bin"], { "font.psf.gz": f.cutGz }],
    ["gzip named .psf", "fontc", ["font.psf", "font.bin"], { "font.psf": f.gz }],
    ["a glyph count past 32 bits", "fontc", ["font.psf", "font.bin"], { "font.psf": f.hugeCount }],
    ["a raw font", "fontc", ["font.f16", "font.bin"], { "font.f16": f.raw }],
    ["a raw font one byte short", "fontc", ["font.f16", "font.bin"], { "font.f16": f.raw.slice(1) }],
    ["our typeface drawing", "fontc", ["--meter-bars", "typeface.txt", "font.bin"], { "typeface.txt": f.typeface }],
    ["our banner drawing", "bannerc", ["banner.txt", "banner.bin"], { "banner.txt": f.banner }],
    ["a board's name and number", "bannerc", ["--name=NIGHTFALL", "--number=555-0199", "banner.bin"], {}],
    ["a name too wide for the banner", "bannerc", ["--name=SUPERCALIFRAGILISTIC", "--number=555-0199", "banner.bin"], {}],
    ["a name with a character the banner lacks", "bannerc", ["--name=NIGHT_FALL", "--number=555-0199", "b.bin"], {}],
    ["a title", "titlec", ["title.txt", "title.bin"], { "title.txt": "NIGHTFALL BBS ─ Fünf" }],
    ["a title with a control character", "titlec", ["title.txt", "title.bin"], { "title.txt": "NIGHT\x07FALL" }],
    ["a title too long", "titlec", ["title.txt", "title.bin"], { "title.txt": "X".repeat(61) }],
  ];
}

// The native tool's run in a fresh folder: status, stdout, stderr and the files it left.
function runNative(native, tool, args, files) {
  const folder = mkdtempSync(path.join(os.tmpdir(), "korventa-converters-"));
  try {
    for (const [name, bytes] of Object.entries(files)) writeFileSync(path.join(folder, name), bytes);
    const run = spawnSync(path.join(native, "tools", tool), args, { cwd: folder });
    if (run.error) throw run.error;
    if (run.status === null) throw new Error(`native ${tool} ended by ${run.signal}`);
    const out = {};
    for (const name of readdirSync(folder)) {
      if (!(name in files)) out[name] = new Uint8Array(readFileSync(path.join(folder, name)));
    }
    return { status: run.status, stdout: decoder.decode(run.stdout), stderr: decoder.decode(run.stderr), files: out };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// The first difference between the module's result and the native one, or "".
function difference(web, native) {
  for (const key of ["status", "stdout", "stderr"]) {
    if (web[key] !== native[key]) return `${key}: ${JSON.stringify(web[key])}, native ${JSON.stringify(native[key])}`;
  }
  const names = (files) => Object.keys(files).sort().join(", ");
  if (names(web.files) !== names(native.files)) return `files: [${names(web.files)}], native [${names(native.files)}]`;
  for (const name of Object.keys(native.files)) {
    const a = web.files[name];
    const b = native.files[name];
    if (a.length !== b.length) return `${name}: ${a.length} bytes, native ${b.length}`;
    const at = a.findIndex((byte, i) => byte !== b[i]);
    if (at >= 0) return `${name}: byte ${at} is ${a[at]}, native ${b[at]}`;
  }
  return "";
}

async function main() {
  if (process.argv.length !== 4) {
    console.error("usage: node tests/web/converters_test.mjs BUILD_WEB BUILD_NATIVE");
    process.exit(2);
  }
  const web = path.resolve(process.argv[2]);
  const native = path.resolve(process.argv[3]);
  const script = path.join(web, "parts", "converters.js");
  const wasm = path.join(web, "parts", "converters.wasm");
  const missing = [script, wasm, ...["pagec", "tunec", "fontc", "bannerc", "titlec"].map((t) => path.join(native, "tools", t))]
    .filter((file) => !existsSync(file));
  if (missing.length > 0) {
    console.log(`FAIL missing: ${missing.join(", ")} (make web builds the module, make build the tools)`);
    process.exit(1);
  }

  let failures = 0;
  const fail = (what, why) => {
    ++failures;
    console.log(`FAIL ${what}: ${why}`);
  };
  const KorventaConverters = createRequire(import.meta.url)(script);
  const converters = await KorventaConverters.load(new Uint8Array(readFileSync(wasm)));

  const table = cases(fixtures());
  const expected = table.map(([, tool, args, files]) => runNative(native, tool, args, files));
  for (const pass of [1, 2]) {
    table.forEach(([what, tool, args, files], i) => {
      const got = converters.run(tool, args, files);
      const why = difference(got, expected[i]);
      if (why) fail(`${tool}, ${what} (pass ${pass})`, why);
    });
  }
  // The table has to reach what it is about: the refusals refuse and the rest write.
  table.forEach(([what, tool], i) => {
    const wrote = Object.keys(expected[i].files).length > 0;
    if (wrote !== (expected[i].status === 0) && !what.startsWith("help")) {
      fail(`${tool}, ${what}`, `the native tool gave ${expected[i].status} and wrote ${wrote ? "files" : "nothing"}`);
    }
  });

  // Names the module's folder cannot hold are refused before the tool runs, and the next run works.
  const board = read("examples/board.ans");
  for (const name of ["art/board.ans", "board\0.ans", "..", ""]) {
    const got = converters.run("pagec", [name, "page.bin"], { [name]: board });
    if (got.status !== 2 || !got.stderr.startsWith("pagec: ") || Object.keys(got.files).length !== 0) {
      fail(`file name ${JSON.stringify(name)}`, `not refused: ${JSON.stringify(got)}`);
    }
  }
  const after = converters.run("pagec", ["board.ans", "page.bin"], { "board.ans": board });
  if (after.status !== 0 || !after.files["page.bin"]) fail("a run after refused names", JSON.stringify(after.stderr));
  let threw = false;
  try {
    converters.run("hsclist", ["tune.hsc"], {});
  } catch (error) {
    threw = error instanceof TypeError;
  }
  if (!threw) fail("a converter the module lacks", "run() did not throw a TypeError");

  console.log(`converters: ${table.length} cases twice against the native tools, ${failures} failed`);
  process.exit(failures === 0 ? 0 : 1);
}

main().catch((error) => {
  console.log(`FAIL ${error.stack ?? error}`);
  process.exit(1);
});
