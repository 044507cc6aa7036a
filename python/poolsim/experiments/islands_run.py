"""One island's epoch, as a worker carries it out.

An island is an ordinary poolsim run continued epoch by epoch from its exact checkpoint. The epoch
of island i starts from its own save of the epoch before (or, the first, from its ancestors and its
own seed), takes the migrants its neighbours chose at the end of that epoch with --inject, in a
fixed order, runs to the epoch's last cycle, saves and counts its live genotypes (--census); then
it chooses the migrants it sends to each neighbour for the next epoch, with a random
stream of the experiment's own. Nothing here depends on which worker runs it or when: the same
inputs give the same files.

The epoch works in an attempt directory of its own and becomes island-NNN/epoch-NNNN/ by one
rename once every file is written, so a directory under its final name is always a finished epoch;
a worker killed half-way leaves only an attempt that is thrown away, and the epoch runs again from
the same checkpoint. Only the standard library is used: the client sends this module to the
workers by value, so a worker needs no copy of the package, only the shared paths.
"""

import csv
import ctypes
import hashlib
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import time
import uuid
from pathlib import Path

EPOCH_RECORD = "epoch.json"
CENSUS = "census.csv"
ATTEMPT_RECORD = "attempt.json"
ATTEMPT_MARK = ".attempt-"
SAVE_BASE = "run"
SAVE_FILES = (".sv1", ".sv2", ".sv3", ".svx")
PR_SET_PDEATHSIG = 1


def epoch_name(epoch):
    return f"epoch-{epoch:04d}"


def island_name(island):
    return f"island-{island:03d}"


def finished(final):
    """The record of a finished epoch, or None."""
    try:
        with open(Path(final) / EPOCH_RECORD, encoding="utf-8") as file:
            return json.load(file)
    except (OSError, ValueError):
        return None


class Stream:
    """The experiment's own random stream: SHA-256 of its name and a counter, so that the draws are
    the same in every Python and on every machine, and no island's simulation stream is touched."""

    def __init__(self, *parts):
        self.name = "/".join(str(p) for p in parts)
        self.counter = 0

    def below(self, n):
        """A whole number 0 <= k < n, each equally likely (draws past the last whole multiple of n
        below 2^64 are drawn again)."""
        limit = (2**64 // n) * n
        while True:
            digest = hashlib.sha256(f"{self.name}/{self.counter}".encode()).digest()
            self.counter += 1
            value = int.from_bytes(digest[:8], "big")
            if value < limit:
                return value % n


def island_seed(seed, island):
    """Island i's run seed, from the archipelago's seed and i."""
    digest = hashlib.sha256(f"poolsim-islands/seed/{seed}/island/{island}".encode()).digest()
    return int.from_bytes(digest[:4], "big")


def _die_with_parent():
    # A worker that is killed takes its poolsim along rather than leaving it to run on unseen.
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    except (OSError, AttributeError):
        pass


def _ended_badly(program, returncode, output):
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


def write_json(path, value):
    """Written whole under a temporary name, then renamed into place."""
    path = Path(path)
    temporary = path.with_name(path.name + ".tmp")
    with open(temporary, "w", encoding="utf-8") as file:
        json.dump(value, file, indent=1, sort_keys=True)
        file.write("\n")
        file.flush()
        os.fsync(file.fileno())
    os.replace(temporary, path)


def bank_state(bank):
    """The last genotype file of each length directory of the bank. Banking names a new genotype
    one code past the last of its length, so this says which files the bank holds."""
    state = {}
    try:
        directories = [d for d in os.scandir(bank) if d.is_dir() and re.fullmatch(r"G\d{4}", d.name)]
    except FileNotFoundError:
        return state
    for directory in directories:
        names = [f.name for f in os.scandir(directory.path)
                 if re.fullmatch(re.escape(directory.name) + r"\.[A-Z]{3}", f.name)]
        if names:
            state[directory.name] = max(names)
    return dict(sorted(state.items()))


def restore_bank(bank, state):
    """Takes out of the bank what an attempt of this epoch that was cut short banked (a worker or
    the client killed), so that the epoch runs again on the bank it first ran on: a genotype the
    bank holds already is not banked, and that would change the run's count of banked genotypes."""
    for directory, last in (bank_state(bank)).items():
        kept = state.get(directory)
        for entry in os.scandir(bank / directory):
            if re.fullmatch(re.escape(directory) + r"\.[A-Z]{3}", entry.name) and (kept is None or entry.name > kept):
                os.unlink(entry.path)


def _census(workdir):
    with open(workdir / CENSUS, encoding="utf-8", newline="") as file:
        return [{"count": int(r["count"]), "length": int(r["length"]), "genotype": r["genotype"],
                 "slot": int(r["lowest_slot"]), "key": r["key"]} for r in csv.DictReader(file)]


def _genome_source(row, bank, epoch):
    """Where a migrant's genome is read from, relative to its island's directory: the island bank's
    file of the genotype when the bank names it, else the saved cell that the census found first."""
    name = row["genotype"]
    if len(name) == 7 and name[:4].isdigit() and name[4:].isalpha():
        return f"{bank}/G{name[:4]}/G{name[:4]}.{name[4:]}"
    return f"{epoch_name(epoch)}/{SAVE_BASE}@{row['slot']}"


def choose_migrants(task, census, bank):
    """For each neighbour in ascending order, the migrants it gets: `leading`, the most abundant
    genotypes in the census's order (round again from the first when there are fewer than
    migrants); `random`, the genotype of a live cell drawn at random, each cell as likely, drawn
    with the stream of (seed, island, epoch) in the neighbours' order."""
    out = {}
    population = sum(row["count"] for row in census)
    if not census or task["migrants"] == 0:
        return {str(n): [] for n in task["neighbours"]}
    stream = Stream("poolsim-islands/migrants", task["seed"], task["island"], task["epoch"])
    for neighbour in task["neighbours"]:
        chosen = []
        for k in range(task["migrants"]):
            if task["choose"] == "leading":
                row = census[k % len(census)]
            else:
                draw = stream.below(population)
                for row in census:
                    draw -= row["count"]
                    if draw < 0:
                        break
            chosen.append({"genotype": row["genotype"], "key": row["key"], "length": row["length"],
                           "source": _genome_source(row, bank, task["epoch"])})
        out[str(neighbour)] = chosen
    return out


def command_of(task, workdir, arrivals):
    command = [task["poolsim"], "--display=none", f"--cycles={task['endCycle']}", f"--clock={task['clock']}",
               "--quiet", f"--save={SAVE_BASE}", "--summary=summary.json", f"--census={CENSUS}", "--stats=stats.csv",
               f"--stats-every={task['statsEvery']}", f"--frozen-after={task['frozenAfter']}"]
    if task["abundance"]:
        command.append("--abundance=abundance.csv")
    if task["epoch"] == 0:
        command.append(f"--seed={task['islandSeed']}")
    else:
        command.append(f"--load={task['previous']}/{SAVE_BASE}")
    for name, value in task["settings"].items():
        command += ["--set", f"{name}={value}"]
    for arrival in arrivals:
        command.append(f"--inject={arrival['path']}")
    return command


def run_epoch(task, previous, *senders):
    """Carries out island task['island']'s epoch task['epoch'] and returns its record. previous:
    the island's record of the epoch before (None for the first); senders: the records of the
    neighbours that send to it, in ascending island order."""
    final = Path(task["dir"])
    record = finished(final)
    if record is not None:
        return record
    started = time.time()
    final.parent.mkdir(parents=True, exist_ok=True)
    attempt = uuid.uuid4().hex
    workdir = final.with_name(f".{final.name}{ATTEMPT_MARK}{attempt}")
    workdir.mkdir()
    inputs = []
    try:
        for source, name in task["ancestors"]:
            shutil.copy(source, workdir / name)
            inputs.append(name)
        shutil.copy(task["helix"], workdir / "helix.img")
        inputs.append("helix.img")
        # One bank for all the epochs of an island, beside them, as the epoch before left it.
        bank = task["bank"]
        (final.parent / bank).mkdir(exist_ok=True)
        restore_bank(final.parent / bank, previous["bankState"] if previous is not None else {})
        os.symlink(f"../{bank}", workdir / bank)

        arrivals = []
        archipelago = Path(task["archipelago"])
        for sender in senders:
            for migrant in sender["migrants"].get(str(task["island"]), []):
                source = archipelago / island_name(sender["island"])
                arrivals.append({"from": sender["island"], **migrant, "path": str(source / migrant["source"])})
        command = command_of(task, workdir, arrivals)
        poolsim_started = time.time()
        with open(workdir / "poolsim.log", "w", encoding="utf-8") as log:
            done = subprocess.run(command, cwd=workdir, stdout=log, stderr=subprocess.STDOUT, check=False,
                                  preexec_fn=_die_with_parent)
        poolsim_seconds = time.time() - poolsim_started
        output = (workdir / "poolsim.log").read_text(encoding="utf-8", errors="replace")
        if done.returncode != 0:
            raise RuntimeError(_ended_badly("poolsim", done.returncode, output))
        for name in ("summary.json", "stats.csv", CENSUS, *(SAVE_BASE + s for s in SAVE_FILES)):
            if not (workdir / name).is_file():
                raise RuntimeError(f"poolsim ended well but wrote no {name}")
        with open(workdir / "summary.json", encoding="utf-8") as file:
            summary = json.load(file)
        census = _census(workdir)
        copies = {}
        for row in census:
            copies[row["key"]] = copies.get(row["key"], 0) + row["count"]
        injected = summary.get("injections", [])
        for arrival, outcome in zip(arrivals, injected):
            arrival.update(name=outcome["name"], slot=outcome["slot"], copies=copies.get(arrival["key"], 0))
            del arrival["path"]
        last = task["epoch"] == task["epochs"] - 1
        record = {"island": task["island"], "epoch": task["epoch"], "bank": bank,
                  "startCycle": previous["endCycle"] if previous is not None else 0,
                  "endCycle": summary["cycleCount"], "population": summary.get("liveCells"),
                  "genotypes": summary.get("genotypes"), "arrivals": arrivals,
                  "bankState": bank_state(final.parent / bank),
                  "migrants": {} if last else choose_migrants(task, census, bank)}
        for name in inputs:
            (workdir / name).unlink()
        write_json(workdir / EPOCH_RECORD, record)
        write_json(workdir / ATTEMPT_RECORD, {"attempt": attempt, "host": socket.gethostname(),
                                              "workerPid": os.getpid(), "command": command, "started": started,
                                              "seconds": round(time.time() - started, 6),
                                              "poolsimSeconds": round(poolsim_seconds, 6)})
        try:
            os.rename(workdir, final)
        except OSError:
            # Another attempt got there first (Dask ran the task twice); that one counts.
            shutil.rmtree(workdir, ignore_errors=True)
            record = finished(final)
            if record is None:
                raise
        return record
    except BaseException:
        shutil.rmtree(workdir, ignore_errors=True)
        raise
