// The page around a program of the virtual PC: the picture on a canvas at 4:3, the keyboard as
// the PC's scan codes, the start and end overlays. The program's side is web_host.cpp,
// which calls the Module.korventa* functions set up here.
//
// window.korventa shows the state to anyone who looks (the browser tests do):
//   started, ended, exitCode, frame (the last presented frame, -1 before the first), timeOfDay
//   (the DOS clock at start, hundredths after midnight), pixels() (the last picture with its frame),
//   sound ({state of the audio context, 'none' until the program first writes to its sound card
//   (a program that never plays keeps the browser's audio asleep), rms and seconds of the sound
//   played since the first note,
//   resyncs: how often the sound was set on the audio clock again, a gap or a jump each time}),
//   keys (the last keys the machine got: {code (KeyboardEvent.code), down, frame (the presented
//   frame they reached it in)}), undrawn (a change of the picture is not on the canvas yet).
'use strict';

const Korventa = (() => {
  // Scan code set 1 by KeyboardEvent.code: [make code, extended (E0h prefix)].
  const kScanCodes = {
    Escape: [0x01, 0], Digit1: [0x02, 0], Digit2: [0x03, 0], Digit3: [0x04, 0], Digit4: [0x05, 0],
    Digit5: [0x06, 0], Digit6: [0x07, 0], Digit7: [0x08, 0], Digit8: [0x09, 0], Digit9: [0x0A, 0],
    Digit0: [0x0B, 0], Minus: [0x0C, 0], Equal: [0x0D, 0], Backspace: [0x0E, 0], Tab: [0x0F, 0],
    KeyQ: [0x10, 0], KeyW: [0x11, 0], KeyE: [0x12, 0], KeyR: [0x13, 0], KeyT: [0x14, 0],
    KeyY: [0x15, 0], KeyU: [0x16, 0], KeyI: [0x17, 0], KeyO: [0x18, 0], KeyP: [0x19, 0],
    BracketLeft: [0x1A, 0], BracketRight: [0x1B, 0], Enter: [0x1C, 0], ControlLeft: [0x1D, 0],
    KeyA: [0x1E, 0], KeyS: [0x1F, 0], KeyD: [0x20, 0], KeyF: [0x21, 0], KeyG: [0x22, 0],
    KeyH: [0x23, 0], KeyJ: [0x24, 0], KeyK: [0x25, 0], KeyL: [0x26, 0], Semicolon: [0x27, 0],
    Quote: [0x28, 0], Backquote: [0x29, 0], ShiftLeft: [0x2A, 0], Backslash: [0x2B, 0],
    KeyZ: [0x2C, 0], KeyX: [0x2D, 0], KeyC: [0x2E, 0], KeyV: [0x2F, 0], KeyB: [0x30, 0],
    KeyN: [0x31, 0], KeyM: [0x32, 0], Comma: [0x33, 0], Period: [0x34, 0], Slash: [0x35, 0],
    ShiftRight: [0x36, 0], NumpadMultiply: [0x37, 0], AltLeft: [0x38, 0], Space: [0x39, 0],
    CapsLock: [0x3A, 0], F1: [0x3B, 0], F2: [0x3C, 0], F3: [0x3D, 0], F4: [0x3E, 0], F5: [0x3F, 0],
    F6: [0x40, 0], F7: [0x41, 0], F8: [0x42, 0], F9: [0x43, 0], F10: [0x44, 0], NumLock: [0x45, 0],
    ScrollLock: [0x46, 0], Numpad7: [0x47, 0], Numpad8: [0x48, 0], Numpad9: [0x49, 0],
    NumpadSubtract: [0x4A, 0], Numpad4: [0x4B, 0], Numpad5: [0x4C, 0], Numpad6: [0x4D, 0],
    NumpadAdd: [0x4E, 0], Numpad1: [0x4F, 0], Numpad2: [0x50, 0], Numpad3: [0x51, 0],
    Numpad0: [0x52, 0], NumpadDecimal: [0x53, 0], IntlBackslash: [0x56, 0], F11: [0x57, 0],
    F12: [0x58, 0], NumpadEnter: [0x1C, 1], ControlRight: [0x1D, 1], NumpadDivide: [0x35, 1],
    AltRight: [0x38, 1], Home: [0x47, 1], ArrowUp: [0x48, 1], PageUp: [0x49, 1],
    ArrowLeft: [0x4B, 1], ArrowRight: [0x4D, 1], End: [0x4F, 1], ArrowDown: [0x50, 1],
    PageDown: [0x51, 1], Insert: [0x52, 1], Delete: [0x53, 1],
  };

  // On-screen buttons for touch screens: label and the key they hold down.
  const kTouchKeys = {
    pageview: [['Up', 'ArrowUp'], ['Down', 'ArrowDown'], ['PgUp', 'PageUp'], ['PgDn', 'PageDown'], ['Esc', 'Escape']],
    burstad: [['End', 'Escape']],
  };

  const state = {
    started: false, ended: false, exitCode: null, frame: -1, timeOfDay: null,
    sound: { state: 'none', rms: 0, seconds: 0, resyncs: 0 }, keys: [], undrawn: false,
    pixels: () => pixels(),
  };
  // The picture as the program has it, RGB in its memory, read only when asked for (pixels()):
  // {frame, pointer, width, height}.
  let picture = null;

  function pixels() {
    if (!picture) return null;
    const { width, height } = picture;
    const rgb = Module.HEAPU8.subarray(picture.pointer, picture.pointer + width * height * 3);
    const data = new Uint8ClampedArray(width * height * 4);
    for (let i = 0, j = 0; i < rgb.length; i += 3, j += 4) {
      data[j] = rgb[i];
      data[j + 1] = rgb[i + 1];
      data[j + 2] = rgb[i + 2];
      data[j + 3] = 255;
    }
    return { frame: picture.frame, width, height, data };
  }
  // Keys for the machine, as the visitor pressed and let go of them: {code, down, key (down << 16 |
  // extended << 8 | scan code)}. The program's side takes them each frame and gives each to the
  // machine when it may (page_keys.h): in order, a release a frame after its press
  // at the earliest.
  const queue = [];
  const taken = [];  // taken by the program's side, not yet given to the machine
  const held = new Set();  // KeyboardEvent.code of the keys down now
  const kKeysShown = 32;

  function queueKey(code, down) {
    const scan = kScanCodes[code];
    if (!scan) return false;
    if (down) {
      if (held.has(code)) return true;  // a repeat: the key is down already
      held.add(code);
    } else {
      if (!held.has(code)) return true;
      held.delete(code);
    }
    queue.push({ code, down, key: (down ? 1 << 16 : 0) | scan[1] << 8 | scan[0] });
    return true;
  }

  function releaseAll() {
    for (const code of [...held]) queueKey(code, false);
  }

  // The picture at 4:3, as large as the page allows: each pixel enlarged by whole multiples
  // first, sharp, then smoothed the last fraction of the way, as the window draws it. The
  // program's side enlarges it (web_host.cpp) to the size the canvas shows at in device pixels,
  // so that the canvas holds the picture as it is seen and the browser shows it as it stands,
  // with no scaling of its own; only the rows that changed are drawn anew. `band` (canvas rows)
  // gathers them between drawings. The browser is asked for an animation frame only while there
  // is something to draw: a page that asks for every one keeps the browser making frames while
  // the picture stands still. After a drawing the next frame is asked for at once, so that while
  // the picture keeps changing the drawing comes first in each frame.
  const screen = () => document.getElementById('screen');
  let band = null;  // {first, last} canvas rows
  let asked = false;  // for an animation frame to draw in
  let shown = { width: 4, height: 3 };  // the canvas on screen, in device pixels
  let enlarged = null;  // {pointer, width, height, image (an ImageData over the program's memory)}

  function layout() {
    const canvas = screen();
    const reserved = document.getElementById('keys').offsetHeight + 8 +
                     (document.getElementById('touch').hidden ? 0 : 56);
    const width = Math.max(4, Math.min(window.innerWidth, (window.innerHeight - reserved) * 4 / 3));
    const cssWidth = Math.floor(width / 4) * 4;
    const cssHeight = cssWidth * 3 / 4;
    canvas.style.width = cssWidth + 'px';
    canvas.style.height = cssHeight + 'px';
    const ratio = window.devicePixelRatio || 1;
    shown = { width: Math.round(cssWidth * ratio), height: Math.round(cssHeight * ratio) };
  }

  function askToDraw() {
    if (asked || !band) return;
    asked = true;
    requestAnimationFrame(draw);
  }

  function draw() {
    asked = false;
    if (!band || !enlarged) return;
    askToDraw();
    state.undrawn = false;
    const canvas = screen();
    if (canvas.width !== enlarged.width || canvas.height !== enlarged.height) {
      canvas.width = enlarged.width;
      canvas.height = enlarged.height;
    }
    // The program's memory may have grown since (a new buffer): the image data follows it.
    if (!enlarged.image || enlarged.image.data.buffer !== Module.HEAPU8.buffer) {
      enlarged.image = new ImageData(new Uint8ClampedArray(Module.HEAPU8.buffer, enlarged.pointer,
                                                           enlarged.width * enlarged.height * 4),
                                     enlarged.width, enlarged.height);
    }
    canvas.getContext('2d').putImageData(enlarged.image, 0, 0, 0, band.first, enlarged.width, band.last - band.first + 1);
    band = null;
  }

  // The page is one file: what the program and its sound need is in it, in <script> blocks the
  // browser does not run (the WebAssembly as base64), so that nothing is fetched and the page
  // runs from a disk as from a server.
  const embedded = (id) => document.getElementById(id).textContent;
  function embeddedBytes(id) {
    const text = atob(embedded(id).replace(/\s+/g, ''));
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return bytes;
  }

  // Sound: the machine's own chip, rendered by the program as the machine runs (the window's sound
  // card, sample for sample), handed over each presented frame and played as a buffer of its
  // own, laid end to end on the audio clock: sample k of the run plays at `offset` + k / rate
  // seconds, a fixed latency behind the picture. The first buffer fixes the offset from the
  // machine's time when it came; one that would start too late to be played whole (the browser
  // ran the machine late) or far ahead (the tab slept) sets it again. No script runs on the audio
  // thread: the browser plays the buffers on its own. As in the window, there is sound from the
  // program's first write to the sound card on: the context is made when the visitor starts the
  // machine (a browser lets sound start then), and kept suspended until that write, so that a
  // program that never plays costs the browser no audio at all.
  const kLatencySeconds = 0.06;
  const kRampSeconds = 0.005;  // gain changes glide over 5 ms
  let audio = null;
  let gain = null;
  let muted = false;
  let offset = null;  // audio time of the run's sample 0, in seconds
  let played = 0;  // the run's sample number of the next sample the program hands over
  let wanted = false;  // the program has written to its sound card
  const level = { heard: false, sum: 0, count: 0 };

  function startSound() {
    try {
      audio = new AudioContext();
      audio.onstatechange = () => { if (wanted) state.sound.state = audio.state; };
      if (!wanted) audio.suspend();
      gain = audio.createGain();
      gain.gain.value = muted ? 0 : 1;
      gain.connect(audio.destination);
    } catch (error) {
      audio = null;
      state.sound.state = 'failed: ' + error;
      console.warn('no sound:', error);
    }
  }

  // The program's next samples, `now` the machine time (ms) they were sent at.
  function playSound(samples, now) {
    const first = played;
    played += samples.length;
    if (audio.state !== 'running') {
      offset = null;  // a browser keeps the sound off until a click: nothing piles up meanwhile
      return;
    }
    const rate = audio.sampleRate;
    let when = offset === null ? -1 : offset + first / rate;
    if (when < audio.currentTime + 0.002 || when > audio.currentTime + 1) {
      if (offset !== null) ++state.sound.resyncs;
      offset = audio.currentTime + kLatencySeconds - now / 1000;
      when = Math.max(audio.currentTime, offset + first / rate);
    }
    const buffer = audio.createBuffer(1, samples.length, rate);
    buffer.copyToChannel(samples, 0);
    const source = audio.createBufferSource();
    source.buffer = buffer;
    source.connect(gain);
    source.start(when);
    // The level of what was played since the first note, for anyone who looks.
    let i = 0;
    if (!level.heard) {
      while (i < samples.length && samples[i] === 0) ++i;
      if (i === samples.length) return;
      level.heard = true;
    }
    for (let j = i; j < samples.length; ++j) level.sum += samples[j] * samples[j];
    level.count += samples.length - i;
    state.sound.rms = Math.sqrt(level.sum / level.count);
    state.sound.seconds = level.count / rate;
  }

  function setMuted(value) {
    muted = value;
    document.getElementById('mute').textContent = muted ? 'sound off' : 'sound on';
    if (gain) {
      const now = audio.currentTime;
      gain.gain.cancelScheduledValues(now);
      gain.gain.setValueAtTime(gain.gain.value, now);
      gain.gain.linearRampToValueAtTime(muted ? 0 : 1, now + kRampSeconds);
    }
    resumeSound();
  }

  // Sound the browser kept off until the visitor did something (its autoplay rule) comes on now.
  function resumeSound() {
    if (audio && wanted && audio.state === 'suspended') audio.resume();
  }

  // The program's first write to its sound card; `first` is the run's sample number it came at.
  function soundStarts(first) {
    played = first;
    wanted = true;
    if (!audio) return;
    state.sound.state = audio.state;
    audio.resume();
  }

  function start() {
    if (state.started) {
      resumeSound();
      return;
    }
    state.started = true;
    document.getElementById('start').hidden = true;
    startSound();
  }

  // The page's options: its address's query (?autostart=1, ?clock=virtual), or, for a page shown in
  // a frame of the studio (which has no address of its own), the frame's name after "korventa:".
  function pageOptions() {
    if (location.search) return new URLSearchParams(location.search);
    return new URLSearchParams(window.name.startsWith('korventa:') ? window.name.slice(9) : '');
  }

  function setup(program) {
    window.korventa = state;
    window.Module = {
      wasmBinary: embeddedBytes('program-wasm'),
      korventaStarted: () => state.started,
      korventaVirtualClock: () => pageOptions().get('clock') === 'virtual',
      korventaStart: (timeOfDay) => { state.timeOfDay = timeOfDay; },
      korventaNextKey: () => {
        if (!queue.length) return -1;
        const entry = queue.shift();
        taken.push(entry);
        return entry.key;
      },
      korventaKeyGiven: (frame) => {
        const entry = taken.shift();
        if (!entry) return;
        state.keys.push({ code: entry.code, down: entry.down, frame });
        if (state.keys.length > kKeysShown) state.keys.shift();
      },
      korventaShownWidth: () => shown.width,
      korventaShownHeight: () => shown.height,
      korventaPresent: (frame, pointer, width, height, shownPointer, shownWidth, shownHeight, shownFirst,
                        shownLast) => {
        state.frame = frame;
        picture = width > 0 && height > 0 ? { frame, pointer, width, height } : null;
        if (shownLast >= shownFirst) {
          if (!enlarged || enlarged.pointer !== shownPointer || enlarged.width !== shownWidth ||
              enlarged.height !== shownHeight) {
            enlarged = { pointer: shownPointer, width: shownWidth, height: shownHeight, image: null };
          }
          band = band ? { first: Math.min(band.first, shownFirst), last: Math.max(band.last, shownLast) }
                      : { first: shownFirst, last: shownLast };
          state.undrawn = true;
          askToDraw();
        }
      },
      korventaAudioRate: () => audio ? audio.sampleRate : 0,
      korventaSoundStarts: soundStarts,
      korventaSound: (pointer, count, now) => {
        if (audio) playSound(Module.HEAPF32.slice(pointer / 4, pointer / 4 + count), now);
      },
      korventaEnded: (code) => {
        state.ended = true;
        state.exitCode = code;
        const ended = document.getElementById('ended');
        ended.querySelector('p').textContent = 'ended \u2014 click to run again (exit code ' + code + ')';
        ended.hidden = false;
      },
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
    };

    const autostart = pageOptions().get('autostart') === '1';
    document.addEventListener('DOMContentLoaded', () => {
      document.getElementById('start').addEventListener('click', start);
      document.getElementById('ended').addEventListener('click', () => location.reload());
      document.getElementById('mute').addEventListener('click', (e) => { e.stopPropagation(); start(); setMuted(!muted); });
      if (matchMedia('(pointer: coarse)').matches) {
        const touch = document.getElementById('touch');
        for (const [label, code] of kTouchKeys[program] || []) {
          const button = document.createElement('button');
          button.textContent = label;
          button.addEventListener('pointerdown', (e) => { e.preventDefault(); start(); queueKey(code, true); });
          for (const up of ['pointerup', 'pointercancel', 'pointerleave']) {
            button.addEventListener(up, () => queueKey(code, false));
          }
          touch.appendChild(button);
        }
        touch.hidden = false;
      }
      if (autostart) start();
      layout();
    });
    window.addEventListener('resize', layout);
    // The page takes the keyboard while it has the focus; the key that starts the machine is
    // only that.
    document.addEventListener('pointerdown', () => { if (state.started) start(); });
    document.addEventListener('keydown', (e) => {
      if (e.ctrlKey && !kScanCodes[e.code]) return;
      resumeSound();
      if (!state.started) {
        e.preventDefault();
        start();
        return;
      }
      if (state.ended) return;
      if (queueKey(e.code, true)) e.preventDefault();
    });
    document.addEventListener('keyup', (e) => {
      if (state.started && !state.ended && queueKey(e.code, false)) e.preventDefault();
    });
    window.addEventListener('blur', releaseAll);
  }

  return { setup };
})();
