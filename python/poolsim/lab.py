"""The organism lab: poollab's test and trace of single genomes, on the engine's own code.

    result = poolsim.lab.test(poolsim.Genome.read("data/Cell.1"))
    result.verdict, result.alone.gestation, result.alone.copies_per_cycle
    steps = poolsim.lab.trace(genome, steps=500)      # a DataFrame, a row per instruction
"""

from __future__ import annotations

import json
import os
import re
from dataclasses import dataclass, fields
from typing import Dict, Optional, Union

import pandas as pd

from poolsim import _engine

GenomeLike = Union[_engine.Genome, str, os.PathLike]


@dataclass
class Breeding:
    """What the tested genome's line did in one lab run (cycles count as the gene bank counts)."""
    cycles: int
    divides: bool
    breeds_true: bool
    first_division_cycle: Optional[int]
    first_exact_copy_cycle: Optional[int]
    gestation: Optional[int]          # instructions up to and including the SPAWN of the first exact copy
    exact_copies: int
    alive_exact: int
    alive_line: int
    daughter_lengths: Dict[int, int]  # length -> daughters of that length
    line_instructions: int
    copies_per_thousand_instructions: float
    copies_per_cycle: float
    planted: Optional[int] = None            # in a saved pool only
    alive_residents: Optional[int] = None
    line_share: Optional[float] = None


@dataclass
class TestResult:
    """The fields of `poollab test --json`, under Python's names."""
    __test__ = False  # not a test case, whatever pytest makes of the name

    genome: str
    name: str
    length: int
    host: Optional[str]
    verdict: str                  # "replicator", "parasite" or "sterile"
    alone: Breeding
    with_host: Optional[Breeding]
    setup: str                    # the set-up that gave the verdict: "alone", "beside the host", ...
    as_saved: bool
    banked_cycle: Optional[int]
    pool: Optional[str]
    in_pool: Optional[Breeding]


def _snake(name: str) -> str:
    return re.sub(r"(?<!^)(?=[A-Z])", "_", name).lower()


def _record(cls, data):
    values = {_snake(key): value for key, value in data.items()}
    known = {field.name for field in fields(cls)}
    unknown = sorted(set(values) - known)
    if unknown:
        # The program and the package are one version: a field not here is a fault to see, not to drop.
        raise ValueError(f"poollab test --json has fields this package does not know: {', '.join(unknown)}")
    return cls(**values)


def _breeding(data) -> Optional[Breeding]:
    if data is None:
        return None
    record = _record(Breeding, data)
    record.daughter_lengths = {int(length): count for length, count in record.daughter_lengths.items()}
    return record


def test_result_of_json(text: str) -> TestResult:
    """The TestResult of the text `poollab test --json` prints."""
    result = _record(TestResult, json.loads(text))
    result.alone = _breeding(result.alone)
    result.with_host = _breeding(result.with_host)
    result.in_pool = _breeding(result.in_pool)
    return result


def _genome(genome: GenomeLike) -> _engine.Genome:
    return genome if isinstance(genome, _engine.Genome) else _engine.Genome.read(os.fspath(genome))


def test(genome: GenomeLike, host: Optional[GenomeLike] = None, cycles: int = 5000) -> TestResult:
    """Does the genome breed true alone (replicator), only beside the host (parasite), or not
    (sterile)? It is placed and started as poolsim starts Cell.1 (the host as Cell.2) and run
    without execution errors and cosmic rays, as `poollab test` runs it."""
    return test_result_of_json(_engine.lab_test(_genome(genome), None if host is None else _genome(host), cycles))


test.__test__ = False  # a lab function, not a test case


def trace(genome: GenomeLike, steps: int = 500, host: Optional[GenomeLike] = None) -> pd.DataFrame:
    """One row per instruction that the genome's cell and its descendants execute, up to steps of
    them or until the line dies out, with the state after it and what came of it, as `poollab
    trace` writes them. `outside` marks an instruction run outside the cell's own areas, and
    foreign_slot and foreign_name whose code it was (0 and empty for a free word)."""
    columns = _engine.lab_trace(_genome(genome), None if host is None else _genome(host), steps)
    table = pd.DataFrame(columns)
    table["top"] = pd.array(columns["top"], dtype="Int16")
    return table
