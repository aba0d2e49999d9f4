// The asset converters in the browser and in node: a small API around the WebAssembly module of
// web/converters.cpp. The build appends this script to the module's own (parts/converters.js),
// which defines KorventaConverters: a global in a page (a plain script, to inline in a page of
// one file), module.exports under node's require(). The .wasm is given as bytes, so nothing is
// fetched:
//
//   const converters = await KorventaConverters.load(wasmBytes);
//   const r = converters.run("pagec", ["board.ans", "page.bin", "--flags=flags.bin"], {"board.ans": bytes});
//   // r = {status, stdout, stderr, files: {"page.bin": Uint8Array, "flags.bin": Uint8Array}}
//
// run(TOOL, ARGS, FILES) runs the converter TOOL (pagec, tunec, fontc, bannerc, titlec or
// advertc) as its command line `TOOL ARGS...` would, in a folder of the module's own that holds FILES (name to
// bytes: a Uint8Array, an ArrayBuffer or a string, taken as UTF-8) and nothing else. It returns
// the exit code, what the tool wrote on standard output and standard error (text), and every file
// the run left in the folder besides FILES. The tools print the paths they are given, so a file
// goes in under the user's own name and its messages name it: a name is a file's base name, and
// one with a '/' or a NUL, or "." or "..", is refused (exit code 2, one line on stderr; a NUL in
// an argument too). Runs follow one another in one instance as long as one likes; each starts
// from an empty folder. A name or argument starting with "-" is an option to the tool, as on a
// command line. run() throws only for a TOOL no converter has, and after the module itself failed
// (then load it again).
(function (factory) {
  "use strict";
  const TOOLS = ["pagec", "tunec", "fontc", "bannerc", "titlec", "advertc"];
  const FOLDER = "/convert";
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();

  // A name as messages show text from outside: control characters as \xHH.
  function shown(text) {
    return text.replace(/[\x00-\x1f\x7f]/g, (c) => "\\x" + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, "0"));
  }

  // Why `name` cannot be a file's name in the folder, or "".
  function badName(name) {
    if (name === "") return "an empty file name";
    if (name === "." || name === "..") return "not a file name";
    if (name.includes("/")) return "a file name with a '/'; give the file's own name, without its folder";
    if (name.includes("\0")) return "a file name with a NUL character";
    return "";
  }

  function bytesOf(data) {
    if (typeof data === "string") return encoder.encode(data);
    if (data instanceof Uint8Array) return data;
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    throw new TypeError("a file's contents are a Uint8Array, an ArrayBuffer or a string");
  }

  factory.tools = TOOLS.slice();

  factory.load = async function load(wasmBytes) {
    const out = [];
    const err = [];
    const module = await factory({
      wasmBinary: bytesOf(wasmBytes),
      // Standard output and error, byte for byte as the tool writes them.
      stdout: (byte) => { if (byte !== null && byte !== undefined) out.push(byte & 0xff); },
      stderr: (byte) => { if (byte !== null && byte !== undefined) err.push(byte & 0xff); },
      // exit() in a tool ends that run, never the instance nor node's process.
      quit: (status, toThrow) => { throw toThrow; },
    });
    const FS = module.FS;
    FS.mkdir(FOLDER);
    FS.chdir(FOLDER);
    let failure = "";

    function clear() {
      const remove = (path) => {
        if (FS.isDir(FS.lstat(path).mode)) {
          for (const name of FS.readdir(path)) if (name !== "." && name !== "..") remove(path + "/" + name);
          FS.rmdir(path);
        } else {
          FS.unlink(path);
        }
      };
      for (const name of FS.readdir(FOLDER)) if (name !== "." && name !== "..") remove(FOLDER + "/" + name);
    }

    function refused(tool, line) {
      return { status: 2, stdout: "", stderr: `${tool}: ${line}\n`, files: {} };
    }

    // argv in the module's memory: the pointers, then the strings.
    function call(argv) {
      const strings = argv.map((arg) => encoder.encode(arg));
      const size = 4 * argv.length + strings.reduce((sum, s) => sum + s.length + 1, 0);
      const at = module._malloc(size);
      try {
        let text = at + 4 * argv.length;
        strings.forEach((s, i) => {
          module.HEAPU32[(at >> 2) + i] = text;
          module.HEAPU8.set(s, text);
          module.HEAPU8[text + s.length] = 0;
          text += s.length + 1;
        });
        return module._korventa_convert(argv.length, at);
      } finally {
        module._free(at);
      }
    }

    function run(tool, args = [], files = {}) {
      if (failure) throw new Error(`the converters module failed (${failure}); load it again`);
      if (!TOOLS.includes(tool)) throw new TypeError(`no converter is named ${tool}; they are ${TOOLS.join(", ")}`);
      const argv = [tool, ...Array.from(args, String)];
      const names = Object.keys(files);
      for (const name of names) {
        const why = badName(name);
        if (why) return refused(tool, `${shown(name)}: ${why}`);
      }
      const nul = argv.find((arg) => arg.includes("\0"));
      if (nul !== undefined) return refused(tool, `${shown(nul)}: an argument with a NUL character`);

      clear();
      for (const name of names) FS.writeFile(FOLDER + "/" + name, bytesOf(files[name]));
      FS.chdir(FOLDER);
      out.length = 0;
      err.length = 0;
      let status;
      try {
        status = call(argv);
      } catch (error) {
        if (!error || error.name !== "ExitStatus") {
          failure = String((error && error.message) || error);
          throw error;
        }
        status = error.status;
      }
      const result = {
        status,
        stdout: decoder.decode(Uint8Array.from(out)),
        stderr: decoder.decode(Uint8Array.from(err)),
        files: {},
      };
      out.length = 0;
      err.length = 0;
      const given = new Set(names);
      for (const name of FS.readdir(FOLDER)) {
        const path = FOLDER + "/" + name;
        if (name === "." || name === ".." || given.has(name) || !FS.isFile(FS.lstat(path).mode)) continue;
        result.files[name] = FS.readFile(path);
      }
      clear();
      return result;
    }

    return { tools: TOOLS.slice(), run };
  };
})(KorventaConverters);
