"""Reading what a run wrote: its --stats and --abundance tables, its --summary, the sweep's record
of it, and the family tree of its bank as poollab exports it. Columns are found by their names in
the header, never by position."""

import io
import json
import subprocess
from dataclasses import dataclass
from pathlib import Path

import pandas as pd

STATS_COLUMNS = {"cycle", "population", "memSpace"}
ABUNDANCE_COLUMNS = {"cycle", "genotype", "length", "count"}
PHYLOGENY_COLUMNS = {"id", "ancestor_list", "origin_time", "length"}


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


def _header(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as file:
            return set(file.readline().strip().split(","))
    except OSError as error:
        raise RunDataError(f"{path}: cannot read it: {error.strerror}") from error


def read_table(path, needed):
    missing = needed - _header(path)
    if missing:
        raise RunDataError(f"{path}: no column {', '.join(sorted(missing))} in its header")
    try:
        table = pd.read_csv(path)
    except (ValueError, pd.errors.ParserError) as error:
        raise RunDataError(f"{path}: not a readable CSV table: {error}") from error
    return table


def _json(path):
    try:
        return json.loads(Path(path).read_text(encoding="utf-8"))
    except OSError as error:
        raise RunDataError(f"{path}: cannot read it: {error.strerror}") from error
    except ValueError as error:
        raise RunDataError(f"{path}: not JSON: {error}") from error


def load_run(path):
    """A run directory (its stats, abundance, summary and bank, whatever their names) or one stats
    file."""
    path = Path(path)
    if path.is_file():
        return Run(path.stem, read_table(path, STATS_COLUMNS))
    if not path.is_dir():
        raise RunDataError(f"{path}: no such run directory or stats file")
    stats = abundance = None
    for table in sorted(path.glob("*.csv")):
        header = _header(table)
        if stats is None and STATS_COLUMNS <= header:
            stats = read_table(table, STATS_COLUMNS)
        elif abundance is None and ABUNDANCE_COLUMNS <= header:
            abundance = read_table(table, ABUNDANCE_COLUMNS)
    if stats is None:
        raise RunDataError(f"{path}: holds no stats file (a CSV with columns cycle, population, memSpace)")
    summary = None
    for candidate in sorted(path.glob("*.json")):
        value = _json(candidate)
        if isinstance(value, dict) and "cycles" in value and "settings" in value:
            summary = value
            break
    record = _json(path / "run.json") if (path / "run.json").is_file() else None
    bank_name = (summary or {}).get("settings", {}).get("geneBankName", "BANK")
    bank = path / bank_name if (path / bank_name).is_dir() else None
    name = path.resolve().name
    if record:
        name = f"{record['point']}/{record['seed']}"
    return Run(name, stats, abundance, summary, record, bank)


def phylogeny(poollab, bank):
    """The bank's family tree as poollab's alife table."""
    done = subprocess.run([poollab, "phylogeny", str(bank), "--format", "alife"], capture_output=True, text=True,
                          check=False)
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
