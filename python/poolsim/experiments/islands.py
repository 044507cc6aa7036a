"""poolsim-islands: one evolving world spread over many pools, each pool an island, migrants going
between neighbours after every epoch; run on a Dask cluster and exact to the bit wherever it runs.

The experiment file is a sweep's (ancestors, seeds, clock, [set], [grid], [record]) with an
[islands] table and without cycles (the islands run epoch x epochs cycles):

    ancestors = "data"          # Cell.1 (and Cell.2) of every island, unless [islands.ancestors] says
                                #   otherwise
    seeds = [1, 2]              # one archipelago per seed (and per point of the grid)
    [islands]
    count = 8                   # islands 0..count-1
    topology = "ring"           # "ring", "grid" (with width) or "full"
    width = 4                   # grid only: islands (r, c) = (i // width, i % width), no wrap-around
    epoch = 10000               # cycles between two migrations
    epochs = 100
    migrants = 2                # genomes each island sends to each neighbour after an epoch
    choose = "random"           # "random" live cells, or the "leading" genotypes
    [islands.ancestors]         # optional: other ancestors for some islands: a directory, or a list
    "1-7" = ["data/Cell.1"]     #   of one or two genome files (Cell.1, Cell.2); "3" for one island
"""

import argparse
import csv
import fcntl
import hashlib
import io
import json
import math
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import time
import tomllib
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from poolsim.experiments import experiment as experiments
from poolsim.experiments import islands_durable, islands_run
from poolsim.experiments import run as runs
from poolsim.programs import ProgramError, find_program, setting_names, splash_picture
from poolsim.experiments.sweep import Progress

TOPOLOGIES = ("ring", "grid", "full")
CHOICES = ("random", "leading")
ISLAND_KEYS = {"count", "topology", "width", "epoch", "epochs", "migrants", "choose", "ancestors"}
TOP_KEYS = {"ancestors", "seeds", "clock", "set", "grid", "record", "islands"}
RECORD_DEFAULTS = {"banker": True, "statsEvery": 1000, "abundance": True, "frozenAfter": 20000}
# A typo ("count = 100000") should not fill the scheduler's memory and the disk.
MAX_ISLAND_EPOCHS = 1000000
LOCK = ".islands.lock"
FAILURES_SHOWN = 10
MIGRATION_COLUMNS = ["epoch", "cycle", "from", "to", "genotype", "key", "length", "source", "name", "slot", "copies",
                     "established"]
PHYLOGENY_COLUMNS = ["id", "ancestor_list", "origin_time", "island", "genotype", "name", "length", "parent_name",
                     "migrant", "mutations", "positional_differences"]


class IslandsError(experiments.ExperimentError):
    """A fault of the experiment file, as one line that names the file."""


class ClusterError(Exception):
    """A cluster that cannot be reached, as one line."""


class Islands:
    """The [islands] table, checked, with the island map."""

    def __init__(self, count, topology, width, epoch, epochs, migrants, choose, ancestors):
        self.count, self.topology, self.width = count, topology, width
        self.epoch, self.epochs, self.migrants, self.choose = epoch, epochs, migrants, choose
        self.ancestors = ancestors   # island -> its (genome file, Cell.1 or Cell.2) pairs, for every island

    def neighbours(self, island):
        """The islands island sends to (and receives from: every topology is symmetric), ascending."""
        n = self.count
        if self.topology == "full":
            found = set(range(n)) - {island}
        elif self.topology == "ring":
            found = {(island - 1) % n, (island + 1) % n} - {island}
        else:
            row, column = divmod(island, self.width)
            rows = n // self.width
            found = {r * self.width + c for r, c in ((row - 1, column), (row + 1, column), (row, column - 1),
                                                        (row, column + 1))
                     if 0 <= r < rows and 0 <= c < self.width}
        return sorted(found)

    def identity(self):
        return {"count": self.count, "topology": self.topology, "width": self.width, "epoch": self.epoch,
                "epochs": self.epochs, "migrants": self.migrants, "choose": self.choose,
                "ancestors": {str(i): a for i, a in self.ancestors.items()}}


def _whole(value, lowest, key, where, highest=2**31 - 1):
    if not isinstance(value, int) or isinstance(value, bool) or not lowest <= value <= highest:
        raise IslandsError(f"{where}: islands.{key} must be a whole number from {lowest} to {highest}, not {value!r}")
    return value


def _island_ranges(text, count, where):
    match = re.fullmatch(r"\s*(\d+)\s*(?:-\s*(\d+)\s*)?", text)
    if not match:
        raise IslandsError(f'{where}: islands.ancestors: "{text}" is no island number or range "FIRST-LAST"')
    first = int(match.group(1))
    last = int(match.group(2)) if match.group(2) else first
    if first > last or last >= count:
        raise IslandsError(f'{where}: islands.ancestors: "{text}" is not among the islands 0..{count - 1}')
    return range(first, last + 1)


def _genomes_of(directory):
    """The ancestor files of a directory, as poolsim takes them from where it runs."""
    return [[str(directory / name), name] for name in ("Cell.1", "Cell.2") if (directory / name).is_file()]


def _ancestor_genomes(value, base, where):
    """A directory with Cell.1 (and Cell.2), or a list of one or two genome files, which become
    Cell.1 and Cell.2 in that order: (file, name in the run) pairs."""
    if isinstance(value, str):
        directory = (base / value).resolve()
        if not (directory / "Cell.1").is_file():
            raise IslandsError(f"{where}: {directory} has no Cell.1")
        return _genomes_of(directory)
    if isinstance(value, list) and 1 <= len(value) <= 2 and all(isinstance(v, str) for v in value):
        files = [(base / v).resolve() for v in value]
        for file in files:
            if not file.is_file():
                raise IslandsError(f"{where}: {file} is not a file")
        return [[str(file), name] for file, name in zip(files, ("Cell.1", "Cell.2"))]
    raise IslandsError(f'{where} must name a directory with Cell.1 (and Cell.2), e.g. "data", or list one or two '
                       'genome files, e.g. ["data/Cell.1"]')


def load(path, names):
    """The experiment in path: the sweep's part as an experiment.Experiment (without cycles it runs
    epoch x epochs), and the Islands; checked whole, against the setting names poolsim takes."""
    path = Path(path)
    try:
        with open(path, "rb") as file:
            data = tomllib.load(file)
    except OSError as error:
        raise IslandsError(f"{path}: cannot read it: {error.strerror}") from error
    except tomllib.TOMLDecodeError as error:
        raise IslandsError(f"{path}: not a TOML file: {error}") from error
    if "cycles" in data:
        raise IslandsError(f"{path}: islands take no cycles: they run islands.epoch x islands.epochs cycles")
    if "start" in data:
        raise IslandsError(f"{path}: islands take no start: every island starts from its ancestors")
    unknown = sorted(set(data) - TOP_KEYS)
    if unknown:
        raise IslandsError(f'{path}: unknown key "{unknown[0]}" (the keys are: {" ".join(sorted(TOP_KEYS))})')
    table = data.get("islands")
    if not isinstance(table, dict):
        raise IslandsError(f"{path}: no [islands] table (count, topology, epoch, epochs, migrants, choose)")
    unknown = sorted(set(table) - ISLAND_KEYS)
    if unknown:
        raise IslandsError(f'{path}: islands: unknown key "{unknown[0]}" '
                           f'(the keys are: {" ".join(sorted(ISLAND_KEYS))})')
    for key in ("count", "epoch", "epochs"):
        if key not in table:
            raise IslandsError(f"{path}: islands.{key} is missing")
    count = _whole(table["count"], 1, "count", path, 4096)
    epoch = _whole(table["epoch"], 1, "epoch", path)
    epochs = _whole(table["epochs"], 1, "epochs", path)
    if epoch * epochs > 2**31 - 1:
        raise IslandsError(f"{path}: islands.epoch x islands.epochs = {epoch * epochs} cycles is past the cycle "
                           "count's 2147483647")
    migrants = _whole(table.get("migrants", 1), 0, "migrants", path, 4096)
    topology = table.get("topology", "ring")
    if topology not in TOPOLOGIES:
        raise IslandsError(f'{path}: islands.topology must be one of {", ".join(TOPOLOGIES)}, not {topology!r}')
    width = None
    if topology == "grid":
        if "width" not in table:
            raise IslandsError(f"{path}: islands.topology = \"grid\" needs islands.width")
        width = _whole(table["width"], 1, "width", path, count)
        if count % width:
            raise IslandsError(f"{path}: islands.count = {count} does not fill rows of islands.width = {width}")
    elif "width" in table:
        raise IslandsError(f'{path}: islands.width is for topology = "grid" only')
    choose = table.get("choose", "random")
    if choose not in CHOICES:
        raise IslandsError(f'{path}: islands.choose must be "random" or "leading", not {choose!r}')

    # The sweep's part is checked as a sweep checks it, with the islands' record defaults.
    record = data.get("record", {})
    if not isinstance(record, dict):
        raise IslandsError(f"{path}: record must be a table ([record])")
    for key in record:
        if key not in RECORD_DEFAULTS:
            raise IslandsError(f'{path}: record: unknown key "{key}" for islands (the keys are: '
                               f'{" ".join(RECORD_DEFAULTS)})')
    sweep_part = {k: v for k, v in data.items() if k != "islands"}
    sweep_part["record"] = {**RECORD_DEFAULTS, **record}
    sweep_part["cycles"] = epoch * epochs
    experiment = _sweep_experiment(sweep_part, path, names)

    ancestors = {i: _genomes_of(experiment.ancestors) for i in range(count)}
    own = table.get("ancestors", {})
    if not isinstance(own, dict):
        raise IslandsError(f'{path}: islands.ancestors must be a table, e.g. [islands.ancestors] "0" = "data"')
    for text, value in own.items():
        genomes = _ancestor_genomes(value, path.parent, f"{path}: islands.ancestors.{text}")
        for island in _island_ranges(text, count, path):
            ancestors[island] = genomes
    points = math.prod(len(v) for v in experiment.grid.values())
    if points * len(experiment.seeds) * count * epochs > MAX_ISLAND_EPOCHS:
        raise IslandsError(f"{path}: {points * len(experiment.seeds) * count * epochs} island-epochs is more than "
                           f"the {MAX_ISLAND_EPOCHS} one experiment may have")
    return experiment, Islands(count, topology, width, epoch, epochs, migrants, choose, ancestors)


def _sweep_experiment(data, path, names):
    """The sweep's own reading of its keys, from a file of the sweep's part alone, so that the two
    kinds of experiment take ancestors, seeds, settings and the grid alike; its messages name the
    islands' file."""
    import tempfile
    with tempfile.TemporaryDirectory(prefix="poolsim-islands-") as scratch:
        # Relative directories are the experiment file's.
        data = dict(data)
        if isinstance(data.get("ancestors"), str):
            data["ancestors"] = str((path.parent / data["ancestors"]).resolve())
        sweep_file = Path(scratch) / path.name
        try:
            sweep_file.write_text(_toml(data), encoding="utf-8")
        except ValueError as error:
            raise IslandsError(f"{path}: {error}") from error
        try:
            experiment = experiments.load(sweep_file, names)
        except experiments.ExperimentError as error:
            raise IslandsError(str(error).replace(str(sweep_file), str(path))) from error
    experiment.path = path
    return experiment


def _toml_value(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return repr(value)
    if isinstance(value, str):
        return json.dumps(value)
    if isinstance(value, list):
        return "[" + ", ".join(_toml_value(v) for v in value) + "]"
    raise ValueError(f"{value!r} is no whole number, text, true/false or list of them")


def _toml(data):
    lines = [f"{key} = {_toml_value(value)}" for key, value in data.items() if not isinstance(value, dict)]
    for key, value in data.items():
        if isinstance(value, dict):
            lines.append(f"[{key}]")
            lines += [f"{json.dumps(k)} = {_toml_value(v)}" for k, v in value.items()]
    return "\n".join(lines) + "\n"


def identity(experiment, islands):
    """What makes two runs into one directory the same experiment."""
    return {**experiment.identity(), "islands": islands.identity()}


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="poolsim-islands",
        description="Run an islands experiment: for every seed (and point of the grid) an archipelago of poolsim "
                    "pools, each epoch of each island one Dask task from the island's checkpoint, with migrants "
                    "sent between neighbours after every epoch. The same experiment gives the same files on one "
                    "core or on a cluster; one started again goes on at the first unfinished epoch. Writes "
                    "DIR/<point>/<seed>/island-NNN/ (each epoch's save and records, the island's gene bank), "
                    "migrations.csv and phylogeny.csv, and the figures in DIR/figures.")
    parser.add_argument("experiment", help="the experiment file (TOML; see the README's Islands section)")
    parser.add_argument("--out", required=True, metavar="DIR", help="output directory")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--workers", type=int, metavar="N", default=os.cpu_count() or 1,
                       help="worker processes of the local cluster (default: the number of cores)")
    where.add_argument("--scheduler", metavar="tcp://HOST:PORT",
                       help="a running Dask scheduler; its workers must reach poolsim, the ancestors and DIR under "
                            "the same paths")
    where.add_argument("--scheduler-file", metavar="FILE",
                       help="the same, by the file that dask-scheduler --scheduler-file wrote")
    parser.add_argument("--poolsim", metavar="PATH", help="the poolsim program (default $POOLSIM, else build/poolsim)")
    parser.add_argument("--poollab", metavar="PATH", help="the poollab program (default $POOLLAB, else build/poollab)")
    parser.add_argument("--no-plots", action="store_true", help="write the records only, no figures")
    arguments = parser.parse_args(argv)
    if arguments.workers < 1:
        parser.error("--workers takes a number of at least 1")
    return arguments


def fail(message, code=2):
    print(f"poolsim-islands: {message}", file=sys.stderr)
    return code


def archipelagos(experiment, out):
    """(point label, settings of the point, seed, directory) of every archipelago, in order."""
    for label, chosen in experiment.points():
        for seed in experiment.seeds:
            yield label, experiment.settings_of(chosen), seed, out / label / str(seed)


def tasks_of(experiment, islands, out, poolsim):
    """Every island-epoch as a task, epoch by epoch, islands ascending within an epoch."""
    tasks = []
    for label, settings, seed, where in archipelagos(experiment, out):
        for epoch in range(islands.epochs):
            for island in range(islands.count):
                home = where / islands_run.island_name(island)
                tasks.append({
                    "poolsim": poolsim, "point": label, "seed": seed, "island": island,
                    "epoch": epoch, "epochs": islands.epochs, "archipelago": str(where),
                    "dir": str(home / islands_run.epoch_name(epoch)),
                    "previous": str(home / islands_run.epoch_name(epoch - 1)) if epoch else None,
                    "ancestors": islands.ancestors[island], "helix": str(splash_picture(experiment.ancestors)),
                    "islandSeed": islands_run.island_seed(seed, island), "endCycle": (epoch + 1) * islands.epoch,
                    "clock": experiment.clock, "settings": settings, "bank": bank_name(settings),
                    "neighbours": islands.neighbours(island), "migrants": islands.migrants,
                    "choose": islands.choose,
                    **{k: experiment.record[k] for k in ("statsEvery", "abundance", "frozenAfter")}})
    return tasks


def bank_name(settings):
    """The island's bank directory, named as poolsim takes geneBankName: trimmed, upper-cased, at
    most 8 characters."""
    return str(settings.get("geneBankName", "BANK")).strip().upper()[:8] or "BANK"


def task_key(task, out):
    # Keys name the output directory too: two experiments on one cluster must not share a task.
    tag = hashlib.sha1(str(out).encode()).hexdigest()[:12]
    return f"poolsim-island-{tag}-{task['point']}-{task['seed']}-{task['island']}-{task['epoch']}"


def tidy(out):
    """Removes what attempts that never finished left (a client or a worker stopped under them)
    once their epoch has finished; the others stay until their epoch's next attempt has taken out
    of the bank what they banked."""
    for attempt in out.glob(f"*/*/island-*/.epoch-*{islands_run.ATTEMPT_MARK}*"):
        epoch = attempt.name[1:].split(islands_run.ATTEMPT_MARK)[0]
        if islands_run.finished(attempt.parent / epoch) is not None:
            shutil.rmtree(attempt, ignore_errors=True)


def connect(arguments, tasks):
    import dask
    from distributed import Client, LocalCluster

    # A task lost with a killed worker is given to another; one that keeps killing workers is a fault.
    # Epochs are short: a worker left without work looks for some to take over sooner than every
    # 100 ms (the local cluster's scheduler; a cluster's own has its own setting).
    dask.config.set({"distributed.scheduler.allowed-failures": 3,
                     "distributed.scheduler.work-stealing-interval": "10ms",
                     "distributed.worker.multiprocessing-method": "forkserver"})
    if arguments.scheduler or arguments.scheduler_file:
        where = arguments.scheduler or arguments.scheduler_file
        if arguments.scheduler_file and not os.path.isfile(arguments.scheduler_file):
            raise ClusterError(f"{arguments.scheduler_file}: no such scheduler file")
        try:
            return Client(arguments.scheduler, scheduler_file=arguments.scheduler_file, timeout="30s"), None
        except (OSError, ValueError) as error:
            raise ClusterError(f"cannot reach the cluster at {where}: {error}") from error
    # No more workers than islands: the rest would wait for ever for a task.
    islands = len({(t["point"], t["seed"], t["island"]) for t in tasks})
    cluster = LocalCluster(n_workers=max(1, min(arguments.workers, islands)), threads_per_worker=1, processes=True,
                           dashboard_address=None, silence_logs=40)
    return Client(cluster), cluster


# Epochs sent in the first graph: enough to keep the workers busy while the rest is sent.
FIRST_EPOCHS_SENT = 3
PROGRESS_SECONDS = 0.25


def earliest_first(graph, places):
    """The graph with the earliest epoch first among the tasks ready to run: an island that falls
    behind holds its neighbours back, and at the end the islands left behind would run their last
    epochs one after another on a cluster gone idle."""
    from dask.highlevelgraph import HighLevelGraph, MaterializedLayer

    layer = MaterializedLayer(graph, annotations={"priority": lambda key: -places[key][3]})
    return HighLevelGraph({"poolsim-islands": layer}, {"poolsim-islands": set()})


def run_on_dask(tasks, done, arguments, progress, out, made, syncs):
    """Submits every unfinished island-epoch, each after the epochs it takes from, and waits; the
    records of all of them and the failures."""
    import cloudpickle

    # Workers started by hand on other machines need no copy of this package.
    cloudpickle.register_pickle_by_value(islands_run)
    client, cluster = connect(arguments, tasks)
    futures = {}
    try:
        client.register_worker_plugin(islands_run.RunServers(), name=islands_run.RunServers.name)
        # The epochs go as graphs, not a submit each (which costs the client a millisecond or more):
        # the first epochs to run at once, then the rest, which the workers need only later.
        held = {}   # (point, seed, island, epoch) -> its record, or its task's key
        graph, places = {}, {}
        for task in tasks:
            place = (task["point"], task["seed"], task["island"], task["epoch"])
            if place in done:
                held[place] = done[place]
                continue
            previous = held.get((task["point"], task["seed"], task["island"], task["epoch"] - 1))
            senders = [held[(task["point"], task["seed"], n, task["epoch"] - 1)] for n in task["neighbours"]] \
                if task["epoch"] else []
            key = task_key(task, out)
            # A record of an epoch finished before goes in as it is; the rest are the keys of tasks.
            graph[key] = (islands_run.run_epoch, task, previous, *senders)
            held[place] = key
            places[key] = place
        if graph:
            start = min(place[3] for place in places.values())
            first = {k: v for k, v in graph.items() if places[k][3] < start + FIRST_EPOCHS_SENT}
            for future in client.get(earliest_first(first, places), list(first), sync=False):
                futures[future] = places[future.key]
            sent = {future.key: future for future in futures}
            # The later epochs take the earlier ones' futures where they take their records.
            rest = {k: tuple(sent.get(x, x) if isinstance(x, str) else x for x in v)
                    for k, v in graph.items() if k not in first}
            for future in client.get(earliest_first(rest, places), list(rest), sync=False) if rest else []:
                futures[future] = places[future.key]
        last_epoch = max((task["epochs"] - 1 for task in tasks), default=0)
        ended = queue.SimpleQueue()
        for future in futures:
            future.add_done_callback(ended.put)
        keys = {future.key for future in futures}
        records, failures, waiting = {}, [], set(futures)
        shown = 0.0
        # The scheduler of a local cluster shares this process: the loop asks it as little as it
        # can, the records of the epochs just ended in one gather, the progress a few times a second.
        while waiting:
            try:
                finished = [ended.get(timeout=1)]
                while not ended.empty():
                    finished.append(ended.get())
            except queue.Empty:
                finished = []
            finished = [future for future in finished if future in waiting]
            waiting.difference_update(finished)
            ended_well = [future for future in finished if future.status == "finished"]
            for future, record in zip(ended_well, client.gather(ended_well) if ended_well else []):
                place = futures[future]
                records[place] = record
                if place[3] == last_epoch:
                    made.island_done(out / place[0] / str(place[1]), place[2], record)
            for future in finished:
                if future.status != "finished":
                    place = futures[future]
                    error = future.exception()
                    failures.append((place, f"{place[0]}/{place[1]} island {place[2]} epoch {place[3]}: "
                                            f"{str(error) or type(error).__name__}"))
            if time.monotonic() - shown < PROGRESS_SECONDS and waiting:
                continue
            shown = time.monotonic()
            syncs.maybe([*done, *records])
            processing = client.processing()
            threads = client.nthreads()
            running = sum(min(threads.get(worker, 1), sum(1 for key in keys_held if key in keys))
                          for worker, keys_held in processing.items())
            progress.show(len(records), min(running, len(waiting)), len(failures))
        # The epochs' order, not the order in which they failed.
        return records, [text for _, text in sorted(failures, key=lambda f: (f[0][3], f[0][0], f[0][1], f[0][2]))]
    except KeyboardInterrupt:
        client.cancel(list(futures))
        client.run(islands_run.stop_servers)
        raise
    finally:
        client.close()
        if cluster is not None:
            cluster.close()


def _write_csv(path, columns, rows):
    temporary = path.with_name(path.name + ".tmp")
    with open(temporary, "w", newline="", encoding="utf-8") as file:
        writer = csv.writer(file, lineterminator="\n")
        writer.writerow(columns)
        for row in rows:
            writer.writerow(["" if row.get(c) is None else row[c] for c in columns])
    os.replace(temporary, path)


def _concatenate(sources, target):
    """One table of the epochs' tables of the same columns, header once."""
    temporary = target.with_name(target.name + ".tmp")
    with open(temporary, "w", encoding="utf-8", newline="") as out:
        header = None
        for source in sources:
            if not source.is_file():
                continue
            with open(source, encoding="utf-8", newline="") as file:
                first = file.readline()
                if header is None:
                    header = first
                    out.write(first)
                shutil.copyfileobj(file, out)
    os.replace(temporary, target)


def migrations(records, islands):
    """The rows of migrations.csv: per arrival epoch, each destination's arrivals in their order of
    injection."""
    rows = []
    for e in range(1, islands.epochs):
        for island in range(islands.count):
            record = records[(island, e)]
            for arrival in record["arrivals"]:
                source = f"{islands_run.island_name(arrival['from'])}/{arrival['source']}"
                rows.append({"epoch": e, "cycle": record["startCycle"], "from": arrival["from"], "to": island,
                             "genotype": arrival["genotype"], "key": arrival["key"], "length": arrival["length"],
                             "source": source, "name": arrival.get("name"), "slot": arrival.get("slot"),
                             "copies": arrival.get("copies"),
                             "established": int(bool(arrival.get("copies")))})
    return rows


def _poollab(poollab, arguments, cwd):
    done = subprocess.run([poollab, *arguments], cwd=cwd, capture_output=True, text=True, check=False)
    return done


def _genomes(poollab, files, cwd):
    """The mnemonics of each file, by file, from poollab show --genome (a few hundred files a call,
    parted by its "; FILE: NAME, N words" lines)."""
    genomes = {}
    files = [str(f) for f in files]
    for first in range(0, len(files), 200):
        chunk = files[first:first + 200]
        done = _poollab(poollab, ["show", *chunk, "--genome"], cwd)
        if done.returncode != 0:
            raise RuntimeError(f"poollab show failed: {runs.ended_badly('poollab', done.returncode, done.stderr)}")
        lines = done.stdout.splitlines()
        if len(chunk) == 1:
            genomes[chunk[0]] = [line for line in lines if line]
            continue
        current = iter(chunk)
        words = None
        for line in lines:
            if line.startswith("; "):
                words = genomes.setdefault(next(current), [])
            elif line and words is not None:
                words.append(line)
    return genomes


class IslandRecords:
    """Each island's own part of the records, made in the background as soon as its last epoch is
    done, while the cluster still runs other islands' last epochs: its stats.csv and abundance.csv
    over all its epochs, and its bank's tree as poollab phylogeny reads it (rows of its CSV; none
    while the bank holds no genotype file). Each is a program of its own, so they run side by side."""

    def __init__(self, islands, poollab):
        self.islands, self.poollab = islands, poollab
        self.pool = ThreadPoolExecutor(max_workers=os.cpu_count() or 1)
        self.made = {}

    def island_done(self, where, island, last):
        """Island's last epoch, whose record is last, is done: its records can be made."""
        if (where, island) not in self.made:
            self.made[(where, island)] = self.pool.submit(self._make, where, island, last)

    def tree(self, where, island, last):
        self.island_done(where, island, last)
        return self.made[(where, island)].result()

    def close(self):
        self.pool.shutdown(wait=True, cancel_futures=True)

    def _make(self, where, island, last):
        home = where / islands_run.island_name(island)
        for table in ("stats.csv", "abundance.csv"):
            _concatenate([home / islands_run.epoch_name(e) / table for e in range(self.islands.epochs)], home / table)
        bank = home / last["bank"]
        if not bank.is_dir():
            return []
        arguments = ["phylogeny", str(bank)]
        for file, _ in self.islands.ancestors[island]:
            arguments += ["--ancestor", file]
        done = _poollab(self.poollab, arguments, home)
        return list(csv.DictReader(io.StringIO(done.stdout))) if done.returncode == 0 else []


def combined_phylogeny(where, records, islands, rows, poollab, trees):
    """One tree over all islands in the ALife standard: each island's bank (its last epoch's) as
    poollab phylogeny gives it, names qualified by island ("3:0045AAB"); a genotype that a migrant
    brought, banked in its new island under the name the migrant carried as parent and with the
    migrant's genome, has the migrant's genotype on its source island as parent."""
    nodes = []
    index = {}
    for island, local in enumerate(trees):
        first = len(nodes)
        for row in local:
            node = {"island": island, "genotype": row["name"], "name": f"{island}:{row['name']}",
                    "origin_time": int(row["origin_time"]), "length": int(row["length"]),
                    "parent": None, "parent_name": row["parent_name"], "migrant": 0,
                    "mutations": row["mutations"], "positional_differences": row["positional_differences"]}
            parents = [p for p in row["ancestor_list"].strip("[]").split(",") if p.strip() not in ("", "none")]
            if parents:
                node["parent"] = first + int(parents[0])
            index[(island, row["name"])] = len(nodes)
            nodes.append(node)
    # The genotype each placed migrant gave rise to, if it was banked in its new island. By island
    # and by (length, name) first: a long experiment has hundreds of thousands of genotypes.
    placed, nodes_of = {}, {}
    for row in rows:
        if row["slot"]:
            placed.setdefault(row["to"], []).append(row)
    for node in nodes:
        nodes_of.setdefault(node["island"], []).append(node)
    work = []
    for island in range(islands.count):
        arrivals = placed.get(island, [])
        if not arrivals:
            continue
        bank = where / islands_run.island_name(island) / records[(island, islands.epochs - 1)]["bank"]
        by_key = {}
        for a in arrivals:
            by_key.setdefault((a["length"], a["name"]), []).append(a)
        candidates = [n for n in nodes_of.get(island, []) if any(
            a["cycle"] <= n["origin_time"] for a in by_key.get((n["length"], n["parent_name"]), ()))]
        if not candidates:
            continue
        files = {id(n): bank / f"G{n['genotype'][:4]}" / f"G{n['genotype'][:4]}.{n['genotype'][4:]}"
                 for n in candidates}
        sources = {a["source"]: where / a["source"] for a in arrivals}
        work.append((by_key, candidates, files, sources))
    # The genomes of each island's candidates and migrants, the islands side by side; linking
    # changes only the island's own candidates, so it may follow for all of them.
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        fetched = list(pool.map(lambda w: _genomes(poollab, [*w[2].values(), *w[3].values()], where), work))
    for (by_key, candidates, files, sources), genomes in zip(work, fetched):
        for node in sorted(candidates, key=lambda n: (n["origin_time"], n["genotype"])):
            genome = genomes.get(str(files[id(node)]))
            fitting = [a for a in by_key[(node["length"], node["parent_name"])]
                       if a["cycle"] <= node["origin_time"] and genomes.get(str(sources[a["source"]])) == genome]
            if genome is None or not fitting:
                continue
            # The latest arrival before it was banked, the first injected of those.
            latest = max(a["cycle"] for a in fitting)
            arrival = next(a for a in fitting if a["cycle"] == latest)
            source = index.get((arrival["from"], arrival["genotype"]))
            if source is None:
                # A genotype the source's bank did not name: the genotype its cell descended from.
                source = index.get((arrival["from"], arrival["name"]))
            node["parent"] = source
            node["parent_name"] = (nodes[source]["name"] if source is not None
                                   else f"{arrival['from']}:{arrival['name']}")
            node["migrant"] = 1
            # Its genome is the migrant's, word for word as the bank compares them.
            node["mutations"], node["positional_differences"] = 0, 0
    table = []
    for number, node in enumerate(nodes):
        parent = node["parent"]
        parent_name = node["parent_name"]
        if parent is not None and not node["migrant"]:
            parent_name = nodes[parent]["name"]
        elif parent is None and parent_name and not node["migrant"]:
            parent_name = f"{node['island']}:{parent_name}"
        table.append({**node, "id": number, "ancestor_list": f"[{parent}]" if parent is not None else "[none]",
                      "parent_name": parent_name})
    return table


def write_records(experiment, islands, out, records, poollab, made):
    """Per archipelago: each island's stats.csv and abundance.csv over all its epochs (made, an
    IslandRecords, has them or makes them now), migrations.csv and phylogeny.csv; each written
    whole under a temporary name, then renamed."""
    written = []
    for label, _, seed, where in archipelagos(experiment, out):
        own = {(i, e): records[(label, seed, i, e)] for i in range(islands.count) for e in range(islands.epochs)}
        for island in range(islands.count):
            made.island_done(where, island, own[(island, islands.epochs - 1)])
        trees = [made.tree(where, island, own[(island, islands.epochs - 1)]) for island in range(islands.count)]
        rows = migrations(own, islands)
        _write_csv(where / "migrations.csv", MIGRATION_COLUMNS, rows)
        _write_csv(where / "phylogeny.csv", PHYLOGENY_COLUMNS,
                   combined_phylogeny(where, own, islands, rows, poollab, trees))
        written.append(where)
    return written


def main(argv=None):
    arguments = parse_arguments(sys.argv[1:] if argv is None else argv)
    try:
        poolsim = find_program("poolsim", arguments.poolsim)
        poollab = find_program("poollab", arguments.poollab)
        experiment, islands = load(arguments.experiment, setting_names(poolsim))
        experiments.check_with_poolsim(experiment, poolsim)
    except (ProgramError, experiments.ExperimentError) as error:
        return fail(str(error))

    out = Path(arguments.out).resolve()
    try:
        out.mkdir(parents=True, exist_ok=True)
        lock = open(out / LOCK, "w", encoding="utf-8")
    except OSError as error:
        return fail(f"{out}: cannot use it: {error.strerror}")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        return fail(f"{out}: another poolsim-islands is running into it")

    recorded = out / "experiment.json"
    wanted = identity(experiment, islands)
    if recorded.exists():
        try:
            earlier = json.loads(recorded.read_text(encoding="utf-8"))
        except ValueError:
            earlier = None
        if earlier != wanted:
            return fail(f"{out} holds another experiment; give another --out")
    else:
        islands_run.write_json(recorded, wanted)

    tasks = tasks_of(experiment, islands, out, poolsim)
    taken = islands_durable.take_back_after_crash(out, tasks)
    if taken:
        print(f"poolsim-islands: the machine went down since the last start; {taken} island-epochs past what had "
              f"surely reached the disk run again", file=sys.stderr)
    tidy(out)
    done = {}
    for task in tasks:
        record = islands_run.finished(task["dir"])
        if record is not None:
            done[(task["point"], task["seed"], task["island"], task["epoch"])] = record
    if islands_durable.read_note(out) is None:
        # New, or written before epochs went unsynced: what is there is on the disk.
        islands_durable.write_note(out, islands_durable.durable_epochs(done, islands))
    syncs = islands_durable.Syncs(out, islands)
    pending = len(tasks) - len(done)
    if done:
        first = min((t["epoch"] for t in tasks if (t["point"], t["seed"], t["island"], t["epoch"]) not in done),
                    default=islands.epochs)
        print(f"poolsim-islands: {len(done)} of {len(tasks)} island-epochs finished before; going on at epoch "
              f"{first}", file=sys.stderr)
    progress = Progress(len(tasks), len(done))
    progress.show(0, 0, 0)

    def interrupted(_number, _frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, interrupted)
    made = IslandRecords(islands, poollab)
    try:
        records, failures = run_on_dask(tasks, done, arguments, progress, out, made, syncs) if pending else ({}, [])
    except KeyboardInterrupt:
        made.close()
        progress.close()
        print("poolsim-islands: stopped; finished epochs are kept and a new start goes on from them", file=sys.stderr)
        return 130
    except ClusterError as error:
        made.close()
        progress.close()
        return fail(str(error), 1)
    progress.close()
    syncs.finish([*done, *records])
    tidy(out)
    if failures:
        # An epoch that fails fails every epoch that takes from it, with the same error.
        for failure in failures[:FAILURES_SHOWN]:
            print(f"poolsim-islands: {failure}", file=sys.stderr)
        if len(failures) > FAILURES_SHOWN:
            print(f"poolsim-islands: and {len(failures) - FAILURES_SHOWN} more island-epochs that could not run",
                  file=sys.stderr)
        print("poolsim-islands: the finished epochs are kept; a new start runs the rest", file=sys.stderr)
        made.close()
        return 1
    records.update(done)
    try:
        written = write_records(experiment, islands, out, records, poollab, made)
    finally:
        made.close()
    print(f"poolsim-islands: {len(written)} archipelago{'s' if len(written) != 1 else ''} of {islands.count} "
          f"islands x {islands.epochs} epochs in {out}", file=sys.stderr)
    if not arguments.no_plots:
        from poolsim.experiments import islands_plot
        figures = islands_plot.experiment_figures(out)
        print(f"poolsim-islands: {len(figures)} figures in {out / 'figures'}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
