// How a program's page is made from its parts: the page template (program.html) filled with the
// page's script and styles and the program's WebAssembly, which takes its advert's block
// (platform/advert_block.h) in place of the one it was built with. web/make-pages.mjs makes the build's pages with it under node, the studio makes the pages it
// offers for download with it in the browser: the same parts and the same advert give the same
// bytes either way.
//
// A plain script: in a page it sets window.KorventaPages, under node it is the module's exports.
'use strict';

const KorventaPages = (() => {
  // What a visitor is told of each program, and the frame of its native run that the index shows:
  // pageview's page once its opening flash is over, burstad's banner at the height of a pulse (the
  // clock fixed, so that the picture is the same at every build).
  const PROGRAMS = [
    { name: 'pageview', title: 'information page', keys: 'Up / Down scroll, PgUp / PgDn glide, Esc leaves', frame: 150, options: [] },
    { name: 'burstad', title: 'burst advert', keys: 'any key ends it', frame: 160, options: ['--time-of-day=12:00:00.00'] },
  ];

  // A problem with what was given, said in one line.
  class PageError extends Error {}

  const kMark = [0x4B, 0x4F, 0x52, 0x56, 0x45, 0x4E, 0x54, 0x41, 0x20, 0x41, 0x44, 0x56, 0x45, 0x52, 0x54, 0x1A];
  const kHeaderBytes = 20;

  const le32 = (bytes, at) => (bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24) >>> 0;

  function markAt(bytes, at) {
    for (let i = 0; i < kMark.length; ++i) if (bytes[at + i] !== kMark[i]) return false;
    return true;
  }

  // A WebAssembly module's data segments: [{start, end}] of their bytes in the file.
  function dataSegments(wasm) {
    let at = 8;
    const leb = () => {
      let value = 0, shift = 0, byte;
      do {
        if (at >= wasm.length) throw new PageError('the program is cut short');
        byte = wasm[at++];
        value += (byte & 0x7F) * 2 ** shift;
        shift += 7;
      } while (byte & 0x80);
      return value;
    };
    const skipExpression = () => {  // a constant expression: i32.const N end, as the linker writes
      while (at < wasm.length && wasm[at] !== 0x0B) {
        const op = wasm[at++];
        if (op === 0x41 || op === 0x42 || op === 0x23) leb();
        else throw new PageError('the program has a data segment at a place this cannot read');
      }
      ++at;
    };
    if (wasm.length < 8 || le32(wasm, 0) !== 0x6D736100) throw new PageError('the program is no WebAssembly module');
    const segments = [];
    while (at < wasm.length) {
      const id = wasm[at++];
      const size = leb();
      const end = at + size;
      if (id === 11) {
        const count = leb();
        for (let i = 0; i < count; ++i) {
          const flags = leb();
          if (flags === 2) leb();
          if (flags !== 1) skipExpression();
          const length = leb();
          segments.push({ start: at, end: at + length });
          at += length;
        }
      }
      at = end;
    }
    return segments;
  }

  // Where the advert block lies in the program: {offset, size}. It must be there once and whole in
  // one data segment, or the program is not one a page can be made of.
  function findBlock(wasm) {
    let found = null;
    for (const segment of dataSegments(wasm)) {
      for (let at = segment.start; at + kHeaderBytes <= segment.end; ++at) {
        if (wasm[at] !== kMark[0] || !markAt(wasm, at)) continue;
        if (found) throw new PageError('the program holds more than one advert block');
        const size = le32(wasm, at + 16);
        if (at + size > segment.end) throw new PageError('the program\'s advert block is not whole');
        found = { offset: at, size };
      }
    }
    if (!found) throw new PageError('the program holds no advert block');
    return found;
  }

  // A copy of the program with `block` (advertc's output for it) in place of its own.
  function patchProgram(wasm, block) {
    const { offset, size } = findBlock(wasm);
    if (block.length !== size || !markAt(block, 0) || le32(block, 16) !== size) {
      throw new PageError(`the advert block is not one of this program's (${size} bytes)`);
    }
    const patched = new Uint8Array(wasm);
    patched.set(block, offset);
    return patched;
  }

  const kBase64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  function base64(bytes) {
    const out = [];
    let i = 0;
    for (; i + 2 < bytes.length; i += 3) {
      const n = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
      out.push(kBase64[n >> 18] + kBase64[n >> 12 & 63] + kBase64[n >> 6 & 63] + kBase64[n & 63]);
    }
    if (i + 1 === bytes.length) {
      const n = bytes[i] << 16;
      out.push(kBase64[n >> 18] + kBase64[n >> 12 & 63] + '==');
    } else if (i + 2 === bytes.length) {
      const n = bytes[i] << 16 | bytes[i + 1] << 8;
      out.push(kBase64[n >> 18] + kBase64[n >> 12 & 63] + kBase64[n >> 6 & 63] + '=');
    }
    return out.join('');
  }

  const escapeHtml = (text) => text.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', '\'': '&#39;' })[c]);

  // Text for inside a <script> or <style> element, where the HTML parser looks only for the
  // element's end tag (and, in a script, for comment openers that change how it looks for it).
  function rawText(text, element, what) {
    // Written so that this script, which a page holds too, has neither in it.
    const closing = new RegExp('<' + `/${element}`, 'i');
    if (closing.test(text) || (element === 'script' && text.includes('<' + '!--'))) {
      throw new PageError(`${what} holds the end of a <${element}> element or a comment's start, and cannot stand inside the page's <${element}>`);
    }
    return text;
  }

  // The template with each @NAME@ replaced; a placeholder left over is a mistake of the template's.
  function fill(template, file, values) {
    return template.replace(/@([A-Z_]+)@/g, (whole, name) => {
      if (!(name in values)) throw new PageError(`${file}: no value for ${whole}`);
      return values[name];
    });
  }

  // One program's page. `parts`: {template (program.html), style, pageScript (texts), wasm:
  // {pageview, burstad} (bytes, as built), scripts: {pageview, burstad} (texts)};
  // `advert`: {title (the group's title, text), blocks: {pageview, burstad} (bytes)}.
  function programPage(parts, advert, name) {
    const program = PROGRAMS.find((p) => p.name === name);
    if (!program) throw new PageError(`no program ${name}`);
    if (!advert.title) throw new PageError('the title is empty');
    return fill(parts.template, 'program.html', {
      STYLE: rawText(parts.style, 'style', 'korventa.css'),
      PAGE_SCRIPT: rawText(parts.pageScript, 'script', 'korventa.js'),
      TITLE: escapeHtml(`${advert.title} ${program.title}`),
      KEYS: escapeHtml(program.keys),
      PROGRAM: program.name,
      PROGRAM_WASM: base64(patchProgram(parts.wasm[name], advert.blocks[name])),
      PROGRAM_SCRIPT: rawText(parts.scripts[name], 'script', `${name}.js`),
    });
  }

  return { PROGRAMS, PageError, findBlock, patchProgram, base64, escapeHtml, rawText, fill, programPage };
})();

if (typeof module !== 'undefined') module.exports = KorventaPages;
else window.KorventaPages = KorventaPages;
