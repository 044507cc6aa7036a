#!/usr/bin/python3
"""The module's speed beside the program's: the same run (the shipped ancestors, a fixed seed and
clock) made by headless poolsim and by poolsim.World.run of one build, in alternating rounds, as
instructions per second of the run itself (start-up left out on both sides). The module runs the
engine of the very libraries the program links, so the two should be within noise of each other;
the figure to read is the best rounds' ratio, module over program.

    bench/python_speed.py [--build build-tuned] [--cycles 100000] [--rounds 7] [--seed 1]

`make bench` runs it on the tuned build after the benchmark program.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
CLOCK = "2000-01-01 00:00:00"


def program_rate(poolsim, directory, cycles, seed):
    done = subprocess.run([str(poolsim), "--display=none", "--quiet", f"--cycles={cycles}", f"--seed={seed}",
                           f"--clock={CLOCK}", "--summary=/dev/stdout"], cwd=directory, capture_output=True,
                          text=True, check=True)
    summary = json.loads(done.stdout.splitlines()[0])
    return summary["instructions"] / summary["seconds"], summary["instructions"]


def module_rate(poolsim_module, cycles, seed):
    world = poolsim_module.World(REPO / "data", seed=seed, clock=CLOCK)
    started = time.perf_counter()
    world.run(cycles)
    seconds = time.perf_counter() - started
    return world.instructions / seconds, world.instructions


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=str(REPO / "build-tuned"), help="the build directory (default build-tuned)")
    parser.add_argument("--cycles", type=int, default=100000, help="cycles of each run (default 100000)")
    parser.add_argument("--rounds", type=int, default=7, help="runs of each, alternating (default 7)")
    parser.add_argument("--seed", type=int, default=1, help="the seed of every run (default 1)")
    arguments = parser.parse_args(argv)
    build = Path(arguments.build).resolve()
    poolsim = build / "poolsim"
    engine = build / "python" / "poolsim"
    if not poolsim.is_file() or not any(engine.glob("_engine.*")):
        sys.exit(f"python_speed: {build} has no poolsim and no module poolsim._engine (build it with make bench)")
    os.environ["POOLSIM_ENGINE_DIR"] = str(engine)
    sys.path.insert(0, str(REPO / "python"))
    import poolsim as poolsim_module

    with tempfile.TemporaryDirectory(prefix="poolsim-speed-") as directory:
        for name in ("Cell.1", "Cell.2", "helix.img"):
            shutil.copy(REPO / "data" / name, directory)
        program, module = [], []
        print(f"{arguments.cycles} cycles of the shipped ancestors, seed {arguments.seed}, build {build.name}")
        print("round  poolsim (M instructions/s)  World.run (M instructions/s)  ratio")
        for number in range(1, arguments.rounds + 1):
            rate, instructions = program_rate(poolsim, directory, arguments.cycles, arguments.seed)
            ours, our_instructions = module_rate(poolsim_module, arguments.cycles, arguments.seed)
            if instructions != our_instructions:
                sys.exit(f"python_speed: the runs differ ({instructions} and {our_instructions} instructions)")
            program.append(rate)
            module.append(ours)
            print(f"{number:5}  {rate / 1e6:26.1f}  {ours / 1e6:28.1f}  {ours / rate:5.3f}")
    print(f"best:   {max(program) / 1e6:26.1f}  {max(module) / 1e6:28.1f}  {max(module) / max(program):5.3f}")
    print(f"median: {statistics.median(program) / 1e6:26.1f}  {statistics.median(module) / 1e6:28.1f}  "
          f"{statistics.median(module) / statistics.median(program):5.3f}")


if __name__ == "__main__":
    main()
