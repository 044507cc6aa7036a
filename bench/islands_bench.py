"""The cost of spreading one world over many pools: poolsim-islands against a single headless run.

    /usr/bin/python3 bench/islands_bench.py [--islands 64] [--epochs 100] [--epoch 10000]
                                            [--workers N] [--table 16,64,256 --table-epochs 10]

First one headless poolsim run of epochs x epoch cycles on one core (the length of one island's
run, with the same ancestors and settings), its organism instructions per second being the
reference; then the fixed cost of any experiment (as many islands as workers, one epoch of one
cycle: the cluster's start and end, the records); then the islands experiment (a ring, two
leading genotypes to each neighbour after every epoch, the gene bank on) on a local Dask cluster
of N workers, one core each. It prints the experiment's organism instructions per second over the
cores used, as a fraction of the reference (the efficiency), and what each island-epoch cost
beyond its cycles (loading, saving, counting, choosing, injecting and Dask's task), with and
without the fixed cost. --table runs the experiment again at each number of islands given,
--table-epochs epochs each, and prints one row per number: how that cost grows.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "python"))

from poolsim.programs import find_program  # noqa: E402

EXPERIMENT = """ancestors = "{data}"
seeds = [1]
[islands]
count = {islands}
topology = "ring"
epoch = {epoch}
epochs = {epochs}
migrants = 2
choose = "leading"
[record]
statsEvery = {epoch}
abundance = false
"""


def tuned(name):
    built = REPO / "build-tuned" / name
    return str(built) if built.is_file() else None


def single_run(poolsim, cycles, scratch):
    """Instructions per second of one headless run on one core, the gene bank on as in the islands."""
    where = scratch / "single"
    where.mkdir()
    for name in ("Cell.1", "Cell.2", "helix.img"):
        shutil.copy(REPO / "data" / name, where / name)
    command = [poolsim, "--display=none", f"--cycles={cycles}", "--seed=1", "--clock=2000-01-01 00:00:00", "--quiet",
               "--set", "banker=1", "--summary=summary.json", "--save=run"]
    core = sorted(os.sched_getaffinity(0))[0]
    subprocess.run(["taskset", "-c", str(core), *command], cwd=where, check=True, stdout=subprocess.DEVNULL)
    summary = json.loads((where / "summary.json").read_text())
    return summary["instructions"] / summary["seconds"], summary


def islands_run(poolsim, poollab, islands, epochs, epoch, workers, scratch):
    """Wall time, organism instructions and the seconds poolsim spent in its cycles, of one
    experiment."""
    where = scratch / f"islands-{islands}-{epochs}"
    where.mkdir()
    experiment = where / "islands.toml"
    experiment.write_text(EXPERIMENT.format(data=REPO / "data", islands=islands, epoch=epoch, epochs=epochs))
    environment = dict(os.environ, PYTHONPATH=str(REPO / "python"))
    started = time.monotonic()
    done = subprocess.run(["/usr/bin/python3", "-m", "poolsim.experiments.islands", str(experiment),
                           "--out", str(where / "out"), "--workers", str(workers), "--poolsim", poolsim,
                           "--poollab", poollab, "--no-plots"],
                          env=environment, stderr=subprocess.PIPE, text=True, check=False)
    wall = time.monotonic() - started
    if done.returncode != 0:
        sys.exit(f"islands_bench: poolsim-islands failed: {done.stderr.strip().splitlines()[-1:]}")
    instructions = cycle_seconds = 0.0
    for summary in (where / "out").glob("default/1/island-*/epoch-*/summary.json"):
        figures = json.loads(summary.read_text())
        instructions += figures["instructions"]
        cycle_seconds += figures["seconds"]
    shutil.rmtree(where)
    return wall, instructions, cycle_seconds


def report(label, islands, epochs, workers, wall, instructions, cycle_seconds, reference, fixed):
    per_core = instructions / wall / workers
    overhead_ms = (wall * workers - cycle_seconds) / (islands * epochs) * 1000
    # The same without what any experiment costs once: the cluster's start and end, the records.
    beyond_ms = ((wall - fixed) * workers - cycle_seconds) / (islands * epochs) * 1000
    print(f"{label:>8} {islands:7d} {epochs:6d} {workers:7d} {wall:8.1f} {instructions / 1e9:9.2f} "
          f"{per_core / 1e6:10.1f} {per_core / reference:10.2f} {overhead_ms:12.1f} {beyond_ms:12.1f}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--islands", type=int, default=64)
    parser.add_argument("--epochs", type=int, default=100)
    parser.add_argument("--epoch", type=int, default=10000, help="cycles of an epoch")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1, help="default: every core")
    parser.add_argument("--table", metavar="N,N,...", help="numbers of islands for the cost table")
    parser.add_argument("--table-epochs", type=int, default=10)
    parser.add_argument("--poolsim", help="default: build-tuned/poolsim, else build/poolsim")
    parser.add_argument("--poollab", help="default: build-tuned/poollab, else build/poollab")
    arguments = parser.parse_args()
    poolsim = find_program("poolsim", arguments.poolsim or tuned("poolsim"))
    poollab = find_program("poollab", arguments.poollab or tuned("poollab"))
    print(f"poolsim {poolsim}\nworkers {arguments.workers} (one core each) of {os.cpu_count()} cores", flush=True)
    with tempfile.TemporaryDirectory(prefix="islands-bench-", dir=os.environ.get("TMPDIR")) as scratch:
        scratch = Path(scratch)
        reference, summary = single_run(poolsim, arguments.epochs * arguments.epoch, scratch)
        print(f"single headless run of {arguments.epochs * arguments.epoch} cycles on one core: "
              f"{reference / 1e6:.1f} million instructions/s ({summary['instructions'] / 1e9:.2f} billion in "
              f"{summary['seconds']:.1f} s)", flush=True)
        # What an experiment costs however small: as many islands as workers, one epoch of one cycle.
        fixed = islands_run(poolsim, poollab, arguments.workers, 1, 1, arguments.workers, scratch)[0]
        print(f"fixed cost of an experiment on {arguments.workers} workers (cluster start and end, records): "
              f"{fixed:.1f} s", flush=True)
        print(f"{'':>8} {'islands':>7} {'epochs':>6} {'workers':>7} {'wall s':>8} {'instr G':>9} "
              f"{'M instr/s':>10} {'efficiency':>10} {'overhead ms':>12} {'w/o fixed':>12}")
        print(f"{'':>8} {'':>7} {'':>6} {'':>7} {'':>8} {'':>9} {'per core':>10} {'':>10} {'/island-ep.':>12} "
              f"{'/island-ep.':>12}")
        report("main", arguments.islands, arguments.epochs, arguments.workers,
               *islands_run(poolsim, poollab, arguments.islands, arguments.epochs, arguments.epoch, arguments.workers,
                            scratch), reference, fixed)
        for count in [int(n) for n in arguments.table.split(",")] if arguments.table else []:
            report("table", count, arguments.table_epochs, arguments.workers,
                   *islands_run(poolsim, poollab, count, arguments.table_epochs, arguments.epoch, arguments.workers,
                                scratch), reference, fixed)


if __name__ == "__main__":
    main()
