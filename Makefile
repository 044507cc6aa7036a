# Set-up, build, run and test in one place; CMake does the building.
#
#   make run     install what is missing, build, and start poolsim in run/ (a copy of data/)
#   make test    install what is missing, build, and run every test
#   make bench   build and run the benchmark program
#
# Variables: BUILD (build directory), RUN_DIR, SANITIZE=ON, WERROR=ON, CHECKS=ON|OFF,
# POOLSIM_ARGS (extra options).
#
# CHECKS=ON keeps every assert live in the optimised build and checks the engine's indexes against
# the pool and the cell records after every cycle, aborting with what differs. make test builds
# with the checks (and so do .ci/run and fuzz/run-fuzzers); make run, make bench and a plain
# make build without, so that what they run and measure is the program users get. Both kinds
# share BUILD: going from one to the other rebuilds it, unless each has its own directory
# (e.g. make test BUILD=build-checks).

BUILD ?= build
RUN_DIR ?= run
SANITIZE ?= OFF
WERROR ?= OFF
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CHECKS ?= OFF
test: CHECKS = ON

.PHONY: setup setup-test configure build run test bench clean

setup:
	scripts/setup-debian

setup-test:
	scripts/setup-debian --test

configure:
	cmake -S . -B $(BUILD) -G Ninja -DPOOLSIM_SANITIZE=$(SANITIZE) -DPOOLSIM_WERROR=$(WERROR) \
	  -DPOOLSIM_ASSERTS=$(CHECKS) -DPOOLSIM_VALIDATE_INDEXES=$(CHECKS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: setup build
	@mkdir -p $(RUN_DIR)
	@cp -u data/Cell.1 data/Cell.2 data/helix.img $(RUN_DIR)/ 2>/dev/null || true
	@cd $(RUN_DIR) && if [ -n "$${DISPLAY:-}" ] || { [ -t 0 ] && [ -t 1 ]; }; then \
	  ../$(BUILD)/poolsim $(POOLSIM_ARGS); \
	else \
	  echo "No window and no terminal: running a headless demonstration of 20000 cycles in $(RUN_DIR)/"; \
	  ../$(BUILD)/poolsim --display=none --cycles=20000 --seed=1 --save=demo $(POOLSIM_ARGS) && \
	  echo "The run is saved as $(RUN_DIR)/demo.sv1, demo.sv2 and demo.sv3 (load it with --load=demo)."; \
	fi

# Every test counts at its first run, but for those labelled "display": they drive a real X server
# and tmux by the clock, and on a loaded machine one of them can miss its moment, so a failed one
# is run once more before it counts. Both sets run even when the first fails.
test: setup-test build
	@status=0; \
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --label-exclude display || status=1; \
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --label-regex display --repeat until-pass:2 || status=1; \
	exit $$status

bench: setup build
	$(BUILD)/bench/poolsim_bench
	@if [ -x $(BUILD)/bench/poolsim_window_bench ]; then $(BUILD)/bench/poolsim_window_bench; fi

clean:
	rm -rf $(BUILD)
