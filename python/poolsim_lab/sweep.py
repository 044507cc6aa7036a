"""poolsim-sweep: every point of an experiment's grid times every seed, one poolsim run each, on a
Dask cluster; then DIR/results.csv and the sweep's figures."""

import argparse
import csv
import fcntl
import hashlib
import json
import os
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
RESULT_COLUMNS = ["shortestReplicator", "shortestReplicatorLength", "dir"]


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
    parser.add_argument("--no-plots", action="store_true", help="write results.csv only")
    arguments = parser.parse_args(argv)
    if arguments.workers < 1:
        parser.error("--workers takes a number of at least 1")
    return arguments


def fail(message, code=2):
    print(f"poolsim-sweep: {message}", file=sys.stderr)
    return code


def tasks_of(experiment, out, poolsim, poollab):
    helix = str(splash_picture(experiment.ancestors))
    for label, chosen in experiment.points():
        for seed in experiment.seeds:
            yield {"point": label, "seed": seed, "dir": str(out / label / str(seed)), "poolsim": poolsim,
                   "poollab": poollab, "ancestors": str(experiment.ancestors), "helix": helix,
                   "cycles": experiment.cycles, "clock": experiment.clock,
                   "settings": experiment.settings_of(chosen), "point_settings": chosen,
                   **{k: experiment.record[k] for k in ("statsEvery", "abundance", "test", "frozenAfter",
                                                        "stopWhenFrozen")}}


def remove_attempts(out, tasks):
    """Leftovers of runs that never finished (a sweep or a worker stopped under them)."""
    for task in tasks:
        final = Path(task["dir"])
        for leftover in final.parent.glob(runs.attempt_prefix(final) + "*"):
            shutil.rmtree(leftover, ignore_errors=True)


def write_results(out, experiment, results):
    """results.csv, one row per run in the experiment's order, written whole or not at all."""
    columns = ["point", "seed", *experiment.grid, *SUMMARY_COLUMNS, *RESULT_COLUMNS]
    temporary = out / "results.csv.tmp"
    with open(temporary, "w", newline="", encoding="utf-8") as file:
        writer = csv.writer(file)
        writer.writerow(columns)
        for result in results:
            row = {"point": result["point"], "seed": result["seed"], **result["settings"],
                   **{k: result["summary"].get(k) for k in SUMMARY_COLUMNS},
                   "shortestReplicator": result.get("shortestReplicator"),
                   "shortestReplicatorLength": result.get("shortestReplicatorLength"),
                   "dir": os.path.join(result["point"], str(result["seed"]))}
            writer.writerow(["" if row.get(c) is None else row[c] for c in columns])
    os.replace(temporary, out / "results.csv")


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
    from distributed import Client, LocalCluster, wait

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
    try:
        # Keys name the output directory too: two sweeps on one cluster must not share a task.
        sweep_id = hashlib.sha1(str(out).encode()).hexdigest()[:12]
        futures = {client.submit(runs.run_task, task, key=f"poolsim-run-{sweep_id}-{task['point']}-{task['seed']}",
                                 pure=False): task for task in pending}
        keys = {future.key for future in futures}
        results, failures = {}, []
        waiting = set(futures)
        while True:
            finished = [f for f in futures if f.done()]
            for future in finished:
                if future in waiting:
                    waiting.discard(future)
                    task = futures[future]
                    if future.status == "finished":
                        results[(task["point"], task["seed"])] = future.result()
                    else:
                        failures.append(f"run {task['point']}/{task['seed']}: {future.exception()}")
            processing = client.processing()
            # A worker's list holds the runs queued on it too; each of its threads runs one.
            threads = client.nthreads()
            running = sum(min(threads.get(worker, 1), sum(1 for key in held if key in keys))
                          for worker, held in processing.items())
            progress.show(len(results), min(running, len(waiting)), len(failures))
            if not waiting:
                return results, failures
            try:
                # Wakes at least once a second to bring the running count up to date.
                wait(list(waiting), timeout=1, return_when="FIRST_COMPLETED")
            except TimeoutError:
                pass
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
        experiment = experiments.load(arguments.experiment, setting_names(poolsim))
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

    identity = experiment.identity()
    recorded = out / "experiment.json"
    if recorded.exists():
        try:
            earlier = json.loads(recorded.read_text(encoding="utf-8"))
        except ValueError:
            earlier = None
        if earlier != identity:
            return fail(f"{out} holds the runs of another experiment; give another --out")
    else:
        runs._write_json(recorded, identity)

    tasks = list(tasks_of(experiment, out, poolsim, poollab))
    remove_attempts(out, tasks)
    done_before = {(t["point"], t["seed"]): runs.finished(t["dir"]) for t in tasks}
    pending = [t for t in tasks if done_before[(t["point"], t["seed"])] is None]
    skipped = len(tasks) - len(pending)
    if skipped:
        print(f"poolsim-sweep: {skipped} of {len(tasks)} runs finished before; running the other {len(pending)}",
              file=sys.stderr)

    progress = Progress(len(tasks), skipped)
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

    remove_attempts(out, tasks)
    ordered = []
    for task in tasks:
        key = (task["point"], task["seed"])
        result = done_before[key] or results.get(key)
        if result is not None:
            ordered.append(result)
    write_results(out, experiment, ordered)
    print(f"poolsim-sweep: {len(ordered)} of {len(tasks)} runs in {out / 'results.csv'}", file=sys.stderr)

    if not arguments.no_plots and experiment.grid and ordered:
        from poolsim_lab import plot
        written = plot.sweep_figures(out / "results.csv", out / "figures", experiment.grid)
        print(f"poolsim-sweep: {len(written)} figures in {out / 'figures'}", file=sys.stderr)

    for failure in failures:
        print(f"poolsim-sweep: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
