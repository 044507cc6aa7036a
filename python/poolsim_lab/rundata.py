"""Reading what a run wrote: its --stats and --abundance tables, its --summary, the sweep's record
of it, and the family tree of its bank as poollab exports it. Columns are found by their names in
the header, never by position."""

import csv
import io
import json
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

import pandas as pd

STATS_COLUMNS = {"cycle", "population", "memSpace"}
# The numbers poolsim's --stats writes, and the figures draw.
STATS_NUMBERS = STATS_COLUMNS | {"instructions", "meanLength", "minLength", "maxLength", "genotypes", "dominantCount",
                                 "dominantLength", "births", "exactBirths", "deaths", "failedSpawns", "banked",
                                 "populationMean", "populationMin", "populationMax", "memSpaceMean", "memSpaceMin",
                                 "memSpaceMax"}
ABUNDANCE_COLUMNS = {"cycle", "genotype", "length", "count"}
PHYLOGENY_COLUMNS = {"id", "ancestor_list", "origin_time", "length"}
# The columns of those that hold text; every other one a number.
TEXT_COLUMNS = {"genotype", "point"}


class RunDataError(Exception):
    """A run's file that cannot be read, as one line naming it."""


@dataclass
class Run:
    name: str
    stats: pd.DataFrame
    abundance: pd.DataFrame | None = None
    summary: dict | None = None
    record: dict | None = None      # the sweep's run.json
    bank: Path | None = None
    abundance_path: Path | None = None
    save: Path | None = None        # the base of the run's save (BASE of BASE.sv1), when it has one
    directory: Path | None = None


def _header(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as file:
            return set(file.readline().strip().split(","))
    except OSError as error:
        raise RunDataError(f"{path}: cannot read it: {error.strerror}") from error


def warn_on_stderr(text):
    print(text, file=sys.stderr)


def read_table(path, needed, warn=warn_on_stderr, numbers=None):
    """The table in path, without its damaged rows: a last line cut short (the file of a run that
    was killed while writing it), a row of the wrong number of fields, or one whose numbers are not
    numbers (in the columns numbers that it has, by default the needed ones that hold no text).
    One warning names the file and the rows left out."""
    missing = needed - _header(path)
    if missing:
        raise RunDataError(f"{path}: no column {', '.join(sorted(missing))} in its header")
    try:
        with open(path, encoding="utf-8", errors="replace", newline="") as file:
            *lines, tail = file.read().split("\n")
    except OSError as error:
        raise RunDataError(f"{path}: cannot read it: {error.strerror}") from error
    if not lines:
        lines, tail = [tail], ""
    width = len(next(csv.reader(lines[:1])))
    kept, kept_lines, damaged = [lines[0]], [], []
    for number, line in enumerate(lines[1:], start=2):
        fields = len(next(csv.reader([line]), []))
        if fields == width:
            kept.append(line)
            kept_lines.append(number)
        else:
            damaged.append(f"line {number} has {fields} fields, the header {width}")
    if tail:
        damaged.append(f"its last line ({len(lines) + 1}) is cut short")
    try:
        table = pd.read_csv(io.StringIO("\n".join(kept)))
    except (ValueError, pd.errors.ParserError) as error:
        raise RunDataError(f"{path}: not a readable CSV table: {error}") from error
    numeric = sorted(needed - TEXT_COLUMNS if numbers is None else numbers & set(table.columns))
    values = table[numeric].apply(pd.to_numeric, errors="coerce")
    unreadable = values.isna().any(axis=1).to_numpy()
    damaged += [f"line {kept_lines[row]} has a value that is no number" for row in unreadable.nonzero()[0]]
    if damaged:
        more = f" (and {len(damaged) - 1} more damaged lines)" if len(damaged) > 1 else ""
        warn(f"{path}: {damaged[0]}{more}; left out")
        table = table[~unreadable].reset_index(drop=True)
        table[numeric] = values[~unreadable].reset_index(drop=True)
    return table


def _stats(path, warn):
    stats = read_table(path, STATS_COLUMNS, warn, STATS_NUMBERS)
    if stats.empty:
        raise RunDataError(f"{path}: holds no row to draw")
    return stats


def read_json(path, warn=warn_on_stderr):
    """The value in path, or None with a warning when the file is empty or damaged."""
    try:
        text = Path(path).read_text(encoding="utf-8", errors="replace")
    except OSError as error:
        warn(f"{path}: cannot read it: {error.strerror}; left out")
        return None
    if not text.strip():
        warn(f"{path}: the file is empty; left out")
        return None
    try:
        return json.loads(text)
    except ValueError as error:
        warn(f"{path}: not JSON ({error}); left out")
        return None


def load_run(path, warn=warn_on_stderr):
    """A run directory (its stats, abundance, summary and bank, whatever their names) or one stats
    file. A damaged file is left out with a warning, and the run is drawn from the others."""
    path = Path(path)
    if path.is_file():
        return Run(path.stem, _stats(path, warn))
    if not path.is_dir():
        raise RunDataError(f"{path}: no such run directory or stats file")
    stats = abundance = abundance_path = None
    for table in sorted(path.glob("*.csv")):
        header = _header(table)
        if stats is None and STATS_COLUMNS <= header:
            stats = _stats(table, warn)
        elif abundance is None and ABUNDANCE_COLUMNS <= header:
            abundance = read_table(table, ABUNDANCE_COLUMNS, warn)
            abundance_path = table
    if stats is None:
        raise RunDataError(f"{path}: holds no stats file (a CSV with columns cycle, population, memSpace)")
    summary = record = None
    for candidate in sorted(path.glob("*.json")):
        value = read_json(candidate, warn)
        if candidate.name == "run.json":
            record = value if isinstance(value, dict) and {"point", "seed"} <= set(value) else None
        elif summary is None and isinstance(value, dict) and "cycles" in value and "settings" in value:
            summary = value
    bank_name = (summary or {}).get("settings", {}).get("geneBankName", "BANK")
    bank = path / bank_name if (path / bank_name).is_dir() else None
    name = path.resolve().name
    if record:
        name = f"{record['point']}/{record['seed']}"
    saves = sorted(p.with_suffix("") for p in path.glob("*.sv1")
                   if p.with_suffix(".sv2").is_file() and p.with_suffix(".sv3").is_file())
    save = path / "run" if path / "run" in saves else (saves[0] if saves else None)
    return Run(name, stats, abundance, summary, record, bank, abundance_path, save, path)


def phylogeny(poollab, bank, prune=None, abundance=None):
    """The bank's family tree as poollab's alife table; with prune, only the genotypes that reached
    prune live cells in the abundance record and those they descend from."""
    extra = ["--prune", str(prune), "--abundance", str(abundance)] if prune else []
    done = subprocess.run([poollab, "phylogeny", str(bank), "--format", "alife", *extra], capture_output=True,
                          text=True, check=False)
    if done.returncode != 0:
        lines = done.stderr.strip().splitlines()
        raise RunDataError(f"poollab phylogeny {bank}: {lines[-1] if lines else f'exit code {done.returncode}'}")
    table = pd.read_csv(io.StringIO(done.stdout))
    missing = PHYLOGENY_COLUMNS - set(table.columns)
    if missing:
        raise RunDataError(f"poollab phylogeny {bank}: no column {', '.join(sorted(missing))} in its table")
    return table


def parent_ids(ancestor_list):
    """The ids in an alife ancestor_list such as "[12]", "[none]" or "[]"."""
    text = str(ancestor_list).strip().strip("[]")
    return [int(part) for part in text.replace(" ", "").split(",") if part and part.lower() != "none"]
