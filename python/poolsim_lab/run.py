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
import re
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


# The bank's layout as poolsim writes it (the C++ programs hold it in genomes/genotype_name): the
# genotype 0023AAB in BANK/G0023/G0023.AAB. Kept here, in the module the workers get by value, so
# that a worker needs nothing more of the package.
def bank_path(bank, name):
    """The file of the genotype name (0023AAB) in the bank directory; None for a name that is no
    bank name, such as a genome's key 0023-1a2b3c4d."""
    if not re.fullmatch("[0-9]{4}[A-Z]{3}", name):
        return None
    return Path(bank) / f"G{name[:4]}" / f"G{name[:4]}.{name[4:]}"


def genotype_name(file):
    """The genotype a bank file holds, by the file's name: G0023.AAB holds 0023AAB."""
    return file.name[1:5] + file.name[6:]


def _genotype_files(bank):
    """Banked genotype files, shortest genome first (the length is in the directory's name)."""
    found = []
    for directory in sorted(Path(bank).glob("G[0-9][0-9][0-9][0-9]")):
        for file in sorted(directory.glob(directory.name + ".*")):
            found.append((int(directory.name[1:]), file.name, file))
    return [f for _, _, f in sorted(found)]


def lab_caller(poollab, workdir):
    """A function that runs poollab with the given arguments in workdir and returns its standard
    output; a failure raises with poollab's reason."""
    def call(arguments):
        done = subprocess.run([poollab, *arguments], cwd=workdir, capture_output=True, text=True, check=False,
                              preexec_fn=_die_with_parent)
        if done.returncode != 0:
            raise RuntimeError(f"poollab {' '.join(arguments)} failed: "
                               f"{ended_badly('poollab', done.returncode, done.stderr)}")
        return done.stdout
    return call


def _live_slots(lab, bank_name, save_base):
    """A live cell of each genotype of the run's end save, by the names poollab census gives them
    (the bank's names, once a cell bears one)."""
    rows = csv.DictReader(io.StringIO(lab(["census", save_base, "--bank", bank_name, "--csv"])))
    return {row["genotype"]: int(row["lowest_slot"]) for row in rows}


def _saved(workdir, save_base):
    return all((Path(workdir) / (save_base + ext)).is_file() for ext in (".sv1", ".sv2", ".sv3"))


def replicator_test(lab, workdir, file, slots, save_base=SAVE_BASE):
    """Whether the genotype in the bank file breeds true by its own code (see shortest_replicator);
    slots: a live cell of each genotype of the end save (by name), where there is one."""
    name = genotype_name(file)
    relative = str(Path(file).relative_to(workdir))
    alone = json.loads(lab(["test", relative, "--json"]))
    breeds_alone = bool((alone.get("alone") or {}).get("breedsTrue"))
    breeds_as_saved = None
    if name in slots and not breeds_alone:
        as_saved = json.loads(lab(["test", f"{save_base}@{slots[name]}", "--as-saved", "--json"]))
        breeds_as_saved = bool((as_saved.get("alone") or {}).get("breedsTrue"))
    return {"genotype": name, "file": relative, "length": int(Path(file).parent.name[1:]),
            "bankedCycle": alone.get("bankedCycle"), "verdict": alone.get("verdict"), "breedsTrueAlone": breeds_alone,
            "breedsTrueAsSaved": breeds_as_saved, "replicator": breeds_alone or bool(breeds_as_saved)}


def live_slots(lab, workdir, bank_name, save_base=SAVE_BASE):
    """A live cell of each genotype of the end save, or none without a save."""
    return _live_slots(lab, bank_name, save_base) if _saved(workdir, save_base) else {}


def shortest_replicator(lab, workdir, bank_name, cap=None, save_base=SAVE_BASE, progress=None):
    """The shortest replicator of a run's gene bank: its genotype files tested in length order
    (then by name) until one breeds true by its own code, with no limit unless cap is given.

    A genotype breeds true by its own code when poollab test finds it a replicator alone from
    fresh registers or, where the run's end save holds a live cell of it, from that cell's saved
    registers, stack and daughter area (`--as-saved`): a copier that takes its size from its
    mother's BX is sterile only out of that context. A genotype that breeds true only beside
    other cells' code is a parasite and does not count. The lab runs without execution errors and
    cosmic rays, so the same run gives the same answer.

    lab runs poollab in workdir (see lab_caller). The result: `tests` (one per genotype tested,
    shortest first), `tested`, `found`, `cap`, `genotype` and `length` (None when not found)."""
    workdir = Path(workdir)
    slots = live_slots(lab, workdir, bank_name, save_base)
    files = _genotype_files(workdir / bank_name)
    tests = []
    for file in files if cap is None else files[:cap]:
        tests.append(replicator_test(lab, workdir, file, slots, save_base))
        if progress is not None:
            progress(len(tests), len(files))
        if tests[-1]["replicator"]:
            break
    found = bool(tests) and tests[-1]["replicator"]
    return {"tests": tests, "tested": len(tests), "found": found, "cap": cap, "banked": len(files),
            "genotype": tests[-1]["genotype"] if found else None, "length": tests[-1]["length"] if found else None}


# Bumped whenever what the measures below compute changes, so that a sweep started again brings
# the results of its finished runs up to date without running them again.
MEASURES_VERSION = 1
# The stats columns averaged over the last tenth of a run (population and memSpace from their
# interval means, which see every cycle, where the stats have them).
TAIL_MEANS = {"population": "populationMean", "memSpace": "memSpaceMean", "genotypes": "genotypes",
              "meanLength": "meanLength", "dominantLength": "dominantLength", "dominantCount": "dominantCount"}
# The stats columns counted per interval, given as counts per 1000 cycles over the last tenth.
TAIL_RATES = ("births", "exactBirths", "deaths")
TAIL_SUFFIX = "LastTenth"


def tail_measures(stats_path, cycles_run, end_cycle):
    """The run's measures over its last tenth (the stats rows after cycle end - cycles_run/10, at
    least the last row): means of TAIL_MEANS, TAIL_RATES per 1000 cycles, and the genotypes banked
    in it; each named with TAIL_SUFFIX. Empty when the stats have no row."""
    rows = []
    with open(stats_path, encoding="utf-8", errors="replace", newline="") as file:
        for row in csv.DictReader(file):
            try:
                rows.append({k: float(v) for k, v in row.items() if k and v not in (None, "")})
            except ValueError:
                continue  # a damaged or half-written row: the others still measure the tail
    rows = [r for r in rows if "cycle" in r]
    if not rows:
        return {}
    begin = end_cycle - cycles_run // 10
    tail = [r for r in rows if r["cycle"] > begin] or rows[-1:]
    before = [r for r in rows if r["cycle"] <= begin]
    measures = {}
    for name, column in TAIL_MEANS.items():
        column = column if all(column in r for r in tail) else name
        if all(column in r for r in tail):
            measures[name + TAIL_SUFFIX] = round(sum(r[column] for r in tail) / len(tail), 3)
    # The cycles the tail's rows count over: from the row before the tail (or the run's start).
    first = before[-1]["cycle"] if before else end_cycle - cycles_run
    span = tail[-1]["cycle"] - first
    for name in TAIL_RATES:
        if span > 0 and all(name in r for r in tail):
            measures[name + TAIL_SUFFIX] = round(1000 * sum(r[name] for r in tail) / span, 3)
    if "banked" in tail[-1]:
        measures["banked" + TAIL_SUFFIX] = int(tail[-1]["banked"] - (before[-1].get("banked", 0) if before else 0))
    return measures


def analysis_key(task):
    """What the analysis of a run depends on beyond the run itself."""
    test = task["test"]
    # True == 1 in Python: the search of every length must not pass for a cap of one genotype.
    return {"test": "every length" if test is True else (test or None), "measures": MEASURES_VERSION}


def analyse(task, workdir, summary):
    """The measures and the shortest replicator of the run in workdir, as run.json keeps them."""
    bank_name = summary.get("settings", {}).get("geneBankName", "BANK")
    banked = bool(summary.get("settings", {}).get("banker", task["settings"].get("banker")))
    analysis = {"analysis": analysis_key(task),
                "tail": tail_measures(Path(workdir) / "stats.csv", summary.get("cycles", task["cycles"]),
                                      summary.get("cycleCount", task["cycles"]))}
    search = None
    if task["test"] and banked and (Path(workdir) / bank_name).is_dir():
        cap = None if task["test"] is True else task["test"]
        search = shortest_replicator(lab_caller(task["poollab"], workdir), workdir, bank_name, cap)
    analysis.update({"tests": search["tests"] if search else [],
                     "shortestReplicator": search["genotype"] if search else None,
                     "shortestReplicatorLength": search["length"] if search else None,
                     "shortestReplicatorTested": search["tested"] if search else None,
                     "shortestReplicatorFound": search["found"] if search else None,
                     "shortestReplicatorCap": search["cap"] if search else None})
    return analysis


def analyse_task(task):
    """Analyses a finished run again (the analysis asked for has changed), rewriting its run.json
    in place; returns the new record. The run's own files are left as they are."""
    final = Path(task["dir"])
    result = finished(final)
    if result is None:
        raise RuntimeError(f"{final}: no finished run to analyse")
    result.update(analyse(task, final, result["summary"]))
    _write_json(final / RESULT, result)
    return result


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
    """Carries out one run (a dict made by the sweep) and returns its result record; a run
    finished before under another analysis is analysed anew without being run again."""
    final = Path(task["dir"])
    result = finished(final)
    if result is not None:
        return result if result.get("analysis") == analysis_key(task) else analyse_task(task)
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
        # The values as poolsim took them (it upper-cases a bank name), not as the file wrote them.
        used = summary.get("settings", {})
        settings = {name: used.get(name, value) for name, value in task["point_settings"].items()}
        result = {"point": task["point"], "seed": task["seed"], "start": task.get("start"), "settings": settings,
                  "summary": summary, **analyse(task, workdir, summary),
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
