// The page's sound: the OPL2 in an audio worklet, its own copy of the chip (chip.wasm), fed the
// machine's register writes with their machine times, as the window's live sound is.
//
// Messages from the page: {writes: Float64Array [time ms, register, value, ...], now: machine
// time ms when they were sent} and {gain: 0..1}. A write is applied at the sample its time falls
// on, a fixed latency after the machine's present: the first message fixes where machine time
// stands on the worklet's sample clock, and a write far off that (the tab slept, the machine
// caught up) sets it again. Every half second the worklet reports the level it played since the
// first note: {rms, seconds}.
'use strict';

const kLatencySeconds = 0.06;
const kRamp = 0.005;  // gain changes glide over 5 ms

class ChipProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const module = new WebAssembly.Module(options.processorOptions.wasm);
    const imports = {};
    for (const wanted of WebAssembly.Module.imports(module)) {
      if (wanted.kind === 'function') (imports[wanted.module] ||= {})[wanted.name] = () => 0;
    }
    this.chip = new WebAssembly.Instance(module, imports).exports;
    if (this.chip._initialize) this.chip._initialize();
    this.chip.chip_create(sampleRate);
    this.pending = [];  // [sample, register, value], in order
    this.offset = null;  // sample = time ms * rate / 1000 + offset
    this.gain = 1;
    this.target = 1;
    this.sum = 0;
    this.count = 0;
    this.heard = false;
    this.reported = 0;
    this.port.onmessage = (event) => this.receive(event.data);
  }

  receive(message) {
    if (message.gain !== undefined) this.target = message.gain;
    if (!message.writes) return;
    const perMs = sampleRate / 1000;
    const expected = currentFrame + kLatencySeconds * sampleRate;
    const writes = message.writes;
    const nowSample = this.offset === null ? null : message.now * perMs + this.offset;
    if (nowSample === null || Math.abs(nowSample - expected) > sampleRate) {
      this.offset = expected - message.now * perMs;
    }
    for (let i = 0; i + 2 < writes.length; i += 3) {
      this.pending.push([Math.round(writes[i] * perMs + this.offset), writes[i + 1], writes[i + 2]]);
    }
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    const frames = out.length;
    let done = 0;
    while (done < frames) {
      const at = currentFrame + done;
      while (this.pending.length && this.pending[0][0] <= at) {
        const [, register, value] = this.pending.shift();
        this.chip.chip_write(register, value);
      }
      let run = frames - done;
      if (this.pending.length) run = Math.max(1, Math.min(run, this.pending[0][0] - at));
      const pointer = this.chip.chip_render(run);
      const samples = new Float32Array(this.chip.memory.buffer, pointer, run);
      const step = 1 / (kRamp * sampleRate);
      for (let i = 0; i < run; ++i) {
        if (this.gain < this.target) this.gain = Math.min(this.target, this.gain + step);
        else if (this.gain > this.target) this.gain = Math.max(this.target, this.gain - step);
        const s = samples[i];
        if (s !== 0) this.heard = true;
        if (this.heard) {
          this.sum += s * s;
          ++this.count;
        }
        out[done + i] = s * this.gain;
      }
      done += run;
    }
    for (let c = 1; c < outputs[0].length; ++c) outputs[0][c].set(out);
    if (this.count && currentFrame - this.reported >= sampleRate / 2) {
      this.reported = currentFrame;
      this.port.postMessage({ rms: Math.sqrt(this.sum / this.count), seconds: this.count / sampleRate });
    }
    return true;
  }
}

registerProcessor('korventa-chip', ChipProcessor);
