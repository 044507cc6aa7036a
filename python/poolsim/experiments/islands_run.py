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

A worker runs its epochs' poolsim runs in a poolsim --serve-runs of its own, started with its
first epoch and kept (RunServers, a worker plugin), rather than a program for each: an epoch of a
few thousand cycles otherwise spends as long again on the program's start and on reading the
island's whole gene bank afresh. Each served run is carried out exactly as the same command line
in the same directory would be, and the run's memory of the bank is kept under the island's bank
path, so that an island that comes back to the worker finds it read already.
"""

import csv
import ctypes
import hashlib
import json
import os
import shutil
import signal
import socket
import subprocess
import threading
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


class RunServer:
    """One poolsim --serve-runs (app/run_server.h): a request is COUNT DIRECTORY LOG MEMORY and the
    arguments, each ended by NUL; the answer a line, the exit code and the server's own message."""

    def __init__(self, program):
        self.program = program
        started = []
        ready = threading.Event()
        self._done = threading.Event()

        def keep():
            # A server dies with the thread that started it (PR_SET_PDEATHSIG), so it is started
            # from a thread of its own that lives until the server is closed or the worker ends.
            try:
                # A session of its own: Ctrl-C at the client's terminal reaches the client, which
                # stops the servers, and never a run, which would end early as Q and be kept.
                started.append(subprocess.Popen([program, "--serve-runs"], stdin=subprocess.PIPE,
                                                stdout=subprocess.PIPE, preexec_fn=_die_with_parent,
                                                start_new_session=True))
            except OSError as error:
                started.append(error)
            ready.set()
            self._done.wait()

        threading.Thread(target=keep, name="poolsim-run-server", daemon=True).start()
        ready.wait()
        if isinstance(started[0], OSError):
            raise RuntimeError(f"{program}: cannot start: {started[0]}")
        self.process = started[0]

    def run(self, directory, log, memory, arguments):
        """The run's exit code, once it has ended; RuntimeError when the server could not carry it
        out or ended under it (killed)."""
        fields = [str(len(arguments)), str(directory), log, memory, *arguments]
        try:
            self.process.stdin.write(b"".join(os.fsencode(field) + b"\0" for field in fields))
            self.process.stdin.flush()
            answer = self.process.stdout.readline().decode("utf-8", "replace")
        except OSError:
            answer = ""
        if not answer.endswith("\n"):
            self.close()
            log_text = ""
            try:
                log_text = (Path(directory) / log).read_text(encoding="utf-8", errors="replace")
            except OSError:
                pass
            raise RuntimeError(_ended_badly("poolsim", self.process.returncode, log_text))
        code, _, message = answer.rstrip("\n").partition(" ")
        if message:
            raise RuntimeError(f"poolsim --serve-runs: {message}")
        return int(code)

    def alive(self):
        return self.process.poll() is None

    def close(self):
        if self.process.stdin and not self.process.stdin.closed:
            try:
                self.process.stdin.close()
            except OSError:
                pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self._done.set()


class RunServers:
    """The run servers of one worker, a Dask worker plugin: a server for each task running at once,
    kept between tasks, closed with the worker. A server ends after a run that failed, and the next
    task starts another."""

    name = "poolsim-islands-run-servers"

    def setup(self, worker=None):
        # Made on the worker: the plugin goes there pickled, and a lock does not pickle.
        self._lock = threading.Lock()
        self._idle = []
        self._busy = set()

    def teardown(self, worker=None):
        with self._lock:
            idle, self._idle = self._idle, []
        for server in idle:
            server.close()

    def kill(self):
        """Ends every server at once, those in the middle of a run too (the experiment was
        stopped): a task's thread cannot be stopped, but its server can, and then the task ends."""
        with self._lock:
            servers = [*self._idle, *self._busy]
        for server in servers:
            try:
                server.process.kill()
            except OSError:
                pass
        return len(servers)

    def run(self, program, directory, log, memory, arguments):
        with self._lock:
            dead = [s for s in self._idle if not s.alive()]
            self._idle = [s for s in self._idle if s.alive()]
            server = next((s for s in self._idle if s.program == program), None)
            if server is not None:
                self._idle.remove(server)
        for gone in dead:
            gone.close()
        if server is None:
            server = RunServer(program)
        with self._lock:
            self._busy.add(server)
        try:
            code = server.run(directory, log, memory, arguments)
        except BaseException:
            if server.alive():
                server.close()
            raise
        finally:
            with self._lock:
                self._busy.discard(server)
        if server.alive():
            with self._lock:
                self._idle.append(server)
        else:
            server.close()
        return code


def stop_servers():
    """Ends this worker's run servers and the runs in them; how many there were."""
    servers = run_servers()
    return servers.kill() if servers is not None else 0


def run_servers():
    """This worker's RunServers, or, outside a worker that has them, servers for one task alone."""
    try:
        from distributed import get_worker
        return get_worker().plugins[RunServers.name]
    except (ImportError, ValueError, KeyError, AttributeError):
        return None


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


def write_json(path, value, in_attempt=False):
    """Written whole under a temporary name, on the disk (fsync), then renamed into place. In an
    attempt's directory, which nothing reads before its rename and the client syncs with the rest
    of the epoch (islands_durable), it is written where it goes and not waited for."""
    path = Path(path)
    temporary = path if in_attempt else path.with_name(path.name + ".tmp")
    with open(temporary, "w", encoding="utf-8") as file:
        json.dump(value, file, indent=1, sort_keys=True)
        file.write("\n")
        if not in_attempt:
            file.flush()
            os.fsync(file.fileno())
    if not in_attempt:
        os.replace(temporary, path)


def _genotype_files(directory):
    """The names of a length directory G0016 that banking counts, G0016.AAA to G0016.ZZZ (the
    scan runs over the whole bank every epoch: no pattern is compiled per name)."""
    prefix = os.path.basename(directory) + "."
    return [name for name in os.listdir(directory)
            if len(name) == len(prefix) + 3 and name.startswith(prefix) and name[-3:].isalpha()
            and name[-3:].isupper() and name[-3:].isascii()]


def _length_directories(bank):
    try:
        names = os.listdir(bank)
    except FileNotFoundError:
        return []
    return sorted(name for name in names if len(name) == 5 and name[0] == "G" and name[1:].isdigit()
                  and name[1:].isascii() and os.path.isdir(os.path.join(bank, name)))


def bank_state(bank):
    """The last genotype file of each length directory of the bank. Banking names a new genotype
    one code past the last of its length, so this says which files the bank holds."""
    state = {}
    for directory in _length_directories(bank):
        names = _genotype_files(os.path.join(bank, directory))
        if names:
            state[directory] = max(names)
    return state


def restore_bank(bank, state):
    """Takes out of the bank what an attempt of this epoch that was cut short banked (a worker or
    the client killed), so that the epoch runs again on the bank it first ran on: a genotype the
    bank holds already is not banked, and that would change the run's count of banked genotypes."""
    for directory in _length_directories(bank):
        kept = state.get(directory)
        for name in _genotype_files(os.path.join(bank, directory)):
            if kept is None or name > kept:
                os.unlink(os.path.join(bank, directory, name))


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
               "--quiet", "--no-sync", f"--save={SAVE_BASE}", "--summary=summary.json", f"--census={CENSUS}", "--stats=stats.csv",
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
    home = final.parent
    home.mkdir(parents=True, exist_ok=True)
    # One bank for all the epochs of an island, beside them, as the epoch before left it.
    bank = task["bank"]
    before = previous["bankState"] if previous is not None else {}
    # An attempt of this epoch that was cut short (its worker or the client killed) left its
    # directory, and what it banked: the bank goes back to the state the epoch first ran on, since
    # a genotype the bank holds already is not banked again, and that would change the run.
    mark = f".{final.name}{ATTEMPT_MARK}"
    cut_short = [home / name for name in os.listdir(home) if name.startswith(mark)]
    if cut_short:
        restore_bank(home / bank, before)
        for directory in cut_short:
            shutil.rmtree(directory, ignore_errors=True)
    attempt = uuid.uuid4().hex
    workdir = home / f"{mark}{attempt}"
    workdir.mkdir()
    inputs = []
    try:
        # Read where they are, through links: a copy an epoch would cost a file's writing each.
        for source, name in task["ancestors"]:
            os.symlink(os.path.abspath(source), workdir / name)
            inputs.append(name)
        os.symlink(os.path.abspath(task["helix"]), workdir / "helix.img")
        inputs.append("helix.img")
        (home / bank).mkdir(exist_ok=True)
        os.symlink(f"../{bank}", workdir / bank)

        arrivals = []
        archipelago = Path(task["archipelago"])
        for sender in senders:
            for migrant in sender["migrants"].get(str(task["island"]), []):
                source = archipelago / island_name(sender["island"])
                arrivals.append({"from": sender["island"], **migrant, "path": str(source / migrant["source"])})
        command = command_of(task, workdir, arrivals)
        poolsim_started = time.time()
        servers = run_servers()
        alone = servers is None
        if alone:
            servers = RunServers()
            servers.setup()
        try:
            # The memory of the bank is the island's: any worker's server that ran the island before
            # has it, whichever attempt directory the bank is reached through.
            returncode = servers.run(command[0], workdir, "poolsim.log", str(final.parent / bank), command[1:])
        finally:
            if alone:
                servers.teardown()
        poolsim_seconds = time.time() - poolsim_started
        if returncode != 0:
            output = (workdir / "poolsim.log").read_text(encoding="utf-8", errors="replace")
            raise RuntimeError(_ended_badly("poolsim", returncode, output))
        for name in ("summary.json", "stats.csv", CENSUS, *(SAVE_BASE + s for s in SAVE_FILES)):
            if not (workdir / name).is_file():
                raise RuntimeError(f"poolsim ended well but wrote no {name}")
        with open(workdir / "summary.json", encoding="utf-8") as file:
            summary = json.load(file)
        if summary["cycleCount"] < task["endCycle"] and summary.get("liveCells"):
            # Only a pool that died out ends before its cycles; this run was stopped (a signal).
            raise RuntimeError(f"poolsim ended the run at cycle {summary['cycleCount']}, before the epoch's "
                               f"last, {task['endCycle']}, with cells alive")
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
        write_json(workdir / EPOCH_RECORD, record, in_attempt=True)
        write_json(workdir / ATTEMPT_RECORD, {"attempt": attempt, "host": socket.gethostname(),
                                              "workerPid": os.getpid(), "command": command, "started": started,
                                              "seconds": round(time.time() - started, 6),
                                              "poolsimSeconds": round(poolsim_seconds, 6)},
                   in_attempt=True)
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
        # What this attempt banked goes, then its directory; should the bank not go back, the
        # directory stays for the next attempt to find.
        restore_bank(home / bank, before)
        shutil.rmtree(workdir, ignore_errors=True)
        raise
