"""What the tests of the experiment tools share: the programs under test, a real Dask cluster on
127.0.0.1, and a poolsim that waits behind a gate so a test can act while runs are under way."""

import json
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

PYTHON = "/usr/bin/python3"
REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "python"))

from poolsim.programs import find_program  # noqa: E402

# A safety net only: every wait below ends as soon as what it waits for is there.
PATIENCE_SECONDS = 120


def wait_until(condition, what):
    deadline = time.monotonic() + PATIENCE_SECONDS
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"gave up waiting for {what}")
        time.sleep(0.02)


@pytest.fixture(scope="session")
def poolsim():
    return find_program("poolsim")


@pytest.fixture(scope="session")
def poollab():
    return find_program("poollab")


TOOL_MODULES = {"sweep": "poolsim.experiments.sweep", "plot": "poolsim.plot", "report": "poolsim.experiments.report",
                "islands": "poolsim.experiments.islands"}


def tool_command(tool, *arguments):
    return [PYTHON, "-m", TOOL_MODULES[tool], *map(str, arguments)]


def tool_environment():
    environment = dict(os.environ, PYTHONPATH=str(REPO / "python"), PYTHONDONTWRITEBYTECODE="1")
    return environment


def run_tool(tool, *arguments, cwd=None):
    return subprocess.run(tool_command(tool, *arguments), cwd=cwd, env=tool_environment(), capture_output=True,
                          text=True, check=False)


class Processes:
    """Processes a test starts, each in its own session, all ended when the test ends."""

    def __init__(self):
        self.started = []

    def start(self, command, log, **options):
        process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, start_new_session=True, **options)
        self.started.append(process)
        return process

    def end_all(self):
        for process in self.started:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
        for process in self.started:
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()


@pytest.fixture
def processes():
    started = Processes()
    yield started
    started.end_all()


@pytest.fixture
def cluster(tmp_path, processes):
    """A dask-scheduler and two dask-worker processes (one thread each, no nanny, so that killing
    one kills that worker) on free ports of 127.0.0.1. The workers run from another directory and
    without this package on their path: the sweep must bring what they need."""
    home = tmp_path / "cluster"
    home.mkdir()
    scheduler_file = home / "scheduler.json"
    log = open(home / "cluster.log", "w", encoding="utf-8")
    environment = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    processes.start([PYTHON, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0",
                     "--no-dashboard", "--scheduler-file", str(scheduler_file)], log, cwd=home, env=environment)

    def address():
        try:
            return json.loads(scheduler_file.read_text(encoding="utf-8"))["address"]
        except (OSError, ValueError, KeyError):
            return None

    address = wait_until(address, "the scheduler's address")
    workers = [processes.start([PYTHON, "-m", "distributed.cli.dask_worker", address, "--nthreads", "1",
                                "--no-nanny", "--no-dashboard", "--host", "127.0.0.1", "--name", f"worker{n}"],
                               log, cwd=home, env=environment) for n in (1, 2)]
    from distributed import Client
    with Client(address, timeout="60s") as client:
        client.wait_for_workers(2, timeout=PATIENCE_SECONDS)
    yield address, scheduler_file, workers
    log.close()


def write_experiment(path, text):
    path.write_text(text.replace("DATA", str(REPO / "data")), encoding="utf-8")
    return path


def gated_poolsim(directory, real, gated_when=()):
    """A poolsim that notes each run it starts (its worker's pid and its directory) in started.log
    and, when all the arguments gated_when are among its own (always when there are none), waits
    until the file "gate" exists before it runs."""
    script = directory / "gated-poolsim"
    log, gate = directory / "started.log", directory / "gate"
    script.write_text(f"""#!/bin/sh
case " $* " in *" --seed="*) ;; *) exec "{real}" "$@";; esac
echo "$PPID $PWD" >> "{log}"
missing={len(gated_when)}
for argument; do for wanted in {" ".join(gated_when)}; do [ "$argument" = "$wanted" ] && missing=$((missing - 1)); done; done
if [ $missing = 0 ]; then while [ ! -e "{gate}" ]; do sleep 0.02; done; fi
exec "{real}" "$@"
""", encoding="utf-8")
    script.chmod(0o755)
    return script, log, gate


def started_runs(log):
    """(worker pid, point, seed) of every run the gated poolsim started, in order."""
    if not log.exists():
        return []
    runs = []
    for line in log.read_text(encoding="utf-8").splitlines():
        pid, directory = line.split(" ", 1)
        attempt = Path(directory)
        runs.append((int(pid), attempt.parent.name, int(attempt.name.lstrip(".").split(".attempt-")[0])))
    return runs
