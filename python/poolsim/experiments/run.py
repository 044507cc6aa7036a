"""One run of a sweep, as a worker carries it out.

Only the standard library is used here: the sweep sends this module to the workers by value, so a
worker needs no copy of the package, only the shared paths of poolsim and the output directory.

A run works in a directory of its own attempt and becomes DIR/<point>/<seed>/ by one rename once
poolsim has ended well and every file is written; so a directory under its final name is always a
finished run, and a worker killed half-way leaves only an attempt directory that is thrown away. A
second attempt of the same run (Dask gives the task of a lost worker to another) that finishes
late finds the final name taken and keeps the first.
"""

import csv
import ctypes
import io
import json
import os
import shutil
import signal
import socket
import subprocess
import uuid
from pathlib import Path

RESULT = "run.json"
ATTEMPT_MARK = ".attempt-"
SAVE_BASE = "run"
PR_SET_PDEATHSIG = 1


def attempt_prefix(final):
    return f".{final.name}{ATTEMPT_MARK}"


def finished(final):
    """The result of a finished run, or None."""
    try:
        with open(Path(final) / RESULT, encoding="utf-8") as file:
            return json.load(file)
    except (OSError, ValueError):
        return None


def _die_with_parent():
    # A worker that is killed takes its poolsim along rather than leaving it to run on unseen.
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    except (OSError, AttributeError):
        pass


def ended_badly(program, returncode, output):
    """Why a program failed, as one line: its exit code or the signal that killed it, and the last
    line it wrote when it wrote any."""
    if returncode < 0:
        try:
            name = f" ({signal.Signals(-returncode).name})"
        except ValueError:
            name = ""
        reason = f"{program} was killed by signal {-returncode}{name}"
    else:
        reason = f"{program} exited with code {returncode}"
    lines = output.strip().splitlines()
    return f"{reason}: {lines[-1]}" if lines else reason


def _write_json(path, value):
    temporary = path.with_name(path.name + ".tmp")
    with open(temporary, "w", encoding="utf-8") as file:
        json.dump(value, file, indent=1, sort_keys=True)
        file.write("\n")
        file.flush()
        os.fsync(file.fileno())
    os.replace(temporary, path)


def _banked_genotypes(task, workdir, bank_name):
    """The bank's genotype files as poollab lists them, shortest genome first: the bank's own
    name of each, its path relative to the run's directory and its length. poollab holds the
    bank's naming rule; a worker needs nothing more than the program."""
    if not (workdir / bank_name).is_dir():
        return []
    listed = json.loads(_poollab(task, workdir, ["show", "--json", "--bank", bank_name]))
    return [(genotype["bankName"] or genotype["name"], genotype["argument"], genotype["length"]) for genotype in listed]


def _poollab(task, workdir, arguments):
    """The standard output of one poollab call in the run's directory; a failure raises."""
    done = subprocess.run([task["poollab"], *arguments], cwd=workdir, capture_output=True, text=True, check=False,
                          preexec_fn=_die_with_parent)
    if done.returncode != 0:
        raise RuntimeError(f"poollab {' '.join(arguments)} failed: "
                           f"{ended_badly('poollab', done.returncode, done.stderr)}")
    return done.stdout


def _live_slots(task, workdir, bank_name):
    """A live cell of each genotype of the run's end save, by the names poollab census gives them
    (the bank's names, once a cell bears one)."""
    rows = csv.DictReader(io.StringIO(_poollab(task, workdir, ["census", SAVE_BASE, "--bank", bank_name, "--csv"])))
    return {row["genotype"]: int(row["lowest_slot"]) for row in rows}


def _lab_tests(task, workdir, bank_name):
    """poollab test on the shortest banked genotypes until one is a replicator.

    A replicator breeds true by its own code: tested alone from fresh registers, or, where the
    run's end save holds a live cell of it, from that cell's saved registers, stack and daughter
    area (`--as-saved`), since a copier that takes its size from its mother's BX is sterile only
    out of that context. A genotype that breeds true only beside other cells' code is a parasite,
    not a replicator, and does not count. The lab runs without execution errors and cosmic rays, so
    the same run gives the same verdicts."""
    saved = all((workdir / (SAVE_BASE + ext)).is_file() for ext in (".sv1", ".sv2", ".sv3"))
    slots = _live_slots(task, workdir, bank_name) if saved else {}
    tests = []
    for name, file, length in _banked_genotypes(task, workdir, bank_name)[: task["test"]]:
        alone = json.loads(_poollab(task, workdir, ["test", file, "--json"]))
        breeds_alone = bool((alone.get("alone") or {}).get("breedsTrue"))
        breeds_as_saved = None
        if name in slots:
            as_saved = json.loads(_poollab(task, workdir, ["test", f"{SAVE_BASE}@{slots[name]}", "--as-saved", "--json"]))
            breeds_as_saved = bool((as_saved.get("alone") or {}).get("breedsTrue"))
        tests.append({"genotype": name, "file": file, "length": length,
                      "verdict": alone.get("verdict"), "breedsTrueAlone": breeds_alone,
                      "breedsTrueAsSaved": breeds_as_saved, "replicator": breeds_alone or bool(breeds_as_saved)})
        if tests[-1]["replicator"]:
            break
    return tests


def stop_runs(out):
    """Ends the programs this worker process runs for a sweep into out (the sweep was stopped):
    a cancelled task's thread cannot be stopped, but its poolsim can, and then the task ends."""
    out = os.path.realpath(out)
    stopped = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8") as file:
                parent = int(file.read().rsplit(")", 1)[1].split()[1])
            inside = os.path.realpath(os.readlink(f"/proc/{entry}/cwd")).startswith(out + os.sep)
        except (OSError, ValueError, IndexError):
            continue
        if parent == os.getpid() and inside:
            try:
                os.kill(int(entry), signal.SIGKILL)
                stopped += 1
            except OSError:
                pass
    return stopped


def command_of(task):
    command = [task["poolsim"], "--display=none", f"--cycles={task['cycles']}", f"--seed={task['seed']}",
               f"--clock={task['clock']}", "--quiet", f"--save={SAVE_BASE}", "--summary=summary.json",
               "--stats=stats.csv", f"--stats-every={task['statsEvery']}", f"--frozen-after={task['frozenAfter']}"]
    if task["abundance"]:
        command.append("--abundance=abundance.csv")
    if task["stopWhenFrozen"]:
        command.append("--stop-when-frozen")
    if task.get("load"):
        # The replicates of a point branch from one save, each with its own random state.
        command += [f"--load={task['load']}", f"--reseed={task['seed']}"]
    for name, value in task["settings"].items():
        command += ["--set", f"{name}={value}"]
    return command


def run_task(task):
    """Carries out one run (a dict made by the sweep) and returns its result record."""
    final = Path(task["dir"])
    result = finished(final)
    if result is not None:
        return result
    final.parent.mkdir(parents=True, exist_ok=True)
    attempt = uuid.uuid4().hex
    workdir = final.with_name(attempt_prefix(final) + attempt)
    workdir.mkdir()
    try:
        for name in ("Cell.1", "Cell.2"):
            if (Path(task["ancestors"]) / name).is_file():
                shutil.copy(Path(task["ancestors"]) / name, workdir / name)
        shutil.copy(task["helix"], workdir / "helix.img")
        command = command_of(task)
        with open(workdir / "poolsim.log", "w", encoding="utf-8") as log:
            done = subprocess.run(command, cwd=workdir, stdout=log, stderr=subprocess.STDOUT, check=False,
                                  preexec_fn=_die_with_parent)
        if done.returncode != 0:
            log = (workdir / "poolsim.log").read_text(encoding="utf-8", errors="replace")
            raise RuntimeError(ended_badly("poolsim", done.returncode, log))
        for name in ("summary.json", "stats.csv", SAVE_BASE + ".sv1", SAVE_BASE + ".sv2", SAVE_BASE + ".sv3"):
            if not (workdir / name).is_file():
                raise RuntimeError(f"poolsim ended well but wrote no {name}")
        with open(workdir / "summary.json", encoding="utf-8") as file:
            summary = json.load(file)
        bank_name = summary.get("settings", {}).get("geneBankName", "BANK")
        tests = _lab_tests(task, workdir, bank_name) if task["test"] and task["settings"].get("banker") else []
        replicators = [t for t in tests if t["replicator"]]
        # The values as poolsim took them (it upper-cases a bank name), not as the file wrote them.
        used = summary.get("settings", {})
        settings = {name: used.get(name, value) for name, value in task["point_settings"].items()}
        result = {"point": task["point"], "seed": task["seed"], "start": task.get("start"), "settings": settings,
                  "summary": summary, "tests": tests,
                  "shortestReplicator": replicators[0]["genotype"] if replicators else None,
                  "shortestReplicatorLength": replicators[0]["length"] if replicators else None,
                  "attempt": attempt, "host": socket.gethostname(), "workerPid": os.getpid(),
                  "command": command}
        _write_json(workdir / RESULT, result)
        try:
            os.rename(workdir, final)
        except OSError:
            # Another attempt got there first; the run counts once, as that one.
            shutil.rmtree(workdir, ignore_errors=True)
            result = finished(final)
            if result is None:
                raise
        return result
    except BaseException:
        shutil.rmtree(workdir, ignore_errors=True)
        raise
