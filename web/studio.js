// The advert studio: a group's own page, tune, font, title and board made into both programs'
// pages in the browser, shown running at once and offered for download.
//
// The same steps as `make advert WEB=1` (scripts/advert.sh and cmake/assets.cmake), with the same
// converters compiled to WebAssembly (converters.wasm): pagec, tunec, fontc, bannerc and titlec
// convert what was given (ours where nothing was), advertc puts the results into each program's
// advert block, and KorventaPages (advert-pages.js) makes each page from the build's parts with its
// block, so that a page downloaded here is byte for byte the one `make advert WEB=1` writes from
// the same files. A refusal is shown as the converter words it; the adverts that ran before keep
// running. Nothing leaves the page: no request is made once it is open.
//
// window.studio shows the state to anyone who looks (the tests do): builds (finished builds),
// busy (a build is under way), built (what the adverts running were made of: the files' names and
// the fields), milliseconds (the last build's time, to both pages handed to their frames), error
// (the last refusal, or ''), notes (the converters' warnings), pages ({pageview, burstad}: the
// pages as text), frames() (each frame's last presented frame).
'use strict';

const Studio = (() => {
  const embedded = JSON.parse(document.getElementById('studio-parts').textContent);
  const bytes = (text) => {
    const raw = atob(text);
    const out = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) out[i] = raw.charCodeAt(i);
    return out;
  };
  const utf8 = (text) => new TextEncoder().encode(text);

  // The parts each page is made of, as make-pages.mjs reads them from the build.
  const parts = {
    template: embedded.template,
    style: embedded.style,
    pageScript: embedded.pageScript,
    wasm: { pageview: bytes(embedded.wasm.pageview), burstad: bytes(embedded.wasm.burstad) },
    scripts: embedded.scripts,
  };
  // Ours, converted by the build, for whatever is not given; our typeface's drawing for the
  // glyphs a given font lacks.
  const ours = {
    page: bytes(embedded.ours.page),
    flags: bytes(embedded.ours.flags),
    tune: bytes(embedded.ours.tune),
    font: bytes(embedded.ours.font),
    banner: bytes(embedded.ours.banner),
    typeface: utf8(embedded.ours.typeface),
  };
  const kDefaultTitle = 'KORVENTA';
  const kTypeface = 'typeface.txt';  // our drawing, beside the given files under the name the build gives it
  // The converters' results, under names a visitor's file is not likely to have (a page may well
  // be called page.bin); a tool refuses to write over a file it reads in any case.
  const out = (name) => `.korventa-${name}`;
  // A visitor's file's name as the tool's argument: one that starts with "-" would be an option.
  const arg = (name) => name.startsWith('-') ? `./${name}` : name;

  const state = { builds: 0, busy: false, built: null, milliseconds: null, error: '', notes: [], pages: null,
                  frames: () => frames() };
  const given = { page: null, tune: null, font: null };  // {name, bytes}
  let converters = null;
  let building = null;  // the build under way, a promise
  let again = false;   // something changed while it ran

  const $ = (id) => document.getElementById(id);
  const options = new URLSearchParams(location.search);
  const frameName = 'korventa:' + (options.get('clock') === 'virtual' ? 'clock=virtual&' : '') + 'autostart=1';

  function frames() {
    const out = {};
    for (const name of ['pageview', 'burstad']) {
      try {
        const k = $(`frame-${name}`).contentWindow.korventa;
        out[name] = k ? k.frame : -1;
      } catch {
        out[name] = -1;
      }
    }
    return out;
  }

  // Runs one converter; its output files, or a refusal in the converter's words.
  class Refused extends Error {}
  function run(tool, args, files, outputs) {
    const result = converters.run(tool, args, files);
    const said = (result.stderr || '').trim();
    if (result.status !== 0) throw new Refused(said || `${tool} ended with exit code ${result.status}`);
    if (said) state.notes.push(...said.split('\n'));
    return outputs.map((name) => result.files[name]);
  }

  // The blocks of both programs from what is given now: the build's steps, in its order.
  function blocks() {
    state.notes = [];
    const page = given.page;
    let pageBin = ours.page, flags = ours.flags, font = ours.font, tune = ours.tune, banner = ours.banner;
    if (page) {
      [pageBin, flags] = run('pagec', [arg(page.name), out('page.bin'), `--flags=${out('flags.bin')}`],
                             { [page.name]: page.bytes }, [out('page.bin'), out('flags.bin')]);
    }
    const fontFrom = given.font ?? (page && /\.xb$/i.test(page.name) ? page : null);
    if (fontFrom) {
      const typeface = fontFrom.name === kTypeface ? out(kTypeface) : kTypeface;
      [font] = run('fontc', ['--meter-bars', `--fallback=${typeface}`, arg(fontFrom.name), out('font.bin')],
                   { [fontFrom.name]: fontFrom.bytes, [typeface]: ours.typeface }, [out('font.bin')]);
    }
    if (given.tune) {
      [tune] = run('tunec', [arg(given.tune.name), out('tune.hsc')], { [given.tune.name]: given.tune.bytes }, [out('tune.hsc')]);
    }
    const name = $('name').value, number = $('number').value;
    if (name || number) {
      if (!name || !number) throw new Refused('the banner shows the board\'s name above its number: give both');
      [banner] = run('bannerc', [`--name=${name}`, `--number=${number}`, 'banner.bin'], {}, ['banner.bin']);
    }
    const title = $('title').value || kDefaultTitle;
    const titleText = utf8(title);
    // Under the name "title", so that a refusal reads "title: reason".
    const [status] = run('titlec', ['title', 'title.bin'], { title: titleText }, ['title.bin']);
    const [pageviewBlock] = run('advertc',
      ['--program=pageview', 'pageview_block.bin', 'page=page.bin', 'tune=tune.hsc', 'font=font.bin',
       'flags=flags.bin', 'status=title.bin', 'window=title.txt'],
      { 'page.bin': pageBin, 'tune.hsc': tune, 'font.bin': font, 'flags.bin': flags, 'title.bin': status,
        'title.txt': titleText },
      ['pageview_block.bin']);
    const [burstadBlock] = run('advertc', ['--program=burstad', 'burstad_block.bin', 'banner=banner.bin', 'window=title.txt'],
                               { 'banner.bin': banner, 'title.txt': titleText }, ['burstad_block.bin']);
    return { title, blocks: { pageview: pageviewBlock, burstad: burstadBlock } };
  }

  function show(pages) {
    for (const name of ['pageview', 'burstad']) {
      const old = $(`frame-${name}`);
      const frame = document.createElement('iframe');
      frame.id = old.id;
      frame.name = frameName;
      frame.allow = 'autoplay';
      frame.title = old.title;
      frame.srcdoc = pages[name];
      old.replaceWith(frame);  // the old advert, its sound with it, goes
    }
  }

  function build() {
    if (building) {
      again = true;
      return building;
    }
    state.busy = true;
    building = (async () => {
      do {
        again = false;
        const started = performance.now();
        try {
          const made = {
            page: given.page?.name ?? null, tune: given.tune?.name ?? null, font: given.font?.name ?? null,
            title: $('title').value, name: $('name').value, number: $('number').value,
          };
          const advert = blocks();
          const pages = {
            pageview: KorventaPages.programPage(parts, advert, 'pageview'),
            burstad: KorventaPages.programPage(parts, advert, 'burstad'),
          };
          state.pages = pages;
          state.built = made;
          state.error = '';
          show(pages);
          $('message').textContent = state.notes.join('\n');
          $('message').className = 'note';
          for (const a of document.querySelectorAll('a.download')) a.removeAttribute('aria-disabled');
          state.milliseconds = Math.round(performance.now() - started);
        } catch (error) {
          if (!(error instanceof Refused) && !(error instanceof KorventaPages.PageError)) throw error;
          state.error = error.message;
          $('message').textContent = error.message;
          $('message').className = 'error';
        }
        ++state.builds;
        await new Promise((resolve) => setTimeout(resolve, 0));
      } while (again);
      building = null;
      state.busy = false;
    })();
    return building;
  }

  // Each program's page as a file to save.
  function download(event) {
    event.preventDefault();
    if (!state.pages) return;
    const name = event.currentTarget.dataset.program;
    const url = URL.createObjectURL(new Blob([state.pages[name]], { type: 'text/html' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = `${name}.html`;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  async function take(slot, file) {
    if (!file) {
      given[slot] = null;
    } else {
      given[slot] = { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) };
    }
    $(`${slot}-name`).textContent = file ? file.name : 'ours';
    return build();
  }

  // A dropped file goes where its name says it belongs.
  function slotOf(name) {
    const lower = name.toLowerCase();
    if (/\.(ans|bin|xb)$/.test(lower)) return 'page';
    if (/\.hsc$/.test(lower)) return 'tune';
    if (/\.(psf|psf\.gz|f16|fnt)$/.test(lower)) return 'font';
    return null;
  }

  async function start() {
    window.studio = state;
    converters = await KorventaConverters.load(bytes(embedded.converters));
    for (const slot of ['page', 'tune', 'font']) {
      $(`${slot}-file`).addEventListener('change', (e) => take(slot, e.target.files[0]));
      $(`${slot}-clear`).addEventListener('click', () => { $(`${slot}-file`).value = ''; take(slot, null); });
    }
    let typing = null;
    for (const id of ['title', 'name', 'number']) {
      $(id).addEventListener('input', () => {
        clearTimeout(typing);
        typing = setTimeout(build, 300);
      });
    }
    for (const a of document.querySelectorAll('a.download')) a.addEventListener('click', download);
    document.addEventListener('dragover', (e) => e.preventDefault());
    document.addEventListener('drop', (e) => {
      e.preventDefault();
      for (const file of e.dataTransfer.files) {
        const slot = slotOf(file.name);
        if (slot) take(slot, file);
        else {
          $('message').textContent = /\.txt$/i.test(file.name)
            ? `${file.name}: a source (.txt) may be a page, a tune or a font: give it with its button`
            : `${file.name}: not a page (.ans, .bin, .xb), tune (.hsc) or font (.psf, .psf.gz, .f16, .fnt) the studio knows by its name`;
          $('message').className = 'error';
        }
      }
    });
    await build();
  }

  document.addEventListener('DOMContentLoaded', () => { start(); });
  return { build };
})();
