"""poolsim-sweep: every point of an experiment's grid times every seed, one poolsim run each, on a
Dask cluster; then DIR/results.csv and the sweep's figures."""

import argparse
import csv
import fcntl
import hashlib
import json
import os
import queue
import shutil
import signal
import sys
from pathlib import Path

from poolsim_lab import experiment as experiments
from poolsim_lab import run as runs
from poolsim_lab.programs import ProgramError, find_program, setting_names, splash_picture

# The summary figures results.csv keeps, in this order, when the summary has them.
SUMMARY_COLUMNS = ["cycles", "instructions", "seconds", "instructionsPerSecond", "population", "memSpace",
                   "genotypes", "births", "exactBirths", "deaths", "failedSpawns", "banked", "frozen"]
# The measures over the last tenth of each run, beside the end's snapshot above.
TAIL_COLUMNS = [name + runs.TAIL_SUFFIX for name in [*runs.TAIL_MEANS, *runs.TAIL_RATES, "banked"]]
RESULT_COLUMNS = ["shortestReplicator", "shortestReplicatorLength", "shortestReplicatorTested",
                  "shortestReplicatorFound", "dir"]
# Under the output directory: the copy of the experiment's start that the runs load.
START_DIR = "start"


class ClusterError(Exception):
    """A cluster that cannot be reached, as one line."""


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="poolsim-sweep",
        description="Run every point of an experiment's grid with every seed (one headless poolsim run each) on a "
                    "Dask cluster, then write DIR/results.csv and figures of each summary figure against each swept "
                    "setting. A sweep started again skips the runs that finished.")
    parser.add_argument("experiment", help="the experiment file (TOML; see the README's Experiments section)")
    parser.add_argument("--out", required=True, metavar="DIR", help="output directory: DIR/<point>/<seed>/ per run")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--workers", type=int, metavar="N", default=os.cpu_count() or 1,
                       help="worker processes of the local cluster (default: the number of cores)")
    where.add_argument("--scheduler", metavar="tcp://HOST:PORT",
                       help="a running Dask scheduler; its workers must reach poolsim and DIR under the same paths")
    where.add_argument("--scheduler-file", metavar="FILE",
                       help="the same, by the file that dask-scheduler --scheduler-file wrote")
    parser.add_argument("--poolsim", metavar="PATH", help="the poolsim program (default $POOLSIM, else build/poolsim)")
    parser.add_argument("--poollab", metavar="PATH",
                        help="the poollab program (default $POOLLAB, else the one built in build/)")
    parser.add_argument("--max-runs", type=int, metavar="N", default=experiments.DEFAULT_MAX_RUNS,
                        help="refuse an experiment of more than N runs, points times seeds "
                             f"(default {experiments.DEFAULT_MAX_RUNS})")
    parser.add_argument("--no-plots", action="store_true", help="write results.csv only")
    arguments = parser.parse_args(argv)
    if arguments.workers < 1:
        parser.error("--workers takes a number of at least 1")
    if arguments.max_runs < 1:
        parser.error("--max-runs takes a number of at least 1")
    return arguments


def fail(message, code=2):
    print(f"poolsim-sweep: {message}", file=sys.stderr)
    return code


def tasks_of(experiment, out, poolsim, poollab, load=None):
    """The runs, in the experiment's order; load: the base of the start's copy in out, for a sweep
    with a start."""
    common = {"poolsim": poolsim, "poollab": poollab, "ancestors": str(experiment.ancestors),
              "helix": str(splash_picture(experiment.ancestors)), "cycles": experiment.cycles,
              "clock": experiment.clock,
              **{k: experiment.record[k] for k in ("statsEvery", "abundance", "test", "frozenAfter", "stopWhenFrozen")}}
    if experiment.start is not None:
        common.update(start=str(experiment.start), load=str(load))
    for label, chosen in experiment.points():
        settings, where = experiment.settings_of(chosen), os.path.join(out, label)
        for seed in experiment.seeds:
            yield {**common, "point": label, "seed": seed, "dir": os.path.join(where, str(seed)), "settings": settings,
                   "point_settings": chosen}


def place_start(experiment, out):
    """Copies the start's files into out/start/ and returns the base there: the workers reach out
    under the same path on every machine, which the experiment's own directory need not be."""
    where = out / START_DIR
    where.mkdir(exist_ok=True)
    for source in experiment.start_files():
        temporary = where / (source.name + ".tmp")
        shutil.copyfile(source, temporary)
        os.replace(temporary, where / source.name)
    return where / experiment.start.name


def tidy(out):
    """Removes what runs that never finished left in out (a sweep or a worker stopped under them)
    and returns the (point, seed) names of the run directories there are. Only the directories that
    exist are read, so a new sweep of 100000 runs starts at once."""
    present = set()
    for point in os.scandir(out):
        if not point.is_dir():
            continue
        for entry in os.scandir(point.path):
            if entry.name.startswith(".") and runs.ATTEMPT_MARK in entry.name:
                shutil.rmtree(entry.path, ignore_errors=True)
            else:
                present.add((point.name, entry.name))
    return present


def write_results(out, experiment, results):
    """results.csv, one row per run in the experiment's order, written whole or not at all."""
    columns = ["point", "seed", *experiment.grid, *SUMMARY_COLUMNS, *TAIL_COLUMNS, *RESULT_COLUMNS]
    # Only a sweep with a start has the column, so the results of the others read as they did.
    if experiment.start is not None:
        columns.append("start")
    temporary = out / "results.csv.tmp"
    with open(temporary, "w", newline="", encoding="utf-8") as file:
        writer = csv.writer(file)
        writer.writerow(columns)
        for result in results:
            row = {"point": result["point"], "seed": result["seed"], **result["settings"],
                   **{k: result["summary"].get(k) for k in SUMMARY_COLUMNS},
                   **(result.get("tail") or {}),
                   **{k: result.get(k) for k in RESULT_COLUMNS},
                   "dir": os.path.join(result["point"], str(result["seed"])), "start": result.get("start")}
            writer.writerow([_cell(row.get(c)) for c in columns])
    os.replace(temporary, out / "results.csv")


def _cell(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "yes" if value else "no"
    return value


class Progress:
    """One line on standard error: runs done, running and left (rewritten in place on a terminal)."""

    def __init__(self, total, skipped):
        self.total, self.skipped, self.shown = total, skipped, None
        self.terminal = sys.stderr.isatty()

    def show(self, done, running, failed):
        state = (done, running, failed)
        if state == self.shown:
            return
        self.shown = state
        finished = self.skipped + done + failed
        width = 30
        filled = width * finished // self.total if self.total else width
        bar = "#" * filled + "-" * (width - filled)
        left = self.total - finished - running
        text = f"[{bar}] {self.skipped + done} done, {running} running, {left} left"
        text += f", {failed} failed" if failed else ""
        print(("\r" + text + "\033[K") if self.terminal else text, end="" if self.terminal else "\n",
              file=sys.stderr, flush=True)

    def close(self):
        if self.terminal and self.shown is not None:
            print(file=sys.stderr)


def run_on_dask(pending, arguments, progress, out):
    """Submits the pending runs and waits for them; (results, failures)."""
    import cloudpickle
    import dask
    from distributed import Client, LocalCluster

    # Workers started by hand on other machines need no copy of this package.
    cloudpickle.register_pickle_by_value(runs)
    # A run lost with a killed worker is given to another; one that keeps killing workers is a fault.
    dask.config.set({"distributed.scheduler.allowed-failures": 3,
                     # Workers forked from a clean server start in half the time of fresh interpreters.
                     "distributed.worker.multiprocessing-method": "forkserver"})
    cluster = None
    if arguments.scheduler or arguments.scheduler_file:
        where = arguments.scheduler or arguments.scheduler_file
        # Dask would wait for a missing scheduler file for ever.
        if arguments.scheduler_file and not os.path.isfile(arguments.scheduler_file):
            raise ClusterError(f"{arguments.scheduler_file}: no such scheduler file")
        try:
            client = Client(arguments.scheduler, scheduler_file=arguments.scheduler_file, timeout="30s")
        except (OSError, ValueError) as error:
            raise ClusterError(f"cannot reach the cluster at {where}: {error}") from error
    else:
        cluster = LocalCluster(n_workers=min(arguments.workers, max(len(pending), 1)), threads_per_worker=1,
                               processes=True, dashboard_address=None, silence_logs=40)
        client = Client(cluster)
    futures = {}
    try:
        # Keys name the output directory too: two sweeps on one cluster must not share a task.
        sweep_id = hashlib.sha1(str(out).encode()).hexdigest()[:12]
        # One message for all of them: submitting 100000 runs one by one takes minutes.
        submitted = client.map(runs.run_task, pending, pure=False,
                               key=[f"poolsim-run-{sweep_id}-{task['point']}-{task['seed']}" for task in pending])
        futures = dict(zip(submitted, pending))
        keys = {future.key for future in futures}
        # Each run says when it ends, so a wake costs the runs that ended, not all 100000.
        ended = queue.SimpleQueue()
        for future in futures:
            future.add_done_callback(ended.put)
        results, failures = {}, []
        waiting = set(futures)
        while True:
            try:
                # Wakes at least once a second to bring the running count up to date.
                finished = [ended.get(timeout=1)]
                while not ended.empty():
                    finished.append(ended.get())
            except queue.Empty:
                finished = []
            for future in finished:
                if future in waiting:
                    waiting.discard(future)
                    task = futures[future]
                    if future.status == "finished":
                        results[(task["point"], task["seed"])] = future.result()
                    else:
                        error = future.exception()
                        failures.append(f"run {task['point']}/{task['seed']}: {str(error) or type(error).__name__}")
            processing = client.processing()
            # A worker's list holds the runs queued on it too; each of its threads runs one.
            threads = client.nthreads()
            running = sum(min(threads.get(worker, 1), sum(1 for key in held if key in keys))
                          for worker, held in processing.items())
            progress.show(len(results), min(running, len(waiting)), len(failures))
            if not waiting:
                return results, failures
    except KeyboardInterrupt:
        # Leave no run of this sweep going on the cluster.
        client.cancel(list(futures))
        client.run(runs.stop_runs, str(out))
        raise
    finally:
        client.close()
        if cluster is not None:
            cluster.close()


def main(argv=None):
    arguments = parse_arguments(sys.argv[1:] if argv is None else argv)
    try:
        poolsim = find_program("poolsim", arguments.poolsim)
        experiment = experiments.load(arguments.experiment, setting_names(poolsim), arguments.max_runs)
        poollab = None
        if experiment.record["test"]:
            poollab = find_program("poollab", arguments.poollab)
        experiments.check_with_poolsim(experiment, poolsim)
    except (ProgramError, experiments.ExperimentError) as error:
        return fail(str(error))

    out = Path(arguments.out).resolve()
    try:
        out.mkdir(parents=True, exist_ok=True)
        lock = open(out / ".sweep.lock", "w", encoding="utf-8")
    except OSError as error:
        return fail(f"{out}: cannot use it: {error.strerror}")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        return fail(f"{out}: another sweep is running into it")

    recorded = out / "experiment.json"
    if recorded.exists():
        try:
            earlier = json.loads(recorded.read_text(encoding="utf-8"))
        except ValueError:
            earlier = None
        if not experiments.same_runs(earlier, experiment):
            return fail(f"{out} holds the runs of another experiment (other ancestors, cycles, clock, [set], start, "
                        "grid settings or record of the runs); give another --out")
    # The grid, seeds and analysis asked for last; runs of values given before stay where they are.
    runs._write_json(recorded, experiment.identity())

    load = None
    if experiment.start is not None:
        try:
            load = place_start(experiment, out)
        except OSError as error:
            return fail(f"{out / START_DIR}: cannot copy the start there: {error.strerror}")
    tasks = list(tasks_of(experiment, out, poolsim, poollab, load))
    present = tidy(out)
    done_before = {(t["point"], t["seed"]): runs.finished(t["dir"]) for t in tasks
                   if (t["point"], str(t["seed"])) in present}
    analysed = {key for key, result in done_before.items()
                if result is not None and result.get("analysis") == runs.analysis_key(tasks[0])}
    pending = [t for t in tasks if (t["point"], t["seed"]) not in analysed]
    reanalysed = sum(1 for t in pending if done_before.get((t["point"], t["seed"])) is not None)
    skipped = len(tasks) - len(pending)
    if skipped or reanalysed:
        print(f"poolsim-sweep: {skipped + reanalysed} of {len(tasks)} runs finished before; running the other "
              f"{len(pending) - reanalysed}" + (f", analysing {reanalysed} anew" if reanalysed else ""),
              file=sys.stderr)
    for key in {(t["point"], t["seed"]) for t in pending}:
        done_before.pop(key, None)

    progress = Progress(len(tasks), skipped)
    # Before the cluster starts, which takes seconds.
    progress.show(0, 0, 0)
    stop = {"signal": None}

    def interrupted(number, _frame):
        stop["signal"] = number
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, interrupted)
    try:
        results, failures = run_on_dask(pending, arguments, progress, out) if pending else ({}, [])
    except KeyboardInterrupt:
        progress.close()
        print("poolsim-sweep: stopped; finished runs are kept and a new start runs the rest", file=sys.stderr)
        return 130
    except ClusterError as error:
        progress.close()
        return fail(str(error), 1)
    progress.close()

    tidy(out)
    ordered = []
    for task in tasks:
        key = (task["point"], task["seed"])
        result = done_before.get(key) or results.get(key)
        if result is not None:
            ordered.append(result)
    write_results(out, experiment, ordered)
    print(f"poolsim-sweep: {len(ordered)} of {len(tasks)} runs in {out / 'results.csv'}", file=sys.stderr)

    if not arguments.no_plots and ordered:
        from poolsim_lab import plot
        written = plot.sweep_figures(out / "results.csv", out / "figures", experiment.grid).written
        print(f"poolsim-sweep: {len(written)} figures in {out / 'figures'}", file=sys.stderr)

    for failure in failures:
        print(f"poolsim-sweep: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
