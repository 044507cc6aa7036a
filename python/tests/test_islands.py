"""poolsim-islands: the same files on one worker, on three and on a cluster; a lost worker or a
killed client costing nothing but time; migrants that carry a parasite to islands that never had
one, and the combined tree that says where it came from; experiment files refused before any run."""

import csv
import json
import os
import shutil
import signal
import subprocess
from pathlib import Path

import pytest

from conftest import PATIENCE_SECONDS, run_tool, tool_command, tool_environment, wait_until, write_experiment

# Island 0 holds the host and its parasite, the seven others the host alone; the two leading
# genotypes of every island go to both its neighbours after each epoch.
ARCHIPELAGO = """
ancestors = "DATA"
seeds = [5]
[islands]
count = 8
topology = "ring"
epoch = 400
epochs = 5
migrants = 2
choose = "leading"
[islands.ancestors]
"1-7" = ["DATA/Cell.1"]
[record]
statsEvery = 100
"""
EPOCH_CYCLES, EPOCHS, COUNT = 400, 5, 8
# What the same inputs need not give byte for byte: the run's duration and which worker ran it.
VARYING = {"summary.json", "poolsim.log", "attempt.json"}


def archipelago_files(out):
    where = out / "default" / "5"
    return {p.relative_to(where): p.read_bytes() for p in sorted(where.rglob("*"))
            if p.is_file() and p.name not in VARYING}


def assert_same_files(out, reference):
    files = archipelago_files(out)
    expected = archipelago_files(reference)
    assert sorted(files) == sorted(expected)
    differing = [str(name) for name in expected if files[name] != expected[name]]
    assert not differing, f"differ from one worker's: {differing[:5]}"
    assert not list(out.rglob(".epoch-*.attempt-*")), "an unfinished attempt was left behind"


def islands(*arguments, poolsim, poollab):
    return run_tool("islands", *arguments, "--poolsim", poolsim, "--poollab", poollab, "--no-plots")


# A poolsim whose --serve-runs passes every run on to the real poolsim's server and answers with
# its answer, noting each run in LOG (its worker's pid and its directory), holding the answer to a
# run of HELD (a --cycles argument) until the file GATE exists, and failing a run of FAIL (a part
# of its directory and an argument) as a full disk would. Anything else is the real poolsim.
RELAY = """#!/usr/bin/python3
import ctypes, os, signal, subprocess, sys, time
REAL, LOG, GATE, HELD, FAIL = {real!r}, {log!r}, {gate!r}, {held!r}, {fail!r}
if sys.argv[1:] != ["--serve-runs"]:
    os.execv(REAL, [REAL, *sys.argv[1:]])
die_with_parent = lambda: ctypes.CDLL(None).prctl(1, signal.SIGKILL)
die_with_parent()
real = subprocess.Popen([REAL, "--serve-runs"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                        preexec_fn=die_with_parent)
def field():
    text = bytearray()
    while (c := sys.stdin.buffer.read(1)) not in (b"", b"\\0"):
        text += c
    return bytes(text) if c else None
while (count := field()) is not None:
    fields = [field() for _ in range(3 + int(count))]
    directory, log, arguments = fields[0].decode(), fields[1].decode(), [f.decode() for f in fields[3:]]
    if LOG:
        with open(LOG, "a") as noted:
            noted.write(f"{{os.getppid()}} {{directory}}\\n")
    if FAIL and FAIL[0] in directory and FAIL[1] in arguments:
        with open(os.path.join(directory, log), "w") as out:
            out.write("disk full\\n")
        sys.stdout.buffer.write(b"3\\n")
        sys.stdout.buffer.flush()
        break
    real.stdin.write(b"".join(f + b"\\0" for f in [count, *fields]))
    real.stdin.flush()
    answer = real.stdout.readline()
    if HELD and HELD in arguments:
        while not os.path.exists(GATE):
            time.sleep(0.02)
    sys.stdout.buffer.write(answer)
    sys.stdout.buffer.flush()
    if answer != b"0\\n":
        break
"""


def relay_poolsim(script, real, log="", gate="", held="", fail=()):
    script.write_text(RELAY.format(real=str(real), log=str(log), gate=str(gate), held=held, fail=tuple(fail)),
                      encoding="utf-8")
    script.chmod(0o755)
    return script


def gated_poolsim(directory, real, gated_cycles):
    """A poolsim that notes each epoch it starts (its worker's pid and its directory) in
    started.log and, for the epoch that ends at gated_cycles, holds its answer until the file
    "gate" exists once it has run: that attempt, stopped there, has banked what it banks."""
    log, gate = directory / "started.log", directory / "gate"
    script = relay_poolsim(directory / "gated-poolsim", real, log, gate, f"--cycles={gated_cycles}")
    return script, log, gate


def started_epochs(log):
    """(worker pid, island, epoch) of every epoch the gated poolsim started, in order."""
    if not log.exists():
        return []
    started = []
    for line in log.read_text(encoding="utf-8").splitlines():
        pid, directory = line.split(" ", 1)
        attempt = Path(directory)
        started.append((int(pid), attempt.parent.name, attempt.name.lstrip(".").split(".attempt-")[0]))
    return started


@pytest.fixture(scope="module")
def reference(tmp_path_factory, poolsim, poollab):
    """The experiment on one local worker: the files every other way of running it must give."""
    home = tmp_path_factory.mktemp("islands-reference")
    experiment = write_experiment(home / "islands.toml", ARCHIPELAGO)
    done = islands(experiment, "--out", home / "out", "--workers", 1, poolsim=poolsim, poollab=poollab)
    assert done.returncode == 0, done.stderr
    assert "40 done, 0 running, 0 left" in done.stderr
    return home / "out"


def test_three_workers_write_the_files_of_one(tmp_path, reference, poolsim, poollab):
    experiment = write_experiment(tmp_path / "islands.toml", ARCHIPELAGO)
    done = islands(experiment, "--out", tmp_path / "out", "--workers", 3, poolsim=poolsim, poollab=poollab)
    assert done.returncode == 0, done.stderr
    assert_same_files(tmp_path / "out", reference)


def test_a_cluster_of_two_workers_writes_the_files_of_one(tmp_path, cluster, reference, poolsim, poollab):
    address, _, _ = cluster
    experiment = write_experiment(tmp_path / "islands.toml", ARCHIPELAGO)
    done = islands(experiment, "--out", tmp_path / "out", "--scheduler", address, poolsim=poolsim, poollab=poollab)
    assert done.returncode == 0, done.stderr
    assert_same_files(tmp_path / "out", reference)


def test_the_parasite_migrates_and_the_tree_links_it_to_its_source(reference, poollab):
    where = reference / "default" / "5"
    with open(where / "phylogeny.csv", newline="", encoding="utf-8") as file:
        nodes = list(csv.DictReader(file))
    by_id = {node["id"]: node for node in nodes}
    source = next(n for n in nodes if n["name"] == "0:0020AAA")
    with open(where / "migrations.csv", newline="", encoding="utf-8") as file:
        moves = list(csv.DictReader(file))
    assert any(m["from"] == "0" and m["genotype"] == "0020AAA" and m["slot"] != "0" for m in moves)

    def genome(path):
        done = subprocess.run([poollab, "show", str(path), "--genome"], capture_output=True, text=True, check=True)
        return done.stdout

    parasite = genome(where / "island-000" / "BANK" / "G0020" / "G0020.AAA")
    # Only island 0 started with the parasite: a 20-word genotype banked on another island with its
    # genome came by migration, and its parent in the combined tree is a 20-word genotype of the
    # island it came from, island 0 for the first ones.
    arrived = [n for n in nodes if n["island"] != "0" and n["length"] == "20" and n["migrant"] == "1"]
    assert arrived, "the parasite reached no other island's bank"
    for node in arrived:
        file = where / f"island-{int(node['island']):03d}" / "BANK" / "G0020" / f"G0020.{node['genotype'][4:]}"
        assert genome(file) == parasite
        parent = by_id[node["ancestor_list"].strip("[]")]
        assert parent["length"] == "20" and parent["island"] != node["island"]
        assert node["parent_name"] == parent["name"]
    assert any(by_id[n["ancestor_list"].strip("[]")] is source for n in arrived)
    # Every island's own genotypes keep their own parents.
    assert all(by_id[n["ancestor_list"].strip("[]")]["island"] == n["island"]
               for n in nodes if n["migrant"] == "0" and n["ancestor_list"] != "[none]")


def test_a_killed_worker_costs_only_the_island_epoch_it_held(tmp_path, cluster, reference, poolsim, poollab,
                                                             processes):
    _, scheduler_file, workers = cluster
    script, log, gate = gated_poolsim(tmp_path, poolsim, 3 * EPOCH_CYCLES)
    experiment = write_experiment(tmp_path / "islands.toml", ARCHIPELAGO)
    out = tmp_path / "out"
    with open(tmp_path / "islands.log", "w", encoding="utf-8") as client_log:
        client = processes.start(tool_command("islands", experiment, "--out", out, "--scheduler-file",
                                              scheduler_file, "--poolsim", script, "--poollab", poollab,
                                              "--no-plots"), client_log, env=tool_environment())
        # Both workers are inside an epoch 2 (cycles 800 to 1200), held at the gate.
        wait_until(lambda: len({pid for pid, _, epoch in started_epochs(log) if epoch == "epoch-0002"}) == 2,
                   "an epoch 2 on each worker")
        victim_pid, *victim_epoch = next(e for e in started_epochs(log) if e[2] == "epoch-0002")
        victim = next(w for w in workers if w.pid == victim_pid)
        victim.send_signal(signal.SIGKILL)
        victim.wait()
        gate.touch()
        assert client.wait(timeout=PATIENCE_SECONDS) == 0, (tmp_path / "islands.log").read_text()
    assert_same_files(out, reference)
    starts = [(island, epoch) for _, island, epoch in started_epochs(log)]
    assert starts.count(tuple(victim_epoch)) == 2, "the lost island-epoch was not run again"
    assert len(starts) == COUNT * EPOCHS + 1


@pytest.mark.parametrize("stop", [signal.SIGINT, signal.SIGKILL])
def test_a_client_stopped_and_started_again_goes_on_at_the_first_unfinished_epoch(tmp_path, reference, poolsim,
                                                                                   poollab, processes, stop):
    script, log, gate = gated_poolsim(tmp_path, poolsim, 4 * EPOCH_CYCLES)
    experiment = write_experiment(tmp_path / "islands.toml", ARCHIPELAGO)
    out = tmp_path / "out"
    arguments = (experiment, "--out", out, "--workers", 2, "--poollab", poollab, "--no-plots")
    with open(tmp_path / "first.log", "w", encoding="utf-8") as first_log:
        first = processes.start(tool_command("islands", *arguments, "--poolsim", script), first_log,
                                env=tool_environment())
        # Two epochs 3 held at the gate hold both workers; the epochs they do not wait for finish.
        wait_until(lambda: sum(1 for _, _, e in started_epochs(log) if e == "epoch-0003") == 2,
                   "an epoch 3 held on each worker")
        # A second client on the same directory refuses to start while the first runs.
        second = run_tool("islands", *arguments, "--poolsim", poolsim)
        assert second.returncode == 2
        assert "another poolsim-islands is running into it" in second.stderr
        if stop == signal.SIGKILL:
            # The client and its local cluster, as a crash would take them; the held poolsims die
            # with their workers.
            os.killpg(first.pid, signal.SIGKILL)
            first.wait()
        else:
            first.send_signal(signal.SIGINT)
            assert first.wait(timeout=PATIENCE_SECONDS) == 130
    where = out / "default" / "5"
    finished = {p.parent: p.read_bytes() for p in where.glob("island-*/epoch-*/epoch.json")}
    unfinished = {(f"island-{i:03d}", f"epoch-{e:04d}") for i in range(COUNT) for e in range(EPOCHS)} - \
        {(p.parent.name, p.name) for p in finished}
    assert ("island-000", "epoch-0000") not in unfinished and ("island-000", "epoch-0004") in unfinished
    starts_before = len(started_epochs(log))
    gate.touch()
    again = run_tool("islands", *arguments, "--poolsim", script)
    assert again.returncode == 0, again.stderr
    first_unfinished = min(int(e.split("-")[1]) for _, e in unfinished)
    assert f"going on at epoch {first_unfinished}" in again.stderr
    assert {p: (p / "epoch.json").read_bytes() for p in finished} == finished
    assert sorted((i, e) for _, i, e in started_epochs(log)[starts_before:]) == sorted(unfinished)
    assert_same_files(out, reference)


def test_a_failed_epoch_is_named_and_a_new_start_runs_it_and_what_follows(tmp_path, reference, poolsim, poollab):
    # A poolsim that fails in island 2's epoch 1 only, as a full disk would.
    script = relay_poolsim(tmp_path / "failing-poolsim", poolsim,
                           fail=("island-002/.epoch-0001.", f"--cycles={2 * EPOCH_CYCLES}"))
    experiment = write_experiment(tmp_path / "islands.toml", ARCHIPELAGO)
    out = tmp_path / "out"
    failed = islands(experiment, "--out", out, "--workers", 2, poolsim=script, poollab=poollab)
    assert failed.returncode == 1
    lines = [line for line in failed.stderr.splitlines() if not line.startswith("[")]
    assert lines[0] == "poolsim-islands: default/5 island 2 epoch 1: poolsim exited with code 3: disk full", lines
    assert not (out / "default" / "5" / "migrations.csv").exists()
    assert (out / "default" / "5" / "island-000" / "epoch-0001" / "epoch.json").exists()
    again = islands(experiment, "--out", out, "--workers", 2, poolsim=poolsim, poollab=poollab)
    assert again.returncode == 0, again.stderr
    assert_same_files(out, reference)


def test_after_a_crash_of_the_machine_the_epochs_past_the_last_sync_run_again(tmp_path, reference, poolsim,
                                                                            poollab):
    out = tmp_path / "out"
    shutil.copytree(reference, out, symlinks=True)
    note = json.loads((out / "durable.json").read_text(encoding="utf-8"))
    assert note["islands"] == {f"default/5/{i}": EPOCHS - 1 for i in range(COUNT)}, "the last sync made all durable"
    # The machine went down after a sync that found epoch 1 done (island 3's epoch 0 only), and
    # lost a save written after it.
    note["bootId"] = "a boot before the crash"
    note["islands"] = {**{key: 1 for key in note["islands"]}, "default/5/3": 0}
    (out / "durable.json").write_text(json.dumps(note), encoding="utf-8")
    (out / "default" / "5" / "island-003" / "epoch-0001" / "run.sv1").write_bytes(b"")
    experiment = write_experiment(tmp_path / "islands.toml", ARCHIPELAGO)
    again = islands(experiment, "--out", out, "--workers", 2, poolsim=poolsim, poollab=poollab)
    assert again.returncode == 0, again.stderr
    taken = (COUNT - 1) * (EPOCHS - 2) + (EPOCHS - 1)
    assert f"{taken} island-epochs past what had surely reached the disk run again" in again.stderr
    assert_same_files(out, reference)


BAD = [
    ('seeds = [1]\n[islands]\ncount = 4\nepoch = 100\nepochs = 2\n', "ancestors must name a directory"),
    ("cycles = 5\n" + ARCHIPELAGO, "islands take no cycles"),
    (ARCHIPELAGO.replace("count = 8", "count = 0"), "islands.count must be a whole number from 1 to 4096"),
    (ARCHIPELAGO.replace('"ring"', '"star"'), "islands.topology must be one of ring, grid, full"),
    (ARCHIPELAGO.replace('"ring"', '"grid"'), 'islands.topology = "grid" needs islands.width'),
    (ARCHIPELAGO.replace('"ring"', '"grid"\nwidth = 3'), "does not fill rows of islands.width = 3"),
    (ARCHIPELAGO.replace('"leading"', '"best"'), 'islands.choose must be "random" or "leading"'),
    (ARCHIPELAGO.replace('"1-7"', '"1-8"'), '"1-8" is not among the islands 0..7'),
    (ARCHIPELAGO.replace('"DATA/Cell.1"', '"DATA/Cell.9"'), "Cell.9 is not a file"),
    (ARCHIPELAGO.replace("epochs = 5", "epochs = 5\nspeed = 2"), 'islands: unknown key "speed"'),
    (ARCHIPELAGO.replace("statsEvery = 100", "test = 5"), 'record: unknown key "test" for islands'),
    (ARCHIPELAGO + "[set]\nnoSuchSetting = 1\n", 'no setting is called "noSuchSetting"'),
    (ARCHIPELAGO + "[set]\nrayRate = 70000\n", "rayRate takes a whole number from 0 to 65535"),
    (ARCHIPELAGO.replace("[5]", '"x"'), "seeds must be a list of whole numbers"),
    ("[islands\n", "not a TOML file"),
]


@pytest.mark.parametrize("text,message", BAD, ids=[message for _, message in BAD])
def test_a_bad_experiment_file_gets_one_line_and_exit_2_before_any_run(tmp_path, poolsim, poollab, text, message):
    experiment = write_experiment(tmp_path / "islands.toml", text)
    done = islands(experiment, "--out", tmp_path / "out", "--workers", 1, poolsim=poolsim, poollab=poollab)
    assert done.returncode == 2
    lines = done.stderr.strip().splitlines()
    assert len(lines) == 1 and message in lines[0] and lines[0].startswith("poolsim-islands: ")
    assert str(experiment) in lines[0]
    assert not (tmp_path / "out").exists()


def test_an_output_directory_of_another_experiment_is_refused(tmp_path, reference, poolsim, poollab):
    experiment = write_experiment(tmp_path / "islands.toml", ARCHIPELAGO.replace("migrants = 2", "migrants = 1"))
    done = islands(experiment, "--out", reference, "--workers", 1, poolsim=poolsim, poollab=poollab)
    assert done.returncode == 2
    assert "holds another experiment" in done.stderr


def test_poolsim_plot_draws_an_islands_experiment(tmp_path, reference):
    done = run_tool("plot", reference, "-o", tmp_path / "figures")
    assert done.returncode == 0, done.stderr
    names = sorted(Path(line).name for line in done.stdout.splitlines())
    assert names == ["dominant_length_5.png", "family_tree_5.png", "migrations_5.png"]
    assert all((tmp_path / "figures" / name).stat().st_size > 10000 for name in names)


def test_the_neighbours_of_each_topology():
    from poolsim.experiments.islands import Islands

    def neighbours(count, topology, width=None):
        return [Islands(count, topology, width, 1, 1, 1, "random", {}).neighbours(i) for i in range(count)]

    assert neighbours(1, "ring") == [[]]
    assert neighbours(2, "ring") == [[1], [0]]
    assert neighbours(5, "ring")[0] == [1, 4]
    assert neighbours(4, "full") == [[1, 2, 3], [0, 2, 3], [0, 1, 3], [0, 1, 2]]
    # 0 1 2
    # 3 4 5
    assert neighbours(6, "grid", 3) == [[1, 3], [0, 2, 4], [1, 5], [0, 4], [1, 3, 5], [2, 4]]
