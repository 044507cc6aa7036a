"""Where the poolsim and poollab programs are, and what poolsim accepts."""

import json
import os
import shutil
import subprocess
from pathlib import Path
from typing import Dict, List, Optional

REPO = Path(__file__).resolve().parents[2]


class ProgramError(Exception):
    """A program that cannot be found or run; the text is one line for the user."""


def _installed_programs():
    """The programs of the build that `make python` installed this package from."""
    try:
        with open(Path(__file__).resolve().parent / "_programs.json", encoding="utf-8") as file:
            return json.load(file)
    except (OSError, ValueError):
        return {}


def find_program(name: str, given: Optional[str] = None) -> str:
    """The absolute path of poolsim or poollab: the option, else $POOLSIM / $POOLLAB, else where
    the repository's build puts it, else (an installed package) the build it was installed from,
    else the PATH. Workers on other machines run this very path, so it stays absolute."""
    candidate = given or os.environ.get(name.upper())
    if not candidate:
        built = [REPO / "build" / name, REPO / "build" / "tools" / name / name]
        found = next((p for p in built if p.is_file()), None)
        installed = _installed_programs().get(name)
        if found is None and installed and Path(installed).is_file():
            found = Path(installed)
        if found is None and shutil.which(name):
            found = Path(shutil.which(name))
        candidate = str(found or built[0])
    path = Path(candidate)
    if path.parent == Path(".") and not path.exists():
        found = shutil.which(candidate)
        path = Path(found) if found else path
    path = path.resolve()
    if not (path.is_file() and os.access(path, os.X_OK)):
        raise ProgramError(f"{name}: no program at {path} (build it with make, or give --{name} or ${name.upper()})")
    return str(path)


def settings_table(poolsim: Optional[str] = None) -> List[dict]:
    """Every setting poolsim takes, as `poolsim --settings-json` lists them from its one table:
    dicts with name, kind ("integer", "flag" or "text"), least, most, default, saveLine and, for
    numbers, widthBits. From the given program; without one, from the compiled module when it is
    there, else from the poolsim that find_program finds."""
    if poolsim is None:
        try:
            from poolsim import _engine
            return json.loads(_engine.settings_table_json())["settings"]
        except ImportError:
            poolsim = find_program("poolsim")
    try:
        done = subprocess.run([poolsim, "--settings-json"], capture_output=True, text=True, timeout=60, check=False)
    except OSError as error:
        raise ProgramError(f"{poolsim}: cannot run it: {error.strerror}") from error
    try:
        return json.loads(done.stdout)["settings"]
    except (ValueError, KeyError, TypeError) as error:
        raise ProgramError(f"{poolsim}: --settings-json gave no table of the settings "
                           f"(exit code {done.returncode}); is it an older poolsim?") from error


def setting_names(poolsim: Optional[str] = None) -> Dict[str, str]:
    """The names `--set` takes, each with its kind ("integer", "flag" or "text")."""
    return {setting["name"]: setting["kind"] for setting in settings_table(poolsim)}


def splash_picture(ancestors) -> Path:
    """poolsim needs helix.img even headless; a directory of ancestors without one borrows the
    repository's."""
    own = Path(ancestors) / "helix.img"
    return own if own.is_file() else REPO / "data" / "helix.img"
