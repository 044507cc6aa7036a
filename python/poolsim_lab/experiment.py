"""The experiment file: what to run, checked whole before any run starts.

    ancestors = "data"        # a directory with Cell.1 (Cell.2 and helix.img optional)
    cycles = 1000000
    seeds = [1, 2, 3]         # or "1-10"
    clock = "2000-01-01 00:00:00"   # optional: the standing clock of every run
    start = "runs/MID"        # optional: every run branches from the save runs/MID.sv1/.sv2/.sv3
                              #   (with .svx when there), its seed as --reseed; cycles must be above
                              #   the save's cycle count
    [set]                     # optional: settings every run takes
    rayRate = 4000
    [grid]                    # every combination of these; any --set name
    errorRate = [1000, 2500]
    [record]
    banker = true             # the gene bank on (default false)
    statsEvery = 1000         # cycles between rows of stats.csv and abundance.csv (default 1000)
    abundance = true          # write abundance.csv (default true)
    test = true               # find the shortest replicator of each run's bank: true searches every
                              #   length, N stops after N genotypes (default false: none)
    frozenAfter = 20000       # poolsim's --frozen-after
    stopWhenFrozen = false    # end a run once its pool is frozen
"""

import hashlib
import itertools
import math
import os
import re
import shutil
import subprocess
import tempfile
import tomllib
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from pathlib import Path
from urllib.parse import quote

from poolsim_lab import run as runs
from poolsim_lab.programs import TEXT_SETTINGS, splash_picture

DEFAULT_CLOCK = "2000-01-01 00:00:00"
TOP_KEYS = {"ancestors", "cycles", "seeds", "clock", "start", "set", "grid", "record"}
RECORD_DEFAULTS = {"banker": False, "statsEvery": 1000, "abundance": True, "test": False,
                   "frozenAfter": 20000, "stopWhenFrozen": False}
# The record keys that change what a run writes; the others only what is made of it afterwards.
RUN_RECORD_KEYS = ("banker", "statsEvery", "abundance", "frozenAfter", "stopWhenFrozen")
SAVE_FILES = (".sv1", ".sv2", ".sv3")
CHECKPOINT = ".svx"
# A typo in seeds or the grid ("1-100000000") should not fill the memory and the disk.
DEFAULT_MAX_RUNS = 100000


class ExperimentError(Exception):
    """A fault of the experiment file, as one line that names the file."""


@dataclass
class Experiment:
    path: Path
    ancestors: Path
    cycles: int
    seeds: list
    clock: str
    fixed: dict                      # setting -> value for every run
    grid: dict                       # setting -> list of values, in the file's order
    record: dict = field(default_factory=dict)
    start: Path = None               # the base of the save every run branches from, or None

    def start_files(self):
        """The files of the start that a run loads: the three of the save, and its checkpoint when
        there is one."""
        if self.start is None:
            return []
        names = [*SAVE_FILES, *([CHECKPOINT] if with_suffix(self.start, CHECKPOINT).is_file() else [])]
        return [with_suffix(self.start, name) for name in names]

    def points(self):
        """Every combination of the grid, as (name, {setting: value}); the name is the run's
        directory below the output directory."""
        names = list(self.grid)
        # A text value must not make the label a path ("/", "..") whatever poolsim accepts;
        # escaping keeps two values two labels, and leaves names and numbers as they read.
        parts = [[f"{n}={quote(str(v), safe='')}" for v in self.grid[n]] for n in names]
        for values, labels in zip(itertools.product(*(self.grid[n] for n in names)), itertools.product(*parts)):
            yield "_".join(labels) or "default", dict(zip(names, values))

    def settings_of(self, chosen):
        """The --set pairs of one point: the fixed ones, the point's own, and the bank switch."""
        settings = dict(self.fixed)
        settings.update(chosen)
        settings.setdefault("banker", 1 if self.record["banker"] else 0)
        return settings

    def determinants(self):
        """What every run of the sweep shares and its files depend on, beyond its point and seed:
        runs under one output directory must agree on all of it, so that a sweep extended by seeds
        or grid values, or analysed anew, never mixes in runs of another experiment."""
        determinants = {"ancestors": {"path": str(self.ancestors),
                                      "sha256": {name: hashlib.sha256((self.ancestors / name).read_bytes()).hexdigest()
                                                 for name in ("Cell.1", "Cell.2") if (self.ancestors / name).is_file()}},
                        "cycles": self.cycles, "clock": self.clock, "set": self.fixed,
                        # The grid's names make the points' directory names: a new one is another sweep.
                        "gridSettings": list(self.grid),
                        "record": {k: self.record[k] for k in RUN_RECORD_KEYS}}
        if self.start is not None:
            # The contents too: a save written again under the same name starts other runs.
            determinants["start"] = {"base": str(self.start),
                                     "sha256": {f.name: hashlib.sha256(f.read_bytes()).hexdigest()
                                                for f in self.start_files()}}
        return determinants

    def identity(self):
        """The record of the sweep kept in its output directory: what determines its runs, and the
        grid, seeds and analysis asked for last."""
        return {"determinants": self.determinants(), "grid": self.grid, "seeds": self.seeds,
                "analysis": {"test": self.record["test"]}}


def same_runs(recorded, experiment):
    """Whether the runs of the sweep recorded (an experiment.json) are runs of this experiment: the
    same determinants. A record written before the grid and seeds could grow has them at its top
    and no checksums of the ancestors, which it is then compared without."""
    if not isinstance(recorded, dict):
        return False
    mine = experiment.determinants()
    if "determinants" in recorded:
        return recorded["determinants"] == mine
    record = recorded.get("record", {})
    older = {"ancestors": {"path": recorded.get("ancestors"), "sha256": mine["ancestors"]["sha256"]},
             "cycles": recorded.get("cycles"), "clock": recorded.get("clock"), "set": recorded.get("set"),
             "gridSettings": list(recorded.get("grid", {})),
             "record": {k: record.get(k) for k in RUN_RECORD_KEYS}}
    if "start" in recorded:
        older["start"] = recorded["start"]
    return older == mine


def with_suffix(base, suffix):
    """base + suffix: a save's base name may hold dots of its own (run.1 gives run.1.sv1)."""
    return base.with_name(base.name + suffix)


def _whole(value):
    return isinstance(value, int) and not isinstance(value, bool)


def _seeds(value, where):
    """The seeds; "FIRST-LAST" stays a range object, so that its size is judged before it is built."""
    if isinstance(value, str):
        match = re.fullmatch(r"\s*(\d+)\s*-\s*(\d+)\s*", value)
        if not match:
            raise ExperimentError(f'{where}: seeds must be a list of whole numbers or a range "FIRST-LAST", not "{value}"')
        first, last = int(match.group(1)), int(match.group(2))
        if first > last:
            raise ExperimentError(f'{where}: seeds range "{value}" is empty')
        if last >= 2**32:
            raise ExperimentError(f"{where}: seeds run from 0 to 4294967295")
        return range(first, last + 1)
    seeds = [value] if _whole(value) else value
    if not isinstance(seeds, list):
        raise ExperimentError(f"{where}: seeds must be a list of whole numbers or a range \"FIRST-LAST\"")
    if not all(_whole(s) for s in seeds):
        raise ExperimentError(f"{where}: seeds must be whole numbers, not {value!r}")
    if not seeds:
        raise ExperimentError(f"{where}: no seeds (give seeds = [1, 2, 3] or seeds = \"1-10\")")
    if any(s < 0 or s >= 2**32 for s in seeds):
        raise ExperimentError(f"{where}: seeds run from 0 to 4294967295")
    if len(set(seeds)) != len(seeds):
        raise ExperimentError(f"{where}: seeds repeat a seed")
    return seeds


def _count(number, thing):
    return f"{number} {thing}{'' if number == 1 else 's'}"


def _setting_value(name, value, where):
    if name in TEXT_SETTINGS:
        if not isinstance(value, str):
            raise ExperimentError(f"{where}: {name} takes text, not {value!r}")
        return value
    if isinstance(value, bool):
        return int(value)
    if not _whole(value):
        raise ExperimentError(f"{where}: {name} takes a whole number, not {value!r}")
    return value


def _check_name(name, names, where):
    if name not in names:
        raise ExperimentError(f'{where}: no setting is called "{name}" (the settings are: {" ".join(names)})')


def load(path, names, max_runs=DEFAULT_MAX_RUNS):
    """The experiment in path, checked against the setting names poolsim takes and refused when it
    has more than max_runs runs."""
    path = Path(path)
    try:
        with open(path, "rb") as file:
            data = tomllib.load(file)
    except OSError as error:
        raise ExperimentError(f"{path}: cannot read it: {error.strerror}") from error
    except tomllib.TOMLDecodeError as error:
        raise ExperimentError(f"{path}: not a TOML file: {error}") from error

    unknown = sorted(set(data) - TOP_KEYS)
    if unknown:
        raise ExperimentError(f"{path}: unknown key \"{unknown[0]}\" (the keys are: {' '.join(sorted(TOP_KEYS))})")

    if "ancestors" not in data or not isinstance(data["ancestors"], str):
        raise ExperimentError(f'{path}: ancestors must name a directory with Cell.1 (and Cell.2), e.g. ancestors = "data"')
    ancestors = (path.parent / data["ancestors"]).resolve()
    # poolsim starts without a Cell.2, so a lone ancestor is a whole set.
    if not (ancestors / "Cell.1").is_file():
        raise ExperimentError(f"{path}: ancestors: {ancestors} has no Cell.1")

    cycles = data.get("cycles")
    if not _whole(cycles) or not 1 <= cycles <= 2**31 - 1:
        raise ExperimentError(f"{path}: cycles must be a whole number from 1 to 2147483647, not {cycles!r}")

    if "seeds" not in data:
        raise ExperimentError(f'{path}: no seeds (give seeds = [1, 2, 3] or seeds = "1-10")')
    seeds = _seeds(data["seeds"], str(path))

    clock = data.get("clock", DEFAULT_CLOCK)
    if not isinstance(clock, str) or not re.fullmatch(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d", clock):
        raise ExperimentError(f'{path}: clock must read "YYYY-MM-DD HH:MM:SS", not {clock!r}')

    start = _start(data, path, cycles) if "start" in data else None

    tables = {}
    for table in ("set", "grid", "record"):
        tables[table] = data.get(table, {})
        if not isinstance(tables[table], dict):
            raise ExperimentError(f"{path}: {table} must be a table ([{table}])")

    fixed = {}
    for name, value in tables["set"].items():
        _check_name(name, names, f"{path}: set")
        fixed[name] = _setting_value(name, value, f"{path}: set.{name}")

    grid = {}
    for name, values in tables["grid"].items():
        _check_name(name, names, f"{path}: grid")
        if name in fixed:
            raise ExperimentError(f"{path}: {name} is both in [set] and in [grid]")
        values = values if isinstance(values, list) else [values]
        if not values:
            raise ExperimentError(f"{path}: grid.{name} has no values")
        grid[name] = [_setting_value(name, v, f"{path}: grid.{name}") for v in values]
        if len(set(grid[name])) != len(grid[name]):
            raise ExperimentError(f"{path}: grid.{name} repeats a value")

    record = dict(RECORD_DEFAULTS)
    for key, value in tables["record"].items():
        if key not in RECORD_DEFAULTS:
            raise ExperimentError(f'{path}: record: unknown key "{key}" (the keys are: {" ".join(RECORD_DEFAULTS)})')
        default = RECORD_DEFAULTS[key]
        if key == "test":
            if not (isinstance(value, bool) or (_whole(value) and value >= 0)):
                raise ExperimentError(f"{path}: record.test takes true (search every length), false or a whole "
                                      f"number of genotypes to test at most, not {value!r}")
            value = value if isinstance(value, bool) else (value or False)
        elif isinstance(default, bool):
            if not isinstance(value, bool):
                raise ExperimentError(f"{path}: record.{key} takes true or false, not {value!r}")
        elif not _whole(value) or value < (1 if key == "statsEvery" else 0):
            raise ExperimentError(f"{path}: record.{key} takes a whole number of at least "
                                  f"{1 if key == 'statsEvery' else 0}, not {value!r}")
        record[key] = value
    if "banker" in tables["record"] and ("banker" in grid or "banker" in fixed):
        raise ExperimentError(f"{path}: banker is both a setting of the runs and record.banker")

    points = math.prod(len(values) for values in grid.values())
    if points * len(seeds) > max_runs:
        raise ExperimentError(f"{path}: {_count(points * len(seeds), 'run')} ({_count(points, 'point')} x "
                              f"{_count(len(seeds), 'seed')}) is more than the {max_runs} that --max-runs allows")
    return Experiment(path, ancestors, cycles, list(seeds), clock, fixed, grid, record, start)


def _start(data, path, cycles):
    """The base of the start's save, with its three files there and a cycle count below cycles."""
    if not isinstance(data["start"], str) or not data["start"]:
        raise ExperimentError(f'{path}: start must name a save by its base, e.g. start = "runs/MID" for '
                              "runs/MID.sv1, .sv2 and .sv3")
    base = (path.parent / data["start"]).resolve()
    missing = [base.name + suffix for suffix in SAVE_FILES if not with_suffix(base, suffix).is_file()]
    if missing:
        raise ExperimentError(f"{path}: start: {base} is not a save: {', '.join(missing)} "
                              f"{'is' if len(missing) == 1 else 'are'} not in {base.parent}")
    settings_file = with_suffix(base, ".sv3")
    try:
        with open(settings_file, encoding="ascii", errors="replace") as file:
            saved_cycle = int(file.readline().strip())
    except OSError as error:
        raise ExperimentError(f"{path}: start: cannot read {settings_file}: {error.strerror}") from error
    except ValueError as error:
        raise ExperimentError(f"{path}: start: {settings_file} does not begin with a cycle count") from error
    # poolsim's --cycles is the cycle count to reach, and a run from the start has it already.
    if cycles <= saved_cycle:
        raise ExperimentError(f"{path}: cycles = {cycles} is not past the start's cycle count {saved_cycle}: the "
                              "runs go on from the start until the cycle count reaches cycles")
    return base


def check_with_poolsim(experiment, poolsim):
    """Lets poolsim itself judge every value (its ranges and rules are its own), before any real run
    starts: a run of no cycles with the [set] settings, one for each value of the grid alone, and
    one that loads the start.
    Checking each point instead would start poolsim a million times for a 100x100x100 grid."""
    checks = [("set", experiment.settings_of({}), None)]
    checks += [(f"grid.{name}", {name: value}, None) for name, values in experiment.grid.items() for value in values]
    if experiment.start is not None:
        # A damaged save, or a checkpoint poolsim refuses, fails here and not in every run.
        checks.append(("start", experiment.settings_of({}), experiment.start))
    with tempfile.TemporaryDirectory(prefix="poolsim-check-") as scratch:
        for genome in ("Cell.1", "Cell.2"):
            if (experiment.ancestors / genome).is_file():
                shutil.copy(experiment.ancestors / genome, scratch)
        shutil.copy(splash_picture(experiment.ancestors), scratch)

        def check(settings, start):
            command = [poolsim, "--display=none", "--cycles=0", "--quiet"]
            if start is not None:
                command.append(f"--load={start}")
            for name, value in settings.items():
                command += ["--set", f"{name}={value}"]
            return subprocess.run(command, cwd=scratch, capture_output=True, text=True, check=False)

        with ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
            # In the file's order, so the fault named is the first one in it.
            results = pool.map(check, [settings for _, settings, _ in checks], [start for _, _, start in checks])
            for (where, _, _), done in zip(checks, results):
                if done.returncode == 0:
                    continue
                lines = (done.stderr or done.stdout).strip().splitlines()
                if done.returncode > 0 and lines:
                    reason = lines[-1].removeprefix("poolsim: ")
                else:
                    reason = runs.ended_badly("poolsim", done.returncode, "")
                raise ExperimentError(f"{experiment.path}: {where}: {reason}")
