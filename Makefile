# Front door of the project. `make test` and `make demo` are the README's two
# commands; both install what is missing first. Each build prints one line;
# its full output goes to build/PRESET.log, and a failing build shows its
# failing part (scripts/quietly).
JOBS ?= $(shell nproc)
PRESETS := arm host check

.PHONY: all setup $(PRESETS) tools test demo play flash clean soak fuzz bench web web-serve
all: $(PRESETS)

setup:
	@scripts/setup

build/%/CMakeCache.txt: CMakePresets.json
	@cmake --preset $* >/dev/null

$(PRESETS): %: setup build/%/CMakeCache.txt
	@scripts/quietly build/$*.log "build $*" cmake --build build/$* -j $(JOBS)

# One line per suite, the failures with their output, and "N passed, M failed".
test: all web
	@scripts/run-tests $(JOBS) build/host build/check

# The programs a user runs, without the host build's tests and benchmarks.
USER_TOOLS := lpc-sim mkcard modcheck modrender modgen_cli
tools: setup build/host/CMakeCache.txt
	@scripts/quietly build/tools.log "build the tools" \
	  cmake --build build/host -j $(JOBS) --target $(USER_TOOLS)

# The page: the simulator and mkcard in WebAssembly, into build/web
# (build/wasm holds its objects). make web-serve serves it on 127.0.0.1:PORT
# (8080 unless PORT is a number) with the isolation headers the page needs.
web: arm tools
	@scripts/quietly build/web.log "build web" scripts/build-web $(JOBS)

web-serve: web
	@port=$(PORT); case $$port in ''|*[!0-9]*) port=8080;; esac; node web/serve.mjs build/web $$port

demo: arm tools
	@scripts/demo

# Hours of simulated play over every core, each shard with its own seed.
HOURS ?= 2
soak: arm tools
	@scripts/soak --hours $(HOURS) --jobs $(JOBS)

# The fuzz targets for longer than ctest gives them, each on its corpus.
FUZZ_SECONDS ?= 600
fuzz: check
	@scripts/fuzz build/check $(FUZZ_SECONDS)

# Every benchmark on the current images; rewrites docs/budgets.md's main table.
BENCH_TOOLS := lpc-sim modgen_cli bench_mixer bench_isr bench_mod raw_bench bench_tracker
bench: arm web setup build/host/CMakeCache.txt
	@cmake --build build/host -j $(JOBS) --target $(BENCH_TOOLS)
	@cmake --build build/host -j $(JOBS) --target sim_bench || \
	  echo "bench: sim_bench did not build; bench/run times lpc-sim itself"
	@bench/run build/host build/arm/player.elf

# make play CARD=card.img [ARGS="lpc-sim options"]: the card on the simulated
# board in real time. The usage and the card come before any build; a relative
# CARD is taken from where make was started ($PWD, also under make -C).
PLAY_CARD = $(if $(filter /%,$(CARD)),$(CARD),$(or $(PWD),$(CURDIR))/$(CARD))
play:
	@test -n "$(CARD)" || { echo "make play CARD=IMAGE [ARGS=\"lpc-sim options\"] (make an image with build/host/tools/mkcard/mkcard)"; exit 2; }
	@scripts/play --check-card "$(PLAY_CARD)"
	@$(MAKE) --no-print-directory arm tools
	@scripts/play "$(PLAY_CARD)" $(ARGS)

# Flashing a board over its serial boot loader (docs/flashing.md): the board's
# 16.9344 MHz crystal, DTR on RESET and RTS on P0.14 for boot-loader entry.
PORT ?= /dev/ttyUSB0
BAUD ?= 115200
ISPFLAGS ?= -control
flash: arm
	lpc21isp $(ISPFLAGS) -hex build/arm/player.hex $(PORT) $(BAUD) 16934

clean:
	rm -rf build out
