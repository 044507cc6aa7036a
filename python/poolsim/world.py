"""The World: one run of the engine, driven from Python."""

from __future__ import annotations

import io
import os
import sys
import threading
import warnings
from typing import Callable, Mapping, Optional, Union

import numpy as np
import pandas as pd

from poolsim import _engine

PathLike = Union[str, os.PathLike]
Progress = Union[None, bool, Callable[[int, int], object]]


def _seed(value: Optional[int], what: str) -> Optional[int]:
    """poolsim takes a seed modulo 2^32 (a negative one counts down from 2^32)."""
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{what} must be a whole number, not {value!r}")
    return value % 2**32


def _setting_pairs(settings: Optional[Mapping[str, object]]) -> list:
    """The settings as --set NAME=VALUE texts, for the engine to judge as --set does."""
    pairs = []
    for name, value in (settings or {}).items():
        if isinstance(value, bool):
            text = "1" if value else "0"
        elif isinstance(value, (int, np.integer)):
            text = str(int(value))
        elif isinstance(value, str):
            text = value
        else:
            raise ValueError(f"{name} takes a whole number or text, not {value!r}")
        pairs.append((str(name), text))
    return pairs


class _TextProgress:
    """A progress line on standard error, over itself, as poolsim draws one on a terminal."""

    def __call__(self, done: int, total: int) -> None:
        end = "\n" if done >= total else ""
        print(f"\rcycle {done} of {total} ({100 * done // max(total, 1)}%)", end=end, file=sys.stderr, flush=True)


def _csv(text: str) -> pd.DataFrame:
    return pd.read_csv(io.StringIO(text), dtype={"genotype": str, "parent": str}, keep_default_na=False)


class World:
    """A pool of 32000 words and its cells, run by poolsim's engine.

    World(ancestors="data", seed=7, clock=None, settings={...}) starts as poolsim starts in a
    directory holding Cell.1 (and Cell.2): the ancestors are loaded into slots 1 and 2, every
    setting takes its default and then the given ones, which are checked as --set checks them.
    seed is the random state at start (poolsim's --seed; None takes it from the clock), clock a
    standing clock "YYYY-MM-DD HH:MM:SS" (poolsim's --clock; None reads the real one), which stamps
    the saves and the gene bank's files. With the banker on, the gene bank is written in the
    current directory, as poolsim writes it in the directory it runs in.
    """

    def __init__(self, ancestors: PathLike = "data", seed: Optional[int] = None, clock: Optional[str] = None,
                 settings: Optional[Mapping[str, object]] = None):
        self._world = _engine.World(os.fspath(ancestors), _seed(seed, "seed"), clock, _setting_pairs(settings),
                                    None, None)

    @classmethod
    def load(cls, base: PathLike, settings: Optional[Mapping[str, object]] = None, reseed: Optional[int] = None,
             clock: Optional[str] = None) -> "World":
        """The run saved as base.sv1/.sv2/.sv3, as poolsim --load=base starts it: with base.svx when
        it belongs to the three, so that the run goes on exactly as the saved one would have. The
        saved settings hold, then the given ones; reseed replaces the saved random state (--reseed)."""
        world = cls.__new__(cls)
        world._world = _engine.World(None, None, clock, _setting_pairs(settings), os.fspath(base),
                                     _seed(reseed, "reseed"))
        return world

    def run(self, cycles: int, progress: Progress = None, stats_every: Optional[int] = None,
            abundance: bool = False):
        """Runs cycles cycles (fewer when the pool dies out), releasing the GIL meanwhile.

        progress: None, True for a progress line on standard error, or a function called as
        progress(cycles_done, cycles) about four times a second and at the end; should it raise,
        the run stops at the end of that cycle and the exception goes on.
        stats_every: the --stats rows of this stretch, a row every that many cycles of the cycle
        count, returned as a DataFrame; with abundance=True also the --abundance rows, as the pair
        (stats, abundance). Without stats_every nothing is returned.
        Ctrl-C (a notebook's interrupt) stops the run at the end of the cycle in progress, as the Q
        key does, and raises KeyboardInterrupt; the world is whole and runs on from there.
        """
        if isinstance(cycles, bool) or not isinstance(cycles, (int, np.integer)):
            raise TypeError(f"cycles must be a whole number, not {cycles!r}")
        if stats_every is not None and (isinstance(stats_every, bool) or not isinstance(stats_every, int)
                                        or stats_every < 1):
            raise ValueError(f"stats_every must be a positive number of cycles, not {stats_every!r}")
        if abundance and stats_every is None:
            raise ValueError("abundance=True needs stats_every: its rows come every stats_every cycles")
        call = _TextProgress() if progress is True else (None if progress in (None, False) else progress)
        if call is not None and not callable(call):
            raise TypeError(f"progress must be None, True or a function of (done, total), not {progress!r}")
        main = threading.current_thread() is threading.main_thread()
        end = self.cycle + int(cycles)
        stats, rows = self._world.run(int(cycles), call, stats_every or 0, abundance, main)
        if self.cycle < end:
            warnings.warn(f"the pool died out at cycle {self.cycle}: no cell is left alive", RuntimeWarning,
                          stacklevel=2)
        if stats_every is None:
            return None
        if abundance:
            return _csv(stats), _csv(rows)
        return _csv(stats)

    @property
    def cycle(self) -> int:
        """The cycle count."""
        return self._world.cycle

    @property
    def population(self) -> int:
        """Cells that executed in the last cycle."""
        return self._world.population

    @property
    def mem_space(self) -> int:
        """Pool words held by live genomes and daughter areas."""
        return self._world.mem_space

    @property
    def instructions(self) -> int:
        """Instructions executed in the run, since its start (loads carry the count on)."""
        return self._world.instructions

    @property
    def settings(self) -> dict:
        """Every setting by the name --set takes, numbers as int, geneBankName as text."""
        return self._world.settings

    @property
    def seed(self) -> int:
        """The random state the world started with (before any load)."""
        return self._world.seed

    @property
    def random_state(self) -> int:
        return self._world.random_state

    @property
    def births(self) -> int:
        """Divisions that made a cell, since this World was made."""
        return self._world.births

    @property
    def exact_births(self) -> int:
        return self._world.exact_births

    @property
    def deaths(self) -> int:
        """Live cells killed, by the reaper or otherwise, since this World was made."""
        return self._world.deaths

    @property
    def failed_spawns(self) -> int:
        return self._world.failed_spawns

    @property
    def genotypes_banked(self) -> int:
        return self._world.genotypes_banked

    @property
    def pool(self) -> np.ndarray:
        """The 32000 words as a read-only numpy uint16 view of the engine's own pool: no copy, and
        it shows the pool as it stands after every later run."""
        return self._world.pool

    def cells(self) -> pd.DataFrame:
        """The live cells, by slot: start, length, ip, the registers, age, the daughter area, the
        genotype's bank name where the cell bears one (else empty) and the strain colour (1..7)."""
        return pd.DataFrame(self._world.cells())

    def census(self) -> pd.DataFrame:
        """The live genotypes, most abundant first, named and counted as a row of --abundance at
        this cycle names and counts them: the bank's name, or the length and a hash of the words."""
        return pd.DataFrame(self._world.census())

    def genome(self, slot: int) -> _engine.Genome:
        """The genome of the live cell in slot (1..2048), with its record."""
        return self._world.genome(slot)

    def inject(self, genome: Union[_engine.Genome, PathLike], address: Optional[int] = None) -> Optional[int]:
        """Puts the genome into the pool as a new live cell, as the genotype viewer's inject key
        does: where the daughter allocator finds room, or at address when it is given (and free).
        The new cell's slot; None when no area or no slot was free (the words then stay in the
        pool, as they do for the key). A path is read as Genome.read reads it."""
        if not isinstance(genome, _engine.Genome):
            genome = _engine.Genome.read(os.fspath(genome))
        if address is not None and (isinstance(address, bool) or not isinstance(address, int)):
            raise TypeError(f"address must be a pool address, not {address!r}")
        return self._world.inject(genome, address)

    def save(self, base: PathLike) -> None:
        """Saves the run as base.sv1, .sv2, .sv3 and base.svx, as poolsim --save does."""
        self._world.save(os.fspath(base))

    def map_colours(self) -> np.ndarray:
        """The pool map as palette indices, 128 rows of 250 words, as the screen paints it."""
        return self._world.map_colours()

    def map_image(self) -> np.ndarray:
        """The pool map in the screen's own colours: an RGB image of 128 x 250 pixels, a pixel a
        word (plt.imshow shows it)."""
        return _engine.palette()[self.map_colours()]

    def __repr__(self) -> str:
        return f"<poolsim.World cycle {self.cycle}, population {self.population}, memSpace {self.mem_space}>"
