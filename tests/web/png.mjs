// A PNG reader for the browser test: 8-bit RGB or RGBA, not interlaced, filters 0-4 — what the
// programs' --snapshot writes and what Chromium's screenshots are. Anything else is refused with
// an Error that says what the file has.
import zlib from "node:zlib";

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

// bytes: a Buffer or Uint8Array. Returns {width, height, data}: data holds RGBA bytes, alpha 255 where the file has none.
export function decodePng(bytes) {
  const buffer = Buffer.isBuffer(bytes) ? bytes : Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (buffer.length < 8 || !buffer.subarray(0, 8).equals(SIGNATURE)) throw new Error("not a PNG file");
  let offset = 8;
  let header = null;
  const idat = [];
  let ended = false;
  while (offset < buffer.length) {
    if (offset + 12 > buffer.length) throw new Error(`PNG cut short in a chunk header at byte ${offset}`);
    const length = buffer.readUInt32BE(offset);
    const type = buffer.toString("latin1", offset + 4, offset + 8);
    const end = offset + 12 + length;
    if (end > buffer.length) throw new Error(`PNG chunk ${type} runs past the end of the file`);
    const body = buffer.subarray(offset + 8, offset + 8 + length);
    if (typeof zlib.crc32 === "function") {
      const crc = zlib.crc32(body, zlib.crc32(buffer.subarray(offset + 4, offset + 8)));
      if (crc !== buffer.readUInt32BE(offset + 8 + length)) throw new Error(`PNG chunk ${type} has a wrong CRC`);
    }
    if (type === "IHDR") {
      if (length !== 13) throw new Error("PNG header of a wrong size");
      header = {
        width: body.readUInt32BE(0),
        height: body.readUInt32BE(4),
        depth: body[8],
        colour: body[9],
        interlace: body[12],
      };
    } else if (type === "IDAT") {
      idat.push(body);
    } else if (type === "IEND") {
      ended = true;
      break;
    }
    offset = end;
  }
  if (header === null) throw new Error("PNG without a header");
  if (!ended) throw new Error("PNG without its end chunk");
  const { width, height, depth, colour, interlace } = header;
  if (depth !== 8 || (colour !== 2 && colour !== 6)) {
    throw new Error(`PNG of bit depth ${depth} and colour type ${colour}; only 8-bit RGB (2) or RGBA (6) is read`);
  }
  if (interlace !== 0) throw new Error("interlaced PNG");
  if (width === 0 || height === 0) throw new Error("PNG of no pixels");
  const channels = colour === 6 ? 4 : 3;
  const stride = width * channels;
  const raw = zlib.inflateSync(Buffer.concat(idat));
  if (raw.length !== height * (stride + 1)) {
    throw new Error(`PNG image data of ${raw.length} bytes; ${width}x${height} needs ${height * (stride + 1)}`);
  }
  const rows = new Uint8Array(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const input = y * (stride + 1) + 1;
    const out = y * stride;
    const up = out - stride;
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? rows[out + x - channels] : 0;
      const b = y > 0 ? rows[up + x] : 0;
      const c = y > 0 && x >= channels ? rows[up + x - channels] : 0;
      let predicted;
      switch (filter) {
        case 0: predicted = 0; break;
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) >> 1; break;
        case 4: {
          const p = a + b - c;
          const pa = Math.abs(p - a);
          const pb = Math.abs(p - b);
          const pc = Math.abs(p - c);
          predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: throw new Error(`PNG row ${y} has filter type ${filter}`);
      }
      rows[out + x] = (raw[input + x] + predicted) & 0xff;
    }
  }
  if (channels === 4) return { width, height, data: rows };
  const data = new Uint8Array(width * height * 4);
  for (let i = 0, j = 0; i < rows.length; i += 3, j += 4) {
    data[j] = rows[i];
    data[j + 1] = rows[i + 1];
    data[j + 2] = rows[i + 2];
    data[j + 3] = 255;
  }
  return { width, height, data };
}

// The first pixel at which two RGBA pictures of the same size differ, as one line, or null when
// they are the same byte for byte. Names the pictures by what and with.
export function firstDifference(what, actual, withWhat, expected) {
  if (actual.width !== expected.width || actual.height !== expected.height) {
    return `${what} is ${actual.width}x${actual.height}, ${withWhat} is ${expected.width}x${expected.height}`;
  }
  const a = actual.data;
  const e = expected.data;
  if (a.length !== e.length) return `${what} has ${a.length} bytes, ${withWhat} has ${e.length}`;
  for (let i = 0; i < a.length; ++i) {
    if (a[i] !== e[i]) {
      const p = i >> 2;
      const x = p % actual.width;
      const y = Math.floor(p / actual.width);
      const rgba = (d) => `(${d[p * 4]},${d[p * 4 + 1]},${d[p * 4 + 2]},${d[p * 4 + 3]})`;
      let count = 0;
      for (let q = p; q < a.length >> 2; ++q) {
        if (a[q * 4] !== e[q * 4] || a[q * 4 + 1] !== e[q * 4 + 1] || a[q * 4 + 2] !== e[q * 4 + 2] || a[q * 4 + 3] !== e[q * 4 + 3]) ++count;
      }
      return `${what} differs from ${withWhat} first at pixel x=${x} y=${y}: RGBA ${rgba(a)} against ${rgba(e)} (${count} pixels differ)`;
    }
  }
  return null;
}
