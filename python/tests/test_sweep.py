"""poolsim-sweep on real clusters: the same files wherever a run goes, a lost worker costing only
its run, a stopped sweep taking up where it stopped."""

import collections
import csv
import io
import json
import shutil
import signal
import subprocess
from pathlib import Path

import pytest

from conftest import (PATIENCE_SECONDS, gated_poolsim, run_tool, started_runs, tool_command, tool_environment,
                      wait_until, write_experiment)

# Two points times three seeds, short enough for a test, long enough to bank and to mutate.
SWEEP = """
ancestors = "DATA"
cycles = 3000
seeds = "1-3"
[grid]
errorRate = [1000, 2500]
[record]
banker = true
statsEvery = 500
test = true
"""
POINTS = ["errorRate=1000", "errorRate=2500"]
RUNS = {(point, seed) for point in POINTS for seed in (1, 2, 3)}
# Everything a run writes that the same inputs must give byte for byte; the summary and the log
# hold the run's duration, run.json which worker ran it.
VARYING = {"summary.json", "poolsim.log", "run.json"}


def run_files(run_dir):
    return {p.relative_to(run_dir): p.read_bytes() for p in sorted(run_dir.rglob("*"))
            if p.is_file() and p.name not in VARYING}


def results_rows(out):
    with open(out / "results.csv", newline="", encoding="utf-8") as file:
        return list(csv.DictReader(file))


def assert_sweep_complete(out, reference):
    """Every run once in results.csv and on disk, each with the files of the one-worker sweep."""
    rows = results_rows(out)
    assert sorted((r["point"], int(r["seed"])) for r in rows) == sorted(RUNS)
    for point, seed in RUNS:
        files = run_files(out / point / str(seed))
        assert files == run_files(reference / point / str(seed)), f"{point}/{seed} differs from one worker's"
    assert not list(out.glob("*/.*.attempt-*")), "an unfinished attempt was left behind"


@pytest.fixture(scope="module")
def reference(tmp_path_factory, poolsim, poollab):
    """The sweep on one local worker, the files every other way of running it must give."""
    home = tmp_path_factory.mktemp("reference")
    experiment = write_experiment(home / "sweep.toml", SWEEP)
    done = run_tool("sweep", experiment, "--out", home / "out", "--workers", 1, "--poolsim", poolsim,
                    "--poollab", poollab)
    assert done.returncode == 0, done.stderr
    out = home / "out"
    rows = results_rows(out)
    assert len(rows) == 6
    # The comparison means something only if the runs saved, banked and differ from each other.
    files = run_files(out / "errorRate=1000" / "1")
    assert {"run.sv1", "run.sv2", "run.sv3", "stats.csv", "abundance.csv"} <= {str(p) for p in files}
    assert any(str(p).startswith("BANK/") for p in files)
    assert files != run_files(out / "errorRate=1000" / "2")
    assert int(rows[0]["banked"]) > 0 and int(rows[0]["cycles"]) == 3000
    assert (out / "figures" / "sweep_errorRate.png").is_file()
    # poollab tested the shortest banked genotypes alone and, where the end save holds a live cell
    # of one, from that cell's saved state; what the run calls its shortest replicator is banked,
    # breeds true by its own code, and no shorter banked genotype was found to.
    found = [r for r in rows if r["shortestReplicator"]]
    assert found
    # Searched with no cap, a run without one has tested every banked genotype.
    for row in rows:
        record = json.loads((out / row["dir"] / "run.json").read_text())
        assert int(row["shortestReplicatorTested"]) == len(record["tests"])
        assert row["shortestReplicatorFound"] == ("yes" if row["shortestReplicator"] else "no")
        if not row["shortestReplicator"]:
            assert len(record["tests"]) == len(list((out / row["dir"] / "BANK").glob("G*/G*.*")))
    for row in found:
        record = json.loads((out / row["dir"] / "run.json").read_text())
        length = int(row["shortestReplicatorLength"])
        assert (out / row["dir"] / "BANK" / f"G{length:04d}" / f"G{length:04d}.{row['shortestReplicator'][4:]}").is_file()
        last = record["tests"][-1]
        assert last["replicator"] and (last["breedsTrueAlone"] or last["breedsTrueAsSaved"])
        assert all(not t["replicator"] and t["length"] <= length for t in record["tests"][:-1])
    return out


def lab_test(poollab, run_dir, file, *extra):
    done = subprocess.run([poollab, "test", file, "--json", *extra], cwd=run_dir, capture_output=True, text=True,
                          check=False)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def census_slots(poollab, run_dir):
    done = subprocess.run([poollab, "census", "run", "--bank", "BANK", "--csv"], cwd=run_dir, capture_output=True,
                          text=True, check=False)
    assert done.returncode == 0, done.stderr
    return {row["genotype"]: row["lowest_slot"] for row in csv.DictReader(io.StringIO(done.stdout))}


def test_the_shortest_replicator_breeds_true_by_its_own_code(reference, poollab):
    """A genotype that breeds true only beside other cells' code is a parasite, not a replicator:
    the tests in run.json are the lab's own verdicts alone and from a live cell's saved state, the
    same when asked again, and a genotype counts when either breeds true."""
    asked_as_saved = 0
    for row in results_rows(reference):
        run_dir = reference / row["dir"]
        record = json.loads((run_dir / "run.json").read_text())
        slots = census_slots(poollab, run_dir)
        for test in record["tests"]:
            assert test["breedsTrueAlone"] == lab_test(poollab, run_dir, test["file"])["alone"]["breedsTrue"], test
            if test["genotype"] in slots and not test["breedsTrueAlone"]:
                as_saved = lab_test(poollab, run_dir, f"run@{slots[test['genotype']]}", "--as-saved")
                assert test["breedsTrueAsSaved"] == as_saved["alone"]["breedsTrue"], test
                asked_as_saved += 1
            else:
                assert test["breedsTrueAsSaved"] is None, test
            assert test["replicator"] == (test["breedsTrueAlone"] or bool(test["breedsTrueAsSaved"]))
    # Without a tested genotype that lived on in its save, the saved state would never be asked.
    assert asked_as_saved > 0


def test_the_report_uses_the_sweeps_shortest_replicator_and_names_each_run(reference, poollab):
    done = run_tool("report", reference, "--poollab", poollab, "--parasite-tests", 3, "--csv")
    assert done.returncode == 0, done.stderr
    report = list(csv.DictReader(io.StringIO(done.stdout)))
    rows = results_rows(reference)
    assert [(r["point"], r["seed"]) for r in report] == [(r["point"], r["seed"]) for r in rows]
    assert [r["shortestReplicator"] for r in report] == [r["shortestReplicator"] for r in rows]
    assert "6 of 6 runs studied" in done.stderr


def test_a_sweep_grows_by_seeds_and_grid_values_and_is_analysed_anew_without_running_again(tmp_path, poolsim, poollab):
    script, log, gate = gated_poolsim(tmp_path, poolsim)
    gate.touch()
    first = SWEEP.replace('"1-3"', "[1]").replace("[1000, 2500]", "[1000]").replace("test = true", "test = 1")
    experiment = write_experiment(tmp_path / "sweep.toml", first)
    out = tmp_path / "out"
    arguments = ("sweep", experiment, "--out", out, "--workers", 2, "--poolsim", script, "--poollab", poollab,
                 "--no-plots")
    assert run_tool(*arguments).returncode == 0
    kept = run_files(out / "errorRate=1000" / "1")
    capped = results_rows(out)[0]
    assert capped["shortestReplicatorTested"] == "1"

    write_experiment(experiment, first.replace("[1]", "[1, 2]").replace("[1000]", "[1000, 2500]"))
    grown = run_tool(*arguments)
    assert grown.returncode == 0, grown.stderr
    assert "1 of 4 runs finished before; running the other 3" in grown.stderr
    # The first run once, in the first sweep; the three new ones in the second.
    assert sorted((p, s) for _, p, s in started_runs(log)) == [("errorRate=1000", 1), ("errorRate=1000", 2),
                                                              ("errorRate=2500", 1), ("errorRate=2500", 2)]
    assert run_files(out / "errorRate=1000" / "1") == kept

    starts = len(started_runs(log))
    write_experiment(experiment, first.replace("[1]", "[1, 2]").replace("[1000]", "[1000, 2500]").replace(
        "test = 1", "test = true"))
    analysed = run_tool(*arguments)
    assert analysed.returncode == 0, analysed.stderr
    assert "running the other 0, analysing 4 anew" in analysed.stderr
    assert len(started_runs(log)) == starts and run_files(out / "errorRate=1000" / "1") == kept
    rows = results_rows(out)
    assert len(rows) == 4 and all(r["shortestReplicatorFound"] for r in rows)
    record = json.loads((out / "errorRate=1000" / "1" / "run.json").read_text())
    assert record["analysis"]["test"] == "every length" and int(rows[0]["shortestReplicatorTested"]) >= 1

    # What makes the runs themselves is another experiment's.
    write_experiment(experiment, first.replace("cycles = 3000", "cycles = 4000"))
    refused = run_tool(*arguments)
    assert refused.returncode == 2 and "holds the runs of another experiment" in refused.stderr


def test_a_cluster_of_two_workers_writes_the_files_of_one_local_worker(tmp_path, cluster, reference, poolsim, poollab):
    address, _, _ = cluster
    experiment = write_experiment(tmp_path / "sweep.toml", SWEEP)
    done = run_tool("sweep", experiment, "--out", tmp_path / "out", "--scheduler", address, "--poolsim", poolsim,
                    "--poollab", poollab)
    assert done.returncode == 0, done.stderr
    assert "6 done, 0 running, 0 left" in done.stderr
    assert_sweep_complete(tmp_path / "out", reference)


def test_a_killed_worker_costs_only_the_run_it_held(tmp_path, cluster, reference, poolsim, poollab, processes):
    _, scheduler_file, workers = cluster
    script, log, gate = gated_poolsim(tmp_path, poolsim)
    experiment = write_experiment(tmp_path / "sweep.toml", SWEEP)
    out = tmp_path / "out"
    with open(tmp_path / "sweep.log", "w", encoding="utf-8") as sweep_log:
        sweep = processes.start(tool_command("sweep", experiment, "--out", out, "--scheduler-file", scheduler_file,
                                             "--poolsim", script, "--poollab", poollab), sweep_log,
                                env=tool_environment())
        # Both workers are inside a run, held at the gate.
        wait_until(lambda: len({pid for pid, _, _ in started_runs(log)}) == 2, "a run on each worker")
        victim_pid, *victim_run = started_runs(log)[0]
        victim = next(w for w in workers if w.pid == victim_pid)
        victim.send_signal(signal.SIGKILL)
        victim.wait()
        gate.touch()
        assert sweep.wait(timeout=PATIENCE_SECONDS) == 0, (tmp_path / "sweep.log").read_text()

    assert_sweep_complete(out, reference)
    starts = collections.Counter((point, seed) for _, point, seed in started_runs(log))
    lost = tuple(victim_run)
    assert starts[lost] == 2, "the lost run was not run again"
    assert all(count == 1 for run, count in starts.items() if run != lost)
    assert set(starts) == RUNS


def test_a_sweep_started_again_runs_only_what_had_not_finished(tmp_path, poolsim, poollab, processes):
    # One run waits at the gate, so the first start is stopped with the other three finished.
    held = ("errorRate=2500", 2)
    script, log, gate = gated_poolsim(tmp_path, poolsim, gated_when=["--seed=2", "errorRate=2500"])
    experiment = write_experiment(tmp_path / "sweep.toml", SWEEP.replace('"1-3"', "[1, 2]"))
    out = tmp_path / "out"
    arguments = ("sweep", experiment, "--out", out, "--workers", 2, "--poolsim", script, "--poollab", poollab)
    all_runs = {(p, s) for p in POINTS for s in (1, 2)}
    finished = [out / p / str(s) / "run.json" for p, s in sorted(all_runs - {held})]
    with open(tmp_path / "first.log", "w", encoding="utf-8") as first_log:
        first = processes.start(tool_command(*arguments), first_log, env=tool_environment())
        wait_until(lambda: all(p.exists() for p in finished) and held in {(p, s) for _, p, s in started_runs(log)},
                   "three runs finished and the fourth started")
        wait_until(lambda: "3 done, 1 running, 0 left" in (tmp_path / "first.log").read_text(),
                   "the progress line to show the held run")
        first.send_signal(signal.SIGTERM)
        assert first.wait(timeout=PATIENCE_SECONDS) == 130
    kept = {p: p.read_bytes() for p in finished}
    assert not (out / held[0] / str(held[1])).exists()
    assert not (out / "results.csv").exists()

    starts_before = len(started_runs(log))
    gate.touch()
    again = run_tool(*arguments)
    assert again.returncode == 0, again.stderr
    assert "3 of 4 runs finished before" in again.stderr
    assert [(p, s) for _, p, s in started_runs(log)[starts_before:]] == [held]
    assert {p: p.read_bytes() for p in finished} == kept
    assert sorted((r["point"], int(r["seed"])) for r in results_rows(out)) == sorted(all_runs)
    assert not list(out.glob("*/.*.attempt-*"))


def test_a_failed_run_is_named_the_others_kept_and_it_alone_run_again(tmp_path, poolsim):
    # A poolsim that fails for seed 2 only, as a full disk or a damaged binary would.
    failing = tmp_path / "failing-poolsim"
    failing.write_text(f"""#!/bin/sh
for argument; do [ "$argument" = --seed=2 ] && {{ echo "poolsim: run.sv1: No space left on device" >&2; exit 74; }}; done
exec "{poolsim}" "$@"
""")
    failing.chmod(0o755)
    experiment = write_experiment(tmp_path / "sweep.toml", SWEEP.replace("test = true", "").replace(
        "cycles = 3000", "cycles = 300"))
    done = run_tool("sweep", experiment, "--out", tmp_path / "out", "--workers", 1, "--poolsim", failing)
    assert done.returncode == 1
    for point in POINTS:
        assert f"run {point}/2: poolsim exited with code 74: poolsim: run.sv1: No space left on device" in done.stderr
        assert not (tmp_path / "out" / point / "2").exists()
    assert sorted((r["point"], int(r["seed"])) for r in results_rows(tmp_path / "out")) == sorted(
        (p, s) for p in POINTS for s in (1, 3))
    # Another experiment is not mixed in.
    other = write_experiment(tmp_path / "other.toml", experiment.read_text().replace("cycles = 300", "cycles = 400"))
    refused = run_tool("sweep", other, "--out", tmp_path / "out", "--workers", 1, "--poolsim", poolsim)
    assert refused.returncode == 2
    assert refused.stderr.strip() == (f"poolsim-sweep: {tmp_path / 'out'} holds the runs of another experiment (other "
                                      "ancestors, cycles, clock, [set], start, grid settings or record of the runs); "
                                      "give another --out")
    # Started again, only the failed runs are tried again.
    again = run_tool("sweep", experiment, "--out", tmp_path / "out", "--workers", 1, "--poolsim", poolsim)
    assert again.returncode == 0, again.stderr
    assert "4 of 6 runs finished before" in again.stderr
    assert len(results_rows(tmp_path / "out")) == 6


def test_a_set_of_one_ancestor_runs_without_cell_2(tmp_path, poolsim):
    # poolsim starts from a lone Cell.1, so the sweep must neither ask for nor invent a Cell.2.
    ancestors = tmp_path / "lone"
    ancestors.mkdir()
    (ancestors / "Cell.1").write_text((Path(__file__).resolve().parents[2] / "data" / "Cell.1").read_text())
    experiment = tmp_path / "lone.toml"
    experiment.write_text('ancestors = "lone"\ncycles = 200\nseeds = [1]\n', encoding="utf-8")
    done = run_tool("sweep", experiment, "--out", tmp_path / "out", "--workers", 1, "--poolsim", poolsim)
    assert done.returncode == 0, done.stderr
    run = tmp_path / "out" / "default" / "1"
    assert (run / "Cell.1").is_file() and not (run / "Cell.2").exists()
    assert json.loads((run / "summary.json").read_text())["cycles"] == 200


def test_the_results_hold_the_values_poolsim_used(tmp_path, poolsim):
    # poolsim upper-cases a bank name: the results must name the bank the run really wrote.
    experiment = write_experiment(tmp_path / "banks.toml", 'ancestors = "DATA"\ncycles = 3000\nseeds = [1]\n'
                                  '[grid]\ngeneBankName = ["one", "Two"]\n[record]\nbanker = true\n')
    done = run_tool("sweep", experiment, "--out", tmp_path / "out", "--workers", 1, "--poolsim", poolsim, "--no-plots")
    assert done.returncode == 0, done.stderr
    rows = results_rows(tmp_path / "out")
    assert [(r["point"], r["geneBankName"]) for r in rows] == [("geneBankName=one", "ONE"), ("geneBankName=Two", "TWO")]
    for row in rows:
        run = tmp_path / "out" / row["dir"]
        assert json.loads((run / "run.json").read_text())["settings"] == {"geneBankName": row["geneBankName"]}
        assert any((run / row["geneBankName"]).iterdir())


@pytest.mark.parametrize("failure, reason", [
    ("kill -KILL $$", "poolsim was killed by signal 9 (SIGKILL)"),
    # Nothing written: the reason ends with the code, not with a colon and nothing.
    ("exit 74", "poolsim exited with code 74"),
])
def test_a_run_that_fails_silently_or_by_a_signal_is_named_with_its_cause(tmp_path, poolsim, failure, reason):
    failing = tmp_path / "failing-poolsim"
    failing.write_text(f"""#!/bin/sh
for argument; do [ "$argument" = --seed=2 ] && {{ {failure}; }}; done
exec "{poolsim}" "$@"
""")
    failing.chmod(0o755)
    experiment = write_experiment(tmp_path / "e.toml", 'ancestors = "DATA"\ncycles = 300\nseeds = [1, 2]\n')
    done = run_tool("sweep", experiment, "--out", tmp_path / "out", "--workers", 1, "--poolsim", failing)
    assert done.returncode == 1
    lines = done.stderr.splitlines()
    assert f"poolsim-sweep: run default/2: {reason}" in lines, done.stderr
    assert not any(line.rstrip().endswith(":") for line in lines), done.stderr


def test_a_sweep_with_a_start_branches_every_run_from_that_save(tmp_path, poolsim):
    # The save of cycle 1000 of a run of its own, with its checkpoint.
    saved = tmp_path / "saved"
    saved.mkdir()
    for name in ("Cell.1", "Cell.2", "helix.img"):
        shutil.copy(Path(__file__).resolve().parents[2] / "data" / name, saved)
    clock = "--clock=2000-01-01 00:00:00"

    def poolsim_in(directory, *arguments):
        done = subprocess.run([poolsim, "--display=none", "--quiet", clock, *arguments], cwd=directory,
                              capture_output=True, text=True, check=False)
        assert done.returncode == 0, done.stderr

    poolsim_in(saved, "--seed=3", "--cycles=1000", "--set", "reapRange=30", "--save=MID")
    experiment = write_experiment(tmp_path / "branch.toml", 'ancestors = "DATA"\ncycles = 1500\nseeds = [1, 2]\n'
                                  'start = "saved/MID"\n[grid]\nrayRate = [2000, 50]\n')
    out = tmp_path / "out"
    done = run_tool("sweep", experiment, "--out", out, "--workers", 2, "--poolsim", poolsim, "--no-plots")
    assert done.returncode == 0, done.stderr

    rows = results_rows(out)
    assert [(r["point"], r["seed"], r["cycles"], r["start"]) for r in rows] == [
        (point, seed, "500", str(saved / "MID")) for point in ("rayRate=2000", "rayRate=50") for seed in ("1", "2")]
    for row in rows:
        run = out / row["dir"]
        summary = json.loads((run / "summary.json").read_text())
        assert summary["load"] == str(out / "start" / "MID") and summary["reseed"] == int(row["seed"])
        assert summary["cycleCount"] == 1500 and summary["settings"]["reapRange"] == 30
        assert json.loads((run / "run.json").read_text())["start"] == str(saved / "MID")
    # Each run is the branch poolsim makes of the save with the point's settings and the seed as
    # the new random state; the seeds part.
    poolsim_in(saved, "--seed=1", "--load=MID", "--reseed=2", "--set", "rayRate=50", "--set", "banker=0",
               "--cycles=1500", "--save=BRANCH")
    for suffix in (".sv1", ".sv2", ".sv3", ".svx"):
        assert (out / "rayRate=50" / "2" / f"run{suffix}").read_bytes() == (saved / f"BRANCH{suffix}").read_bytes()
    assert (out / "rayRate=50" / "1" / "run.sv1").read_bytes() != (saved / "BRANCH.sv1").read_bytes()

    # The runs belong to that save: written again, it is another experiment's start.
    poolsim_in(saved, "--seed=4", "--cycles=1000", "--save=MID")
    again = run_tool("sweep", experiment, "--out", out, "--workers", 1, "--poolsim", poolsim, "--no-plots")
    assert again.returncode == 2 and "holds the runs of another experiment" in again.stderr, again.stderr


def test_the_last_tenth_of_a_run_is_measured_from_its_own_rows(tmp_path):
    from poolsim_lab import run as runs

    # A run branched from a save at cycle 1000 and run 1000 cycles: its last tenth is the rows
    # after cycle 1900, and its rates count the cycles from the row before them.
    (tmp_path / "stats.csv").write_text(
        "cycle,population,memSpace,genotypes,meanLength,births,exactBirths,deaths,banked,populationMean,memSpaceMean\n"
        "1800,100,2000,5,20,999,999,999,40,90,1900\n"
        "1900,100,2000,5,20,10,5,8,50,100,2000\n"
        "1950,300,2000,7,22,20,10,12,55,200,3000\n"
        "2000,500,2000,9,24,30,15,20,60,300,4000\n")
    tail = runs.tail_measures(tmp_path / "stats.csv", 1000, 2000)
    assert tail["populationLastTenth"] == 250 and tail["memSpaceLastTenth"] == 3500
    assert tail["genotypesLastTenth"] == 8 and tail["meanLengthLastTenth"] == 23
    assert tail["birthsLastTenth"] == 500 and tail["deathsLastTenth"] == 320
    assert tail["bankedLastTenth"] == 10
