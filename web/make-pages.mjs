// Writes the browser build's pages, each one file that needs nothing beside it:
//   pageview.html, burstad.html  the program's page (program.html) with the page script and its
//                                styles and the program's WebAssembly inside, with its
//                                advert's block (web/advert-pages.js)
//   studio.html                  the advert studio (studio.html, studio.js): the parts of both
//                                pages, the converters (converters.js, converters.wasm) and our
//                                own assets as the build converts them, in OURS_DIR (page.bin,
//                                page_flags.bin, tune.hsc, viewer_font.bin, banner.bin and the
//                                typeface's drawing typeface.txt)
//   index.html                   the release's home page (index.html): the title, a picture of
//                                each program made by its native build, what its keys do, and
//                                links to the two pages
//
//   node web/make-pages.mjs --title TITLE --source WEB_DIR --parts PARTS_DIR --native NATIVE_DIR
//                           --blocks GEN_DIR --ours OURS_DIR --out DIR
//
// WEB_DIR is web/ of the source tree (the templates, korventa.js, korventa.css, advert-pages.js,
// studio.js); PARTS_DIR holds the browser build's pageview.js, pageview.wasm, burstad.js,
// burstad.wasm, converters.js and converters.wasm; NATIVE_DIR the native pageview and burstad of
// the same assets; GEN_DIR their advert blocks, pageview_block.bin and burstad_block.bin (made by
// advertc in the native build). Each page is written beside its place and renamed into it. A
// problem is one line on standard error and exit code 1.
import { spawnSync } from "node:child_process";
import { createRequire } from "node:module";
import { mkdtempSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";

const KorventaPages = createRequire(import.meta.url)("./advert-pages.js");
const { PROGRAMS, PageError, escapeHtml, rawText, fill } = KorventaPages;

class Refusal extends Error {}

function options(argv) {
  const wanted = ["title", "source", "parts", "native", "blocks", "ours", "out"];
  const given = {};
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i].replace(/^--/, "");
    if (!wanted.includes(name) || i + 1 >= argv.length) throw new Refusal(`usage: node web/make-pages.mjs ${wanted.map((w) => `--${w} ${w.toUpperCase()}`).join(" ")}`);
    given[name] = argv[i + 1];
  }
  for (const name of wanted) if (given[name] === undefined) throw new Refusal(`--${name} is needed`);
  if (given.title.trim() === "") throw new Refusal("--title is empty");
  return given;
}

function read(file, encoding = "utf8") {
  try {
    return readFileSync(file, encoding);
  } catch (error) {
    throw new Refusal(`${file}: cannot read: ${error.code === "ENOENT" ? "no such file" : error.message}`);
  }
}

// The native program's picture of its frame, as a data: URL.
function picture(native, program, temp) {
  const png = path.join(temp, `${program.name}.png`);
  const args = ["--video=none", "--audio=off", ...program.options, `--max-frames=${program.frame + 1}`, `--snapshot=${program.frame}:${png}`];
  const executable = path.join(native, program.name);
  const run = spawnSync(executable, args, { encoding: "utf8" });
  if (run.error) throw new Refusal(`${executable}: cannot run: ${run.error.message}`);
  if (run.status !== 124) {
    const said = (run.stderr ?? "").trim().split("\n").at(-1);
    throw new Refusal(`${executable} ${args.join(" ")} ended with ${run.status ?? run.signal}${said ? `: ${said}` : ""}`);
  }
  return `data:image/png;base64,${read(png, null).toString("base64")}`;
}

function writeWhole(file, text) {
  const temporary = path.join(path.dirname(file), `.${path.basename(file)}.${process.pid}`);
  try {
    writeFileSync(temporary, text);
    renameSync(temporary, file);
  } catch (error) {
    rmSync(temporary, { force: true });
    throw new Refusal(`${file}: cannot write: ${error.message}`);
  }
}

function main() {
  const given = options(process.argv.slice(2));
  const source = (name) => path.join(given.source, name);
  const part = (name) => path.join(given.parts, name);
  const style = rawText(read(source("korventa.css")), "style", "korventa.css");
  const pages = new Map();

  const parts = {
    template: read(source("program.html")),
    style,
    pageScript: read(source("korventa.js")),
    wasm: {},
    scripts: {},
  };
  const advert = { title: given.title, blocks: {} };
  for (const program of PROGRAMS) {
    parts.wasm[program.name] = read(part(`${program.name}.wasm`), null);
    parts.scripts[program.name] = read(part(`${program.name}.js`));
    advert.blocks[program.name] = read(path.join(given.blocks, `${program.name}_block.bin`), null);
  }
  for (const program of PROGRAMS) {
    pages.set(`${program.name}.html`, KorventaPages.programPage(parts, advert, program.name));
  }

  // The studio: everything it makes pages of, as one JSON value ("<" written as \u003c, so that
  // nothing in it can end its <script> element).
  const base64 = (bytes) => KorventaPages.base64(bytes);
  const ours = (name, encoding = null) => read(path.join(given.ours, name), encoding);
  const studioParts = {
    template: parts.template,
    style: parts.style,
    pageScript: parts.pageScript,
    wasm: { pageview: base64(parts.wasm.pageview), burstad: base64(parts.wasm.burstad) },
    scripts: parts.scripts,
    converters: base64(read(part("converters.wasm"), null)),
    ours: {
      page: base64(ours("page.bin")), flags: base64(ours("page_flags.bin")), tune: base64(ours("tune.hsc")),
      font: base64(ours("viewer_font.bin")), banner: base64(ours("banner.bin")), typeface: ours("typeface.txt", "utf8"),
    },
  };
  pages.set("studio.html", fill(read(source("studio.html")), "studio.html", {
    TITLE: escapeHtml(given.title),
    STYLE: style,
    PARTS: JSON.stringify(studioParts).replace(/</g, "\\u003c"),
    PAGES_SCRIPT: rawText(read(source("advert-pages.js")), "script", "advert-pages.js"),
    CONVERTERS_SCRIPT: rawText(read(part("converters.js")), "script", "converters.js"),
    STUDIO_SCRIPT: rawText(read(source("studio.js")), "script", "studio.js"),
  }));

  const temp = mkdtempSync(path.join(os.tmpdir(), "korventa-pages-"));
  try {
    const values = { TITLE: escapeHtml(given.title), STYLE: style };
    for (const program of PROGRAMS) {
      const name = program.name.toUpperCase();
      values[`${name}_PICTURE`] = picture(given.native, program, temp);
      values[`${name}_KEYS`] = escapeHtml(program.keys);
    }
    pages.set("index.html", fill(read(source("index.html")), "index.html", values));
  } finally {
    rmSync(temp, { recursive: true, force: true });
  }

  const sizes = [];
  for (const [name, text] of pages) {
    const file = path.join(given.out, name);
    writeWhole(file, text);
    sizes.push(`${name} ${Math.round(statSync(file).size / 1024)} KB`);
  }
  console.log(`make-pages: ${sizes.join(", ")}`);
}

try {
  main();
} catch (error) {
  if (!(error instanceof Refusal) && !(error instanceof PageError)) throw error;
  console.error(`make-pages: ${error.message}`);
  process.exit(1);
}
