"""The gene bank: its genotypes and its family tree, read by poollab's own code.

    tree = poolsim.bank.phylogeny("BANK")     # the ALife standard's phylogeny table
    files = poolsim.bank.genotypes("BANK")    # every genotype file, shortest first
"""

from __future__ import annotations

import io
import os
from typing import Iterable, Optional, Union

import pandas as pd

from poolsim import _engine

PathLike = Union[str, os.PathLike]


def phylogeny(bank: PathLike = "BANK", ancestors: Iterable[PathLike] = ()) -> pd.DataFrame:
    """The bank as a family tree in the ALife data standard's columns (id, ancestor_list,
    origin_time and the genotype's own), as `poollab phylogeny` writes it. The ancestors' genome
    files (Cell.1, Cell.2), when given, let their children's mutations be counted."""
    text = _engine.bank_phylogeny(os.fspath(bank), [os.fspath(path) for path in ancestors])
    return _tree(text)


def _tree(text: str) -> pd.DataFrame:
    """The table of the ALife CSV: names as text (a loaded ancestor's has no parent), the counts
    of mutations as whole numbers where the parent's genome is known, else missing."""
    tree = pd.read_csv(io.StringIO(text), keep_default_na=False, dtype={"name": str, "parent_name": str})
    for column in ("mutations", "positional_differences"):
        if column in tree.columns:
            tree[column] = pd.to_numeric(tree[column].replace("", None)).astype("Int64")
    return tree


def genotypes(bank: PathLike = "BANK") -> pd.DataFrame:
    """Every genotype file of the bank, shortest first: name, path, length, parent and the cycle
    it was banked at. Every file is checked; a damaged one raises poolsim.FormatError."""
    rows = _engine.bank_genotypes(os.fspath(bank))
    return pd.DataFrame(rows, columns=["name", "path", "length", "parent", "cycle"])


def path(bank: PathLike, name: str) -> Optional[str]:
    """Where the bank keeps the genotype of a bank name (0023AAB); None for a name that is none."""
    return _engine.genotype_path(os.fspath(bank), name)
