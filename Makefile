# Set-up, build, run and test in one place; CMake does the building.
#
#   make run     install what is missing, build tuned, and start poolsim in run/ (a copy of data/);
#                POOLSIM_ARGS=--display=web serves it to web browsers, with or without a terminal
#   make test    install what is missing, build, and run every test
#   make bench   build tuned and run the benchmark program, and the module's speed beside poolsim's
#   make bench-count  build tuned and count machine instructions per organism instruction of the
#                benchmark's scenarios under cachegrind (ARGS=--annotate: where they go)
#   make install build tuned and install it under PREFIX (default /usr/local)
#   make python  build tuned and install the Python package poolsim (the engine as a module, the
#                experiment tools) into the venv VENV (default .venv), offline, over Debian's packages
#
# `make test` builds in BUILD for x86-64-v2 (popcount in one instruction), with the checks:
# every assert stays live and the engine's indexes are checked against the pool and the cell
# records after every cycle, aborting with what differs (so do .ci/run and fuzz/run-fuzzers).
# `make run` and `make bench` build in TUNED_BUILD without the checks, for the simulation loop:
# for ARCH (x86-64-v3 when this processor has it, else x86-64-v2), with link-time optimisation
# and, with GCC, profile-guided optimisation from a training run of the benchmark (PGO=OFF leaves
# it out: it makes the first tuned build about twice as long and measured +7-14% on the scenarios).
# PORTABLE=ON builds both for any x86-64 machine, with none of that.
# `make install` installs the tuned build, the one for running simulations (the checked build of
# `make test` is slower and is there to find faults): the programs in PREFIX/bin, the ancestors and
# helix.img in PREFIX/share/poolsim, the README and docs/ in PREFIX/share/doc/poolsim. It is built for this
# processor's ARCH: install with PORTABLE=ON into a prefix that other machines share.
#
# Variables: BUILD, TUNED_BUILD (build directories), VENV, PREFIX, RUN_DIR, SANITIZE=ON, WERROR=ON, CHECKS=ON|OFF
# (for BUILD; make test sets it), PORTABLE=ON, ARCH, PGO=ON|OFF, POOLSIM_ARGS (extra options),
# ARGS (options of scripts/bench-count).

BUILD ?= build
TUNED_BUILD ?= build-tuned
VENV ?= .venv
RUN_DIR ?= run
PREFIX ?= /usr/local
SANITIZE ?= OFF
WERROR ?= OFF
PORTABLE ?= OFF
# Profile-guided optimisation needs GCC; another compiler builds the tuned way without it.
PGO ?= $(shell $${CXX:-c++} --version 2>/dev/null | grep -qiE 'gcc|g\+\+|free software foundation' && echo ON || echo OFF)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CHECKS ?= OFF
test: CHECKS = ON
# x86-64-v3 needs AVX2, BMI2, FMA and MOVBE (Haswell, Zen and later).
ARCH ?= $(shell grep -qw avx2 /proc/cpuinfo 2>/dev/null && grep -qw bmi2 /proc/cpuinfo && \
          grep -qw fma /proc/cpuinfo && grep -qw movbe /proc/cpuinfo && echo x86-64-v3 || echo x86-64-v2)

.PHONY: setup setup-test configure build configure-tuned build-tuned run test bench bench-count install python clean

setup:
	scripts/setup-debian

setup-test:
	scripts/setup-debian --test

configure:
	cmake -S . -B $(BUILD) -G Ninja -DPOOLSIM_SANITIZE=$(SANITIZE) -DPOOLSIM_WERROR=$(WERROR) \
	  -DPOOLSIM_ASSERTS=$(CHECKS) -DPOOLSIM_VALIDATE_INDEXES=$(CHECKS) -DPOOLSIM_PORTABLE=$(PORTABLE)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

configure-tuned:
	cmake -S . -B $(TUNED_BUILD) -G Ninja -DPOOLSIM_TESTS=OFF \
	  -DPOOLSIM_WERROR=$(WERROR) -DPOOLSIM_PORTABLE=$(PORTABLE) -DPOOLSIM_ARCH=$(ARCH) \
	  -DPOOLSIM_LTO=ON -DPOOLSIM_PGO=$(PGO)

build-tuned: configure-tuned
	cmake --build $(TUNED_BUILD) -j $(JOBS)

run: setup build-tuned
	@mkdir -p $(RUN_DIR)
	@cp -u data/Cell.1 data/Cell.2 data/helix.img $(RUN_DIR)/ 2>/dev/null || true
	@cd $(RUN_DIR) && if [ -n "$${DISPLAY:-}" ] || { [ -t 0 ] && [ -t 1 ]; } || \
	    case " $(POOLSIM_ARGS) " in *" --display=web "*) true;; *) false;; esac; then \
	  ../$(TUNED_BUILD)/poolsim $(POOLSIM_ARGS); \
	else \
	  echo "No window and no terminal: running a headless demonstration of 20000 cycles in $(RUN_DIR)/"; \
	  ../$(TUNED_BUILD)/poolsim --display=none --cycles=20000 --seed=1 --save=demo $(POOLSIM_ARGS) && \
	  echo "The run is saved as $(RUN_DIR)/demo.sv1, demo.sv2, demo.sv3 and demo.svx (load it with --load=demo)."; \
	fi

# Every test counts at its first run, but for those labelled "display": they drive a real X server
# and tmux by the clock, and on a loaded machine one of them can miss its moment, so a failed one
# is run once more before it counts. Both sets run even when the first fails.
test: setup-test build
	@status=0; \
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --label-exclude display || status=1; \
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --label-regex display --repeat until-pass:2 || status=1; \
	exit $$status

bench: setup build-tuned
	$(TUNED_BUILD)/bench/poolsim_bench
	@if [ -x $(TUNED_BUILD)/bench/poolsim_window_bench ]; then $(TUNED_BUILD)/bench/poolsim_window_bench; fi
	@if ls $(TUNED_BUILD)/python/poolsim/_engine.*.so >/dev/null 2>&1; then \
	  /usr/bin/python3 bench/python_speed.py --build $(TUNED_BUILD); fi
	@if [ -x $(TUNED_BUILD)/bench/poolsim_web_bench ]; then $(TUNED_BUILD)/bench/poolsim_web_bench; fi

# An exact count, unmoved by the load of a shared machine (scripts/bench-count --help); it installs
# valgrind when it is missing.
bench-count: setup build-tuned
	scripts/bench-count --build=$(TUNED_BUILD) $(ARGS)

install: setup build-tuned
	cmake --install $(TUNED_BUILD) --prefix $(PREFIX)

# The package is put together in the build directory, with the module and the paths of the
# programs beside it (what the installed sweep and plot tools run), and installed from there by
# pip: no index, no build isolation, so that nothing is fetched. Its venv sees Debian's packages.
python: setup build-tuned
	@ls $(TUNED_BUILD)/python/poolsim/_engine.*.so >/dev/null 2>&1 || \
	  { echo "make python: the module was not built (is pybind11-dev installed? scripts/setup-debian installs it)"; exit 1; }
	rm -rf $(TUNED_BUILD)/python-package && mkdir -p $(TUNED_BUILD)/python-package
	tar -C python --exclude=__pycache__ --exclude='*.egg-info' -cf - pyproject.toml setup.py README-python.md poolsim | \
	  tar -C $(TUNED_BUILD)/python-package -xf -
	cp $(TUNED_BUILD)/python/poolsim/_engine.*.so $(TUNED_BUILD)/python-package/poolsim/
	printf '{"poolsim": "%s", "poollab": "%s"}\n' "$(abspath $(TUNED_BUILD))/poolsim" "$(abspath $(TUNED_BUILD))/poollab" \
	  > $(TUNED_BUILD)/python-package/poolsim/_programs.json
	[ -x $(VENV)/bin/python ] || /usr/bin/python3 -m venv --system-site-packages $(VENV)
	$(VENV)/bin/python -m pip uninstall --quiet --yes poolsim 2>/dev/null || true
	$(VENV)/bin/python -m pip install --quiet --no-index --no-build-isolation $(TUNED_BUILD)/python-package
	@echo "poolsim is installed in $(VENV): $(VENV)/bin/python -c 'import poolsim', $(VENV)/bin/poolsim-sweep"

clean:
	rm -rf $(BUILD) $(TUNED_BUILD)
