"""poolsim from Python: the engine as a module, and the experiment tools.

    import poolsim
    world = poolsim.World(ancestors="data", seed=7, settings={"errorRate": 1000})
    stats = world.run(10000, stats_every=100)      # the --stats rows of the stretch, a DataFrame
    world.population, world.cells(), world.census(), world.pool
    world.save("run1")                             # run1.sv1/.sv2/.sv3 and run1.svx
    again = poolsim.World.load("run1")

World, Genome, FormatError, lab and bank come from the compiled module poolsim._engine, the
engine that poolsim and poollab run. The experiment tools (poolsim.experiments, poolsim.plot) drive
the programs and need no module: they are imported without it.
"""

import importlib
import os
from pathlib import Path

_here = Path(__file__).resolve().parent
# A checkout used in place (PYTHONPATH=python) has no module beside this file: it takes the one of
# its build, $POOLSIM_ENGINE_DIR or else build/, where the build writes it as build/python/poolsim/.
if (_here.parent / "pyproject.toml").is_file() and not any(_here.glob("_engine.*")):
    _built = os.environ.get("POOLSIM_ENGINE_DIR") or str(_here.parents[1] / "build" / "python" / "poolsim")
    __path__.append(_built)  # noqa: F821 (the package's own search path)

_FROM_MODULE = {"World": "poolsim.world", "Genome": "poolsim._engine", "FormatError": "poolsim._engine",
                "lab": None, "bank": None}

__all__ = ["World", "Genome", "FormatError", "lab", "bank", "settings_table"]


def __getattr__(name):
    # Loaded when first asked for, so that the experiment tools work where the module is not built.
    if name not in _FROM_MODULE:
        raise AttributeError(f"module 'poolsim' has no attribute '{name}'")
    try:
        if _FROM_MODULE[name] is None:
            value = importlib.import_module(f"poolsim.{name}")
        else:
            value = getattr(importlib.import_module(_FROM_MODULE[name]), name)
    except ImportError as error:
        if error.name not in ("poolsim._engine", None):
            raise
        raise ImportError("poolsim." + name + " needs the compiled module poolsim._engine, which is not built: "
                          "run `make python` (it installs the package into .venv/) or build with pybind11 "
                          "installed (scripts/setup-debian)", name="poolsim._engine") from error
    globals()[name] = value
    return value


def settings_table():
    """Every setting: name, kind, widthBits, least, most, default and saveLine, from the one table
    of the settings that poolsim --settings-json prints."""
    from poolsim.programs import settings_table as table
    return table()
