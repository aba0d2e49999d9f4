// Writes the browser build's pages, each one file that needs nothing beside it:
//   pageview.html, burstad.html  the program's page (program.html) with the page script and its
//                                styles and the program's WebAssembly inside
//   index.html                   the release's home page (index.html): the title, a picture of
//                                each program made by its native build, what its keys do, and
//                                links to the two pages
//
//   node web/make-pages.mjs --title TITLE --source WEB_DIR --parts PARTS_DIR --native NATIVE_DIR --out DIR
//
// WEB_DIR is web/ of the source tree (the templates, korventa.js, korventa.css);
// PARTS_DIR holds the browser build's pageview.js, pageview.wasm, burstad.js and burstad.wasm;
// NATIVE_DIR the native pageview and burstad of the same assets. Each page is written
// beside its place and renamed into it. A problem is one line on standard error and exit code 1.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";

// What a visitor is told of each program, and the frame of its native run that the index shows:
// pageview's page once its opening flash is over, burstad's banner at the height of a pulse (the
// clock fixed, so that the picture is the same at every build).
const PROGRAMS = [
  { name: "pageview", title: "information page", keys: "Up / Down scroll, PgUp / PgDn glide, Esc leaves", frame: 150, options: [] },
  { name: "burstad", title: "burst advert", keys: "any key ends it", frame: 160, options: ["--time-of-day=12:00:00.00"] },
];

class Refusal extends Error {}

function options(argv) {
  const wanted = ["title", "source", "parts", "native", "out"];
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

const escapeHtml = (text) => text.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]);

// Text for inside a <script> or <style> element, where the HTML parser looks only for the
// element's end tag (and, in a script, for comment openers that change how it looks for it).
function rawText(text, element, what) {
  const closing = new RegExp(`</${element}`, "i");
  if (closing.test(text) || (element === "script" && /<!--/.test(text))) {
    throw new Refusal(`${what} holds "</${element}" or "<!--" and cannot stand inside the page's <${element}>`);
  }
  return text;
}

// The template with each @NAME@ replaced; a placeholder left over is a mistake of the template's.
function fill(template, file, values) {
  const text = template.replace(/@([A-Z_]+)@/g, (whole, name) => {
    if (!(name in values)) throw new Refusal(`${file}: no value for ${whole}`);
    return values[name];
  });
  return text;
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

  const programTemplate = read(source("program.html"));
  const shared = {
    STYLE: style,
    PAGE_SCRIPT: rawText(read(source("korventa.js")), "script", "korventa.js"),
  };
  for (const program of PROGRAMS) {
    pages.set(
      `${program.name}.html`,
      fill(programTemplate, "program.html", {
        ...shared,
        TITLE: escapeHtml(`${given.title} ${program.title}`),
        KEYS: escapeHtml(program.keys),
        PROGRAM: program.name,
        PROGRAM_WASM: read(part(`${program.name}.wasm`), null).toString("base64"),
        PROGRAM_SCRIPT: rawText(read(part(`${program.name}.js`)), "script", `${program.name}.js`),
      }),
    );
  }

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
  if (!(error instanceof Refusal)) throw error;
  console.error(`make-pages: ${error.message}`);
  process.exit(1);
}
