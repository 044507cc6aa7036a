"""Where the poolsim and poollab programs are, and what poolsim accepts."""

import os
import re
import shutil
import subprocess
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]


class ProgramError(Exception):
    """A program that cannot be found or run; the text is one line for the user."""


def find_program(name, given=None):
    """The absolute path of poolsim or poollab: the option, else $POOLSIM / $POOLLAB, else where
    the repository's build puts it. Workers on other machines run this very path, so it stays
    absolute."""
    candidate = given or os.environ.get(name.upper())
    if not candidate:
        built = [REPO / "build" / name, REPO / "build" / "tools" / name / name]
        candidate = str(next((p for p in built if p.is_file()), built[0]))
    path = Path(candidate)
    if path.parent == Path(".") and not path.exists():
        found = shutil.which(candidate)
        path = Path(found) if found else path
    path = path.resolve()
    if not (path.is_file() and os.access(path, os.X_OK)):
        raise ProgramError(f"{name}: no program at {path} (build it with make, or give --{name} or ${name.upper()})")
    return str(path)


def setting_names(poolsim):
    """The names `--set` takes, read from poolsim's own --help so the list is kept in one place."""
    try:
        text = subprocess.run([poolsim, "--help"], capture_output=True, text=True, timeout=60, check=False).stdout
    except OSError as error:
        raise ProgramError(f"{poolsim}: cannot run it: {error.strerror}") from error
    match = re.search(r"names:((?:\s+[A-Za-z][A-Za-z0-9]*)+)", text)
    if not match:
        raise ProgramError(f"{poolsim}: its --help lists no setting names")
    return match.group(1).split()


# Settings that take text; every other one takes a whole number.
TEXT_SETTINGS = {"geneBankName"}


def splash_picture(ancestors):
    """poolsim needs helix.img even headless; a directory of ancestors without one borrows the
    repository's."""
    own = Path(ancestors) / "helix.img"
    return own if own.is_file() else REPO / "data" / "helix.img"
