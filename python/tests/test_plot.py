"""poolsim-plot on a real run with the gene bank on, and on tables laid out otherwise."""

import shutil
import subprocess

import matplotlib.image
import numpy as np
import pytest

from conftest import REPO, run_tool
from poolsim_lab import rundata

FIGURES = ["population", "births_deaths", "lengths", "genotypes", "length_heatmap", "muller", "family_tree",
           "line_of_descent"]


@pytest.fixture(scope="module")
def banked_run(tmp_path_factory, poolsim):
    """30000 cycles with the bank on: long enough for the pool to fill, mutate and shorten."""
    run = tmp_path_factory.mktemp("run")
    for name in ("Cell.1", "Cell.2", "helix.img"):
        shutil.copy(REPO / "data" / name, run)
    subprocess.run([poolsim, "--display=none", "--cycles=30000", "--seed=5", "--clock=2000-01-01 00:00:00", "--quiet",
                    "--set", "banker=1", "--stats=stats.csv", "--stats-every=500", "--abundance=abundance.csv",
                    "--summary=summary.json", "--save=run"], cwd=run, check=True, capture_output=True)
    return run


def test_every_figure_of_a_banked_run_is_a_real_picture(tmp_path, banked_run, poollab):
    done = run_tool("plot", banked_run, "-o", tmp_path / "png", "--poollab", poollab)
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
    for name in FIGURES:
        picture = matplotlib.image.imread(tmp_path / "png" / f"{name}.png")
        height, width = picture.shape[:2]
        assert width >= 600 and height >= 400, name
        # Lines, labels and fills: far more than a blank canvas and a frame.
        colours = np.unique(picture.reshape(-1, picture.shape[2]), axis=0)
        assert len(colours) > 50, f"{name}.png has only {len(colours)} colours"
        assert (picture[..., :3] < 0.5).mean() > 0.002, f"{name}.png has almost no ink"


def test_svg_figures_on_request(tmp_path, banked_run, poollab):
    done = run_tool("plot", banked_run, "-o", tmp_path / "svg", "--svg", "--poollab", poollab)
    assert done.returncode == 0, done.stderr
    assert sorted(p.name for p in (tmp_path / "svg").iterdir()) == sorted(f"{n}.svg" for n in FIGURES)
    text = (tmp_path / "svg" / "population.svg").read_text()
    # The title names the seed, the axes their quantities (matplotlib writes text as glyph comments).
    assert text.startswith("<?xml") and "<svg" in text
    assert "seed 5" in text and "memSpace" in text and "cycle" in text


def test_tables_are_read_by_their_column_names_and_found_by_their_headers(tmp_path):
    # Columns in another order, an extra column, files named as the user liked.
    (tmp_path / "counters.csv").write_text(
        "population,cycle,extra,memSpace,minLength,maxLength,meanLength,genotypes\n"
        "10,100,x,400,20,40,30.5,3\n"
        "12,200,y,420,19,41,31.0,4\n")
    (tmp_path / "who.csv").write_text("genotype,cycle,count,length,parent\n0040AAA,100,9,40,\n0019AAA,200,2,19,0040AAA\n")
    run = rundata.load_run(tmp_path)
    assert list(run.stats["population"]) == [10, 12] and list(run.stats["cycle"]) == [100, 200]
    assert list(run.abundance["length"]) == [40, 19]
    assert run.summary is None and run.bank is None
    # Without births and deaths, a bank or poollab, the figures those need are left out and said so.
    done = run_tool("plot", tmp_path / "counters.csv", "-o", tmp_path / "figures")
    assert done.returncode == 0, done.stderr
    assert sorted(p.stem for p in (tmp_path / "figures").iterdir()) == ["genotypes", "lengths", "population"]
    assert "no births_deaths figure" in done.stderr


@pytest.mark.parametrize("text, ids", [("[none]", []), ("[]", []), ("[12]", [12]), ("[3, 4]", [3, 4])])
def test_alife_ancestor_lists(text, ids):
    assert rundata.parent_ids(text) == ids


def test_a_file_that_is_no_stats_table_is_named(tmp_path):
    (tmp_path / "notes.csv").write_text("when,what\n1,x\n")
    done = run_tool("plot", tmp_path / "notes.csv")
    assert done.returncode == 1
    assert done.stderr.strip() == f"poolsim-plot: {tmp_path / 'notes.csv'}: no column cycle, memSpace, population in its header"


def cut_a_field(text, line):
    lines = text.split("\n")
    lines[line - 1] = lines[line - 1].rsplit(",", 1)[0]
    return "\n".join(lines)


def garble(text, line, last=False):
    lines = text.split("\n")
    lines[line - 1] = lines[line - 1] + "x" if last else "x" + lines[line - 1][1:]
    return "\n".join(lines)


@pytest.mark.parametrize("name, damage, words", [
    ("summary.json", lambda text: "", "summary.json: the file is empty; left out"),
    ("summary.json", lambda text: text[: len(text) // 2], "summary.json: not JSON ("),
    # A run killed while it wrote a row.
    ("stats.csv", lambda text: text[:-7], "stats.csv: its last line (61) is cut short; left out"),
    ("stats.csv", lambda text: cut_a_field(text, 5), "stats.csv: line 5 has 20 fields, the header 21; left out"),
    ("stats.csv", lambda text: garble(text, 3), "stats.csv: line 3 has a value that is no number; left out"),
    # The figures draw every column, not only those that tell a stats table by its header.
    ("stats.csv", lambda text: garble(text, 9, last=True), "stats.csv: line 9 has a value that is no number"),
    ("abundance.csv", lambda text: text[:-3], "abundance.csv: its last line"),
])
def test_a_damaged_file_is_named_and_the_rest_drawn(tmp_path, banked_run, poollab, name, damage, words):
    run = tmp_path / "run"
    shutil.copytree(banked_run, run)
    intact = rundata.load_run(run)
    (run / name).write_text(damage((run / name).read_text()))
    done = run_tool("plot", run, "-o", tmp_path / "png", "--poollab", poollab)
    assert done.returncode == 0, done.stderr
    lines = done.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith(f"poolsim-plot: {run / name}: ") and words in lines[0], done.stderr
    assert sorted(p.stem for p in (tmp_path / "png").iterdir()) == sorted(FIGURES)
    if name.endswith(".csv"):
        warnings = []
        damaged = rundata.load_run(run, warnings.append)
        table = damaged.stats if name == "stats.csv" else damaged.abundance
        whole = intact.stats if name == "stats.csv" else intact.abundance
        # Only the damaged row is lost, and no half row is drawn as numbers.
        assert len(table) == len(whole) - 1 and len(warnings) == 1
        assert table[["cycle", "population", "memSpace"] if name == "stats.csv" else ["cycle", "count"]].notna().all().all()


def test_a_stats_file_without_a_whole_row_is_refused_with_its_reason(tmp_path, banked_run):
    header = (banked_run / "stats.csv").read_text().split("\n")[0]
    (tmp_path / "stats.csv").write_text(header + "\n500,24,10")
    done = run_tool("plot", tmp_path / "stats.csv")
    assert done.returncode == 1
    assert done.stderr.splitlines() == [f"poolsim-plot: {tmp_path / 'stats.csv'}: its last line (2) is cut short; left out",
                                        f"poolsim-plot: {tmp_path / 'stats.csv'}: holds no row to draw"]
