"""A bad experiment file is refused whole, with one line, before any run starts."""

import pytest

from conftest import REPO, run_tool, write_experiment
from poolsim_lab import experiment as experiments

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
