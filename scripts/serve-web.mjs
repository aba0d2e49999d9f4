// Serves the browser build (build-web/) on 127.0.0.1, for a visitor's browser and the browser test.
//
//   node scripts/serve-web.mjs [PORT] [FOLDER]
//
// PORT defaults to 8080; 0 takes any free port. FOLDER defaults to build-web/ beside scripts/.
// The first line on standard output is the address served, e.g. http://127.0.0.1:8080/
// Only GET and HEAD of files inside FOLDER are answered (anything else gets 405); a path that
// leads outside it, a folder without index.html and a missing file get 404.
import { createServer } from "node:http";
import { createReadStream, promises as fs } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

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

// The file a request path names inside root, or null when it names none there. The path is
// decoded once, must be absolute and free of NUL and backslashes, and after normalising it must
// still lie inside root.
export function resolveInside(root, requestPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(requestPath);
  } catch {
    return null;
  }
  if (!decoded.startsWith("/") || decoded.includes("\0") || decoded.includes("\\")) return null;
  const normal = path.posix.normalize(decoded);
  if (normal.split("/").includes("..")) return null;
  const full = path.resolve(root, "." + normal);
  const relative = path.relative(root, full);
  if (relative.startsWith("..") || path.isAbsolute(relative)) return null;
  return full;
}

export function startServer(root, port, host = "127.0.0.1") {
  const base = path.resolve(root);
  const server = createServer(async (request, response) => {
    const notFound = (status = 404, text = "not found") => {
      response.writeHead(status, { "Content-Type": "text/plain; charset=utf-8", "Content-Length": Buffer.byteLength(text) });
      response.end(request.method === "HEAD" ? undefined : text);
    };
    if (request.method !== "GET" && request.method !== "HEAD") {
      response.setHeader("Allow", "GET, HEAD");
      return notFound(405, "method not allowed");
    }
    const url = new URL(request.url, "http://localhost");
    let file = resolveInside(base, url.pathname);
    if (file === null) return notFound();
    try {
      let info = await fs.stat(file);
      if (info.isDirectory()) {
        file = path.join(file, "index.html");
        info = await fs.stat(file);
      }
      if (!info.isFile()) return notFound();
      // A link inside the folder may still point out of it.
      const real = await fs.realpath(file);
      const realBase = await fs.realpath(base);
      const relative = path.relative(realBase, real);
      if (relative.startsWith("..") || path.isAbsolute(relative)) return notFound();
      const type = CONTENT_TYPES[path.extname(file).toLowerCase()] ?? "application/octet-stream";
      response.writeHead(200, {
        "Content-Type": type,
        "Content-Length": info.size,
        "Cache-Control": "no-cache",
        // Cross-origin isolation, so that the pages may use SharedArrayBuffer (threads, an audio
        // worklet sharing memory); everything served is same-origin.
        "Cross-Origin-Opener-Policy": "same-origin",
        "Cross-Origin-Embedder-Policy": "require-corp",
      });
      if (request.method === "HEAD") return response.end();
      createReadStream(file).on("error", () => response.destroy()).pipe(response);
    } catch {
      notFound();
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
    console.error(`serve-web: cannot listen on 127.0.0.1:${portText}: ${error.message}`);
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
