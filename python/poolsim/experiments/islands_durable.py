"""What of an islands experiment is on the disk for certain.

The epochs are written without waiting for the disk (poolsim --no-sync, epoch.json unsynced), which
makes an epoch of a few thousand cycles markedly cheaper where many workers write at once. A worker
or a client killed loses nothing by it: what a process wrote is in the system's cache whatever
becomes of the process. A crash of the machine (power, kernel) may lose the last seconds' writes,
in any order. So while the experiment runs the client makes the epochs finished so far durable
every few seconds (a sync), and then notes in OUT/durable.json how far each island is durable,
with the machine's boot id. A start that finds another boot id than the note's (the machine went
down since) takes the epochs past the note back: their directories go, and each island's bank
goes back to its state at its last durable epoch, so that they run again, to the same files. The
same boot id: nothing was lost, and every epoch on the disk counts.
"""

import json
import os
import shutil
import threading
import time
from pathlib import Path

from poolsim.experiments import islands_run

NOTE = "durable.json"
SYNC_SECONDS = 5.0


def boot_id():
    """This boot of the machine, or None where the system does not say."""
    try:
        with open("/proc/sys/kernel/random/boot_id", encoding="ascii") as file:
            return file.read().strip()
    except OSError:
        return None


def durable_epochs(done, islands):
    """Per (point, seed, island), the last epoch such that it, the island's epochs before it and
    every epoch they took migrants from are done (-1: none): what a sync now makes durable whole."""
    last = {}
    for point, seed, island, epoch in done:
        last.setdefault((point, seed, island), set()).add(epoch)
    reach = {}
    for key in last:
        epoch = -1
        while epoch + 1 in last.get(key, ()):
            epoch += 1
        reach[key] = epoch
    # Epoch e of an island took from its neighbours' epochs e - 1.
    changed = True
    while changed:
        changed = False
        for (point, seed, island), epoch in reach.items():
            bound = min((reach.get((point, seed, n), -1) + 1 for n in islands.neighbours(island)), default=epoch)
            if bound < epoch:
                reach[(point, seed, island)] = bound
                changed = True
    return reach


def _key(point, seed, island):
    return f"{point}/{seed}/{island}"


def write_note(out, reach):
    islands_run.write_json(Path(out) / NOTE, {"bootId": boot_id(),
                                               "islands": {_key(*k): e for k, e in sorted(reach.items())}})


def read_note(out):
    try:
        with open(Path(out) / NOTE, encoding="utf-8") as file:
            return json.load(file)
    except (OSError, ValueError):
        return None


def take_back_after_crash(out, tasks):
    """When the machine went down since the note was written: every epoch past an island's durable
    one goes, with what its attempts left, and the island's bank goes back to the state of its
    durable epoch. How many epochs went."""
    note = read_note(out)
    if note is None or note.get("bootId") == boot_id():
        return 0
    durable = note.get("islands", {})
    taken, banks = 0, {}
    for task in tasks:
        key = _key(task["point"], task["seed"], task["island"])
        last = durable.get(key, -1)
        if task["epoch"] <= last:
            continue
        final = Path(task["dir"])
        home = final.parent
        if home.is_dir():
            for name in os.listdir(home):
                if name == final.name or name.startswith(f".{final.name}{islands_run.ATTEMPT_MARK}"):
                    shutil.rmtree(home / name, ignore_errors=True)
                    taken += name == final.name
        banks[key] = (home / task["bank"], home / islands_run.epoch_name(last) if last >= 0 else None)
    for bank, kept in banks.values():
        record = islands_run.finished(kept) if kept is not None else None
        islands_run.restore_bank(bank, record["bankState"] if record is not None else {})
    os.sync()
    islands_run.write_json(Path(out) / NOTE, {**note, "bootId": boot_id()})
    return taken


class Syncs:
    """The client's syncs while the experiment runs: at most one at a time, in a thread of its own
    (a sync may take a while on a busy machine), each followed by the note of what it made durable."""

    def __init__(self, out, islands):
        self.out, self.islands = out, islands
        self.thread = None
        self.last = time.monotonic()

    def maybe(self, done):
        """A sync of the epochs done, if the last began SYNC_SECONDS ago and has ended."""
        if time.monotonic() - self.last < SYNC_SECONDS or (self.thread and self.thread.is_alive()):
            return
        self.last = time.monotonic()
        reach = durable_epochs(list(done), self.islands)
        self.thread = threading.Thread(target=self._sync, args=(reach,), name="poolsim-islands-sync", daemon=True)
        self.thread.start()

    def finish(self, done):
        """The last sync, of everything done; waited for."""
        if self.thread:
            self.thread.join()
        self._sync(durable_epochs(list(done), self.islands))

    def _sync(self, reach):
        os.sync()
        write_note(self.out, reach)
