// Serves the browser build (build-web/) on 127.0.0.1, for a visitor's browser and the browser test.
//
//   node scripts/serve-web.mjs [PORT] [FOLDER]
//
// PORT defaults to 8080; 0 takes any free port. FOLDER defaults to build-web/ beside scripts/.
// The first line on standard output is the address served, e.g. http://127.0.0.1:8080/
//
// Only the files named in FOLDER's web-files.txt are served: the pages and what they load, one
// path a line, relative to FOLDER (make web writes the list). "/" and a path ending in "/" name
// the index.html there. Only GET and HEAD are answered (anything else gets 405); a request whose
// path cannot be read gets 400; a path not on the list gets 404, and so does a listed file that
// is missing, is no plain file, or turns out, once opened, to lie outside FOLDER (through a link,
// however it was swapped).
import { createServer } from "node:http";
import { constants, promises as fs } from "node:fs";
import path from "node:path";
import { pipeline } from "node:stream";
import { fileURLToPath } from "node:url";

export const FILE_LIST = "web-files.txt";

export const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".wasm": "application/wasm",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".json": "application/json",
  ".txt": "text/plain; charset=utf-8",
  ".ico": "image/x-icon",
  ".data": "application/octet-stream",
};

// The names in a folder's file list. Each is a plain relative path: no leading "/", no empty,
// "." or ".." part, no backslash or NUL; anything else is refused with an Error.
export async function readFileList(root) {
  const text = await fs.readFile(path.join(root, FILE_LIST), "utf8");
  const names = new Set();
  for (const line of text.split("\n")) {
    const name = line.trim();
    if (name === "") continue;
    const parts = name.split("/");
    if (name.includes("\\") || name.includes("\0") || parts.some((part) => part === "" || part === "." || part === "..")) {
      throw new Error(`${FILE_LIST} names "${name}", which is no plain path inside the folder`);
    }
    names.add(name);
  }
  return names;
}

// The decoded path of a request's target, or null when it is none: the target must be an
// absolute path ("/", not "//"), with a query after "?" left out, that decodes as UTF-8.
export function requestPath(target) {
  if (typeof target !== "string" || !target.startsWith("/") || target.startsWith("//")) return null;
  const end = target.search(/[?#]/);
  try {
    return decodeURIComponent(end === -1 ? target : target.slice(0, end));
  } catch {
    return null;
  }
}

// The listed name a decoded request path asks for, or null when it asks for none.
export function listedName(names, decoded) {
  let name = decoded.slice(1);
  if (name === "" || name.endsWith("/")) name += "index.html";
  return names.has(name) ? name : null;
}

function inside(folder, file) {
  const relative = path.relative(folder, file);
  return relative !== "" && !relative.startsWith("..") && !path.isAbsolute(relative);
}

// Opens a listed file for reading and makes sure of what was opened: a plain file inside the
// folder, as the open descriptor names it (/proc/self/fd), so that a link swapped after any look
// at the path is never followed out. Null when it is not that.
async function openInside(realBase, file) {
  let handle;
  try {
    // Non-blocking, so that a FIFO in its place does not hold the request up.
    handle = await fs.open(file, constants.O_RDONLY | constants.O_NONBLOCK);
  } catch {
    return null;
  }
  try {
    const info = await handle.stat();
    const opened = await fs.readlink(`/proc/self/fd/${handle.fd}`);
    if (info.isFile() && inside(realBase, opened)) return { handle, size: info.size };
  } catch {
    // no descriptor to look at: refused
  }
  await handle.close();
  return null;
}

export async function startServer(root, port, host = "127.0.0.1") {
  const base = path.resolve(root);
  const realBase = await fs.realpath(base);
  const names = await readFileList(base);
  const server = createServer(async (request, response) => {
    const answer = (status, text) => {
      response.writeHead(status, { "Content-Type": "text/plain; charset=utf-8", "Content-Length": Buffer.byteLength(text) });
      response.end(request.method === "HEAD" ? undefined : text);
    };
    try {
      if (request.method !== "GET" && request.method !== "HEAD") {
        response.setHeader("Allow", "GET, HEAD");
        return answer(405, "method not allowed");
      }
      const decoded = requestPath(request.url);
      if (decoded === null) return answer(400, "bad request");
      const name = listedName(names, decoded);
      if (name === null) return answer(404, "not found");
      const file = await openInside(realBase, path.join(base, name));
      if (file === null) return answer(404, "not found");
      const type = CONTENT_TYPES[path.extname(name).toLowerCase()] ?? "application/octet-stream";
      response.writeHead(200, {
        "Content-Type": type,
        "Content-Length": file.size,
        "Cache-Control": "no-cache",
        // Cross-origin isolation, so that the pages may use SharedArrayBuffer (threads, an audio
        // worklet sharing memory); everything served is same-origin.
        "Cross-Origin-Opener-Policy": "same-origin",
        "Cross-Origin-Embedder-Policy": "require-corp",
      });
      if (request.method === "HEAD" || file.size === 0) {
        await file.handle.close();
        return response.end();
      }
      // No more than the length announced, should the file grow meanwhile; a client gone or a
      // read failing ends both ends.
      pipeline(file.handle.createReadStream({ end: file.size - 1 }), response, () => {});
    } catch {
      // Whatever went wrong, this request alone fails; the server goes on.
      if (!response.headersSent) answer(500, "server error");
      else response.destroy();
    }
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => {
      server.off("error", reject);
      resolve(server);
    });
  });
}

async function main() {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const portText = process.argv[2] ?? "8080";
  const root = path.resolve(process.argv[3] ?? path.join(here, "..", "build-web"));
  if (!/^\d+$/.test(portText) || Number(portText) > 65535) {
    console.error(`serve-web: the port must be a number from 0 to 65535, not '${portText}'`);
    process.exit(2);
  }
  try {
    if (!(await fs.stat(root)).isDirectory()) throw new Error("not a folder");
  } catch {
    console.error(`serve-web: ${root} is no folder (build it with make web)`);
    process.exit(1);
  }
  let server;
  try {
    server = await startServer(root, Number(portText));
  } catch (error) {
    if (error.code === "ENOENT" && error.path === path.join(root, FILE_LIST)) {
      console.error(`serve-web: ${root} has no ${FILE_LIST}, the list of the files to serve (make web writes it)`);
    } else if (error.syscall === "listen") {
      console.error(`serve-web: cannot listen on 127.0.0.1:${portText}: ${error.message}`);
    } else {
      console.error(`serve-web: ${error.message}`);
    }
    process.exit(1);
  }
  const { port } = server.address();
  process.stdout.write(`http://127.0.0.1:${port}/\n`);
  console.error(`serve-web: serving ${root}; Ctrl+C stops`);
  const stop = () => {
    server.close();
    server.closeAllConnections();
    process.exit(0);
  };
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) main();
