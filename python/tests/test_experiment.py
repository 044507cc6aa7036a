"""A bad experiment file is refused whole, with one line, before any run starts."""

import shutil
import subprocess
from pathlib import Path

import pytest

from conftest import REPO, run_tool, write_experiment
from poolsim.experiments import experiment as experiments

GOOD = """
ancestors = "DATA"
cycles = 100
seeds = [1, 2]
[grid]
errorRate = [1000, 2500]
[record]
banker = true
"""


@pytest.mark.parametrize("change, words", [
    (("errorRate = [1000, 2500]", "errorRat = [1000, 2500]"), 'no setting is called "errorRat"'),
    (("[grid]", "[set]\nmutationRate = 5\n[grid]"), 'no setting is called "mutationRate"'),
    (("errorRate = [1000, 2500]", 'errorRate = [1000, "high"]'), "errorRate takes a whole number, not 'high'"),
    (("errorRate = [1000, 2500]", "errorRate = [1000, 2.5]"), "errorRate takes a whole number, not 2.5"),
    (("errorRate = [1000, 2500]", "geneBankName = [1, 2]"), "geneBankName takes text, not 1"),
    # poolsim judges the range itself, before any run.
    (("errorRate = [1000, 2500]", "errorRate = [1000, -5]"), "errorRate takes a whole number from 0 to 32767"),
    # A bank name that is a path would put the runs' banks outside their directories.
    (("errorRate = [1000, 2500]", 'geneBankName = ["ok", "../../.."]'),
     "grid.geneBankName: --set geneBankName=../../..: geneBankName takes 1 to 8 letters"),
    (("[grid]", "[set]\ngeneBankName = \"a/b\"\n[grid]"), "set: --set geneBankName=a/b: geneBankName takes 1 to 8"),
    # Counted before the seeds are built: 200 million of them would fill the memory.
    (("seeds = [1, 2]", 'seeds = "1-100000000"'),
     "200000000 runs (2 points x 100000000 seeds) is more than the 100000 that --max-runs allows"),
    (("seeds = [1, 2]\n", ""), "no seeds"),
    (("seeds = [1, 2]", "seeds = []"), "no seeds"),
    (("seeds = [1, 2]", 'seeds = "5-3"'), 'seeds range "5-3" is empty'),
    (("seeds = [1, 2]", 'seeds = "one to ten"'), "seeds must be a list of whole numbers"),
    (("cycles = 100", 'cycles = "100"'), "cycles must be a whole number"),
    (("banker = true", "banker = 1"), "record.banker takes true or false"),
    (("banker = true", "statsEvery = 0"), "record.statsEvery takes a whole number of at least 1"),
    (("[record]", "[records]"), 'unknown key "records"'),
    (('ancestors = "DATA"', 'ancestors = "nowhere"'), "has no Cell.1"),
    (("cycles = 100", "cycles = 100\nseeds = 3"), "not a TOML file"),
    (("cycles = 100", 'cycles = 100\nstart = "nowhere"'),
     "is not a save: nowhere.sv1, nowhere.sv2, nowhere.sv3 are not in"),
])
def test_a_bad_experiment_gets_one_line_and_exit_code_2(tmp_path, poolsim, change, words):
    experiment = write_experiment(tmp_path / "bad.toml", GOOD.replace(*change))
    assert experiment.read_text() != GOOD.replace("DATA", str(REPO / "data"))
    done = run_tool("sweep", experiment, "--out", tmp_path / "out", "--poolsim", poolsim, cwd=tmp_path)
    assert done.returncode == 2, done.stderr
    lines = done.stderr.splitlines()
    assert len(lines) == 1 and words in lines[0] and "bad.toml" in lines[0], done.stderr
    assert not (tmp_path / "out").exists()


def test_seeds_ranges_and_the_grid_make_every_combination(tmp_path):
    text = GOOD.replace("seeds = [1, 2]", 'seeds = "3-6"').replace("[record]", "rayRate = [100, 200, 300]\n[record]")
    experiment = experiments.load(write_experiment(tmp_path / "e.toml", text), ["errorRate", "rayRate", "banker"])
    assert experiment.seeds == [3, 4, 5, 6]
    points = list(experiment.points())
    assert len(points) == 6 and len({label for label, _ in points}) == 6
    assert ("errorRate=2500_rayRate=300", {"errorRate": 2500, "rayRate": 300}) in points
    assert experiment.settings_of(points[0][1]) == {"errorRate": 1000, "rayRate": 100, "banker": 1}


@pytest.mark.parametrize("max_runs, refused", [(3, True), (4, False)])
def test_max_runs_bounds_points_times_seeds(tmp_path, poolsim, max_runs, refused):
    experiment = write_experiment(tmp_path / "e.toml", GOOD.replace("banker = true", ""))
    done = run_tool("sweep", experiment, "--out", tmp_path / "out", "--workers", 1, "--poolsim", poolsim,
                    "--max-runs", max_runs)
    if refused:
        assert done.returncode == 2
        assert done.stderr.strip() == (f"poolsim-sweep: {experiment}: 4 runs (2 points x 2 seeds) is more than "
                                       "the 3 that --max-runs allows")
        # Refused before anything is made: no directory, no lock, no experiment.json.
        assert not (tmp_path / "out").exists()
    else:
        assert done.returncode == 0, done.stderr


def counting_poolsim(directory, real):
    """A poolsim that notes the arguments of every start in starts.log."""
    script, log = directory / "counting-poolsim", directory / "starts.log"
    script.write_text(f'#!/bin/sh\necho "$*" >> "{log}"\nexec "{real}" "$@"\n', encoding="utf-8")
    script.chmod(0o755)
    return script, log


def checks_in(log):
    return [line for line in log.read_text().splitlines() if "--cycles=0" in line] if log.exists() else []


def test_settings_are_checked_once_per_value_not_once_per_point(tmp_path, poolsim):
    script, log = counting_poolsim(tmp_path, poolsim)
    text = GOOD.replace("errorRate = [1000, 2500]", "errorRate = [1000, 2500, 4000]\nrayRate = [100, 200, 300]\n"
                        "searchRange = [10, 20, 30]")
    experiment = experiments.load(write_experiment(tmp_path / "e.toml", text),
                                  ["errorRate", "rayRate", "searchRange", "banker"])
    assert len(list(experiment.points())) == 27
    experiments.check_with_poolsim(experiment, str(script))
    # The common settings once, then each of the nine values alone.
    checks = checks_in(log)
    assert len(checks) == 10
    assert sum("--set errorRate=4000" in line for line in checks) == 1


def test_a_grid_too_large_is_refused_before_poolsim_checks_it(tmp_path, poolsim):
    script, log = counting_poolsim(tmp_path, poolsim)
    values = list(range(100, 200))
    text = GOOD.replace("seeds = [1, 2]", "seeds = [1]").replace(
        "errorRate = [1000, 2500]", f"errorRate = {values}\nrayRate = {values}\nsearchRange = {values}")
    experiment = write_experiment(tmp_path / "big.toml", text)
    done = run_tool("sweep", experiment, "--out", tmp_path / "out", "--poolsim", script)
    assert done.returncode == 2
    assert "1000000 runs (1000000 points x 1 seed) is more than the 100000" in done.stderr
    assert checks_in(log) == [] and not (tmp_path / "out").exists()


@pytest.mark.parametrize("value", ["../../..", "..", "a/b", "/tmp", "a b", "A%2FB"])
def test_a_point_label_is_one_directory_below_the_output_whatever_the_value(tmp_path, value):
    # Built without the checks on purpose: the label must be safe even for a value poolsim would refuse.
    experiment = experiments.Experiment(tmp_path / "e.toml", REPO / "data", 100, [1], experiments.DEFAULT_CLOCK, {},
                                        {"geneBankName": [value, "B"], "errorRate": [-5]})
    labels = [label for label, _ in experiment.points()]
    assert len(set(labels)) == 2 and labels[1] == "geneBankName=B_errorRate=-5"
    for label in labels:
        assert Path(label).name == label and label not in (".", "..")
        assert (tmp_path / label).resolve().parent == tmp_path


@pytest.fixture(scope="module")
def saved(tmp_path_factory, poolsim):
    """A save of cycle 300, with its checkpoint: the start the cases below spoil one way each."""
    home = tmp_path_factory.mktemp("saved")
    for name in ("Cell.1", "Cell.2", "helix.img"):
        (home / name).write_bytes((REPO / "data" / name).read_bytes())
    done = subprocess.run([poolsim, "--display=none", "--quiet", "--seed=3", "--cycles=300", "--save=MID"], cwd=home,
                          capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    return home


@pytest.mark.parametrize("spoil, cycles, words", [
    (lambda save: (save / "MID.sv2").unlink(), 400, "start: {save}/MID is not a save: MID.sv2 is not in {save}"),
    (lambda save: None, 300, "cycles = 300 is not past the start's cycle count 300"),
    # Only poolsim knows a checkpoint from a damaged one: its check of the start says so.
    (lambda save: (save / "MID.svx").write_bytes(b"PSVX"), 400, "start: Cannot load {save}/MID.svx: 4 bytes long"),
])
def test_a_start_that_cannot_be_run_from_is_refused_before_any_run(tmp_path, poolsim, saved, spoil, cycles, words):
    save = tmp_path / "save"
    shutil.copytree(saved, save)
    spoil(save)
    experiment = write_experiment(tmp_path / "bad.toml",
                                  GOOD.replace("cycles = 100", f'cycles = {cycles}\nstart = "save/MID"'))
    done = run_tool("sweep", experiment, "--out", tmp_path / "out", "--poolsim", poolsim, cwd=tmp_path)
    assert done.returncode == 2, done.stderr
    lines = done.stderr.splitlines()
    assert len(lines) == 1 and words.format(save=save) in lines[0] and "bad.toml" in lines[0], done.stderr
    assert not (tmp_path / "out").exists()
