# The two everyday commands, `make run` and `make test`, and the developer's and packager's others.
PROGRAM ?= pageview
BUILD   ?= build
ARGS    ?=
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX  ?= /usr/local
FUZZ_SECONDS ?= 60

CONFIGURE = cmake -S . -B $(BUILD) -G Ninja

.PHONY: all build run test test-sanitize fuzz soak bench screenshots install package advert clean \
        web serve-web test-web

all: build

# The programs and tools, nothing else.
build:
	@bash scripts/deps.sh build
	@test -f $(BUILD)/build.ninja || $(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)

# Builds only the program it runs (and the converters its assets need). A run that ends where it
# was asked to (exit code 124: --max-frames, or the virtual clock's own end) is no failure of make;
# any other code fails it as it stands.
run:
	@case "$(PROGRAM)" in pageview|burstad) ;; \
	 *) echo "PROGRAM must be pageview or burstad, not '$(PROGRAM)'" >&2; exit 2 ;; esac
	@bash scripts/deps.sh build
	@test -f $(BUILD)/build.ninja || $(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAM)
	@echo $(call quote,./$(BUILD)/$(PROGRAM) $(ARGS)); status=0; ./$(BUILD)/$(PROGRAM) $(ARGS) || status=$$?; \
	 [ $$status -eq 124 ] && exit 0; exit $$status

# An advert of one's own: both programs with the given page (and tune, font, banner) in OUT,
# built in build-advert/; WEB=1 adds the browser's pages, built in build-advert-web/.
# make advert [PAGE=FILE] [TUNE=FILE] [FONT=FILE] [NAME=.. NUMBER=..] [TITLE=..] [WEB=1] OUT=DIR
# Only what is given on the command line counts (a NAME in the environment is not a board's name),
# and as it was typed: $(value) keeps make from expanding a "$(...)" in it.
quote = '$(subst ','\'',$(1))'
given = $(if $(filter command line,$(origin $(1))),$(call quote,$(value $(1))),'')
advert:
	@PAGE=$(call given,PAGE) TUNE=$(call given,TUNE) FONT=$(call given,FONT) NAME=$(call given,NAME) \
	  NUMBER=$(call given,NUMBER) OUT=$(call given,OUT) JOBS=$(call quote,$(JOBS)) \
	  WEB=$(call given,WEB) TITLE=$(call given,TITLE) \
	  ADVERT_FROM=$(call quote,$(CURDIR)) bash scripts/advert.sh

# Developer targets: tests and benchmarks built too, warnings are errors.
test:
	@bash scripts/deps.sh test
	$(CONFIGURE) -DBUILD_TESTING=ON -DKORVENTA_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize:
	@bash scripts/deps.sh test
	cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DBUILD_TESTING=ON -DKORVENTA_WERROR=ON
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp ctest --output-on-failure -j $(JOBS)

# The libFuzzer targets (fuzz/), built with clang in build-fuzz/: each runs over its seeds, then
# on new inputs for FUZZ_SECONDS seconds. New inputs stay in build-fuzz/fuzz/corpus/, crashing
# ones go to build-fuzz/fuzz/crashes/; a crash fails the target.
fuzz:
	@bash scripts/deps.sh fuzz
	@test -f build-fuzz/build.ninja || { \
	  cc=$$(command -v clang || command -v clang-14); cxx=$$(command -v clang++ || command -v clang++-14); \
	  CC=$$cc CXX=$$cxx cmake -S . -B build-fuzz -G Ninja -DKORVENTA_FUZZ=ON; }
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	bash fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(JOBS)

# A long headless run of both programs with random keys, with their memory at start and end.
soak: build
	bash scripts/soak.sh $(BUILD)

bench:
	@bash scripts/deps.sh test
	$(CONFIGURE) -DBUILD_TESTING=ON -DKORVENTA_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b; done
	@echo "== bench/travel.sh"; bash bench/travel.sh $(BUILD)

screenshots: build
	bash scripts/screenshots.sh $(BUILD)

# Installs under PREFIX (default /usr/local); DESTDIR stages the install elsewhere.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# A Debian package of a release build, in build-release/.
package:
	@bash scripts/deps.sh package
	cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build build-release -j $(JOBS)
	cd build-release && cpack -G DEB

# The browser build: static pages in build-web/ (index.html, pageview.html, burstad.html), and
# the converters module in build-web/parts/ (converters.js, converters.wasm).
web:
	@bash scripts/deps.sh web
	bash scripts/build-web.sh

# Serves build-web/ on http://127.0.0.1:8080/ until Ctrl+C.
serve-web: web
	node scripts/serve-web.mjs 8080

# The pages in headless Chromium against the native programs built in $(BUILD)/, and the
# converters module in node against the native tools.
test-web: web
	@bash scripts/deps.sh build
	@test -f $(BUILD)/build.ninja || $(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target pageview burstad pagec tunec fontc bannerc titlec
	node tests/web/browser_test.mjs build-web $(BUILD)
	node tests/web/converters_test.mjs build-web $(BUILD)

clean:
	rm -rf $(BUILD) build-sanitize build-release build-fuzz build-advert build-advert-web build-web
