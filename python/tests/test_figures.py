"""What poolsim-plot's figures show, checked on the data each one drew: from a real banked run, the
lab's own outputs of it, and small tables made to show one fault each."""

import csv
import json
import math
import shutil
import subprocess

import numpy as np
import pandas as pd
import pytest

from conftest import REPO, run_tool
from poolsim_lab import plot, rundata


@pytest.fixture(scope="module")
def banked_run(tmp_path_factory, poolsim):
    """30000 cycles with the bank, abundance and a save: the pool fills, mutates and shortens."""
    run = tmp_path_factory.mktemp("run")
    for name in ("Cell.1", "Cell.2", "helix.img"):
        shutil.copy(REPO / "data" / name, run)
    subprocess.run([poolsim, "--display=none", "--cycles=30000", "--seed=5", "--clock=2000-01-01 00:00:00", "--quiet",
                    "--set", "banker=1", "--stats=stats.csv", "--stats-every=500", "--abundance=abundance.csv",
                    "--summary=summary.json", "--save=run"], cwd=run, check=True, capture_output=True)
    return run


@pytest.fixture(scope="module")
def drawn(tmp_path_factory, banked_run, poollab):
    return plot.run_figures(banked_run, tmp_path_factory.mktemp("figures"), poollab=poollab, say=print).data


def lab_json(poollab, cwd, *arguments):
    done = subprocess.run([poollab, *map(str, arguments)], cwd=cwd, capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def test_the_muller_layers_nest_by_descent_and_add_up_to_the_live_cells(drawn, banked_run):
    layers = drawn["muller"]
    abundance = pd.read_csv(banked_run / "abundance.csv")
    live = abundance.groupby("cycle")["meanCount"].sum()
    assert np.allclose(layers["population"], live.loc[layers["cycles"]].to_numpy())
    # Every cell is in exactly one genotype's own share, and the roots' bands stack to the top.
    assert np.allclose(sum(layers["own"].values()), layers["population"])
    roots = [n for n in layers["order"] if layers["parent"][n] is None]
    assert np.allclose(layers["upper"][roots[-1]], layers["population"])
    for name in layers["order"]:
        up = layers["parent"][name]
        if up is not None:
            assert layers["order"].index(up) < layers["order"].index(name)
            assert (layers["lower"][name] >= layers["lower"][up] - 1e-9).all(), name
            assert (layers["upper"][name] <= layers["upper"][up] + 1e-9).all(), name
    # A sweep by a descendant is there to see: some genotype below a root holds most of the pool.
    assert any(layers["parent"][n] is not None and
               ((layers["upper"][n] - layers["lower"][n]) > 0.5 * layers["population"]).any() for n in layers["order"])


def test_a_clade_below_the_share_joins_its_parent_and_unbanked_keys_their_own_band():
    rows = [(1000, "0023AAA", 23, 90), (1000, "0022AAA", 22, 9), (1000, "0021AAA", 21, 1), (1000, "0019-0badf00d", 19, 0),
            (2000, "0023AAA", 23, 40), (2000, "0022AAA", 22, 58), (2000, "0021AAA", 21, 1), (2000, "0019-0badf00d", 19, 1),
            (2000, "0023-1234abcd", 23, 0)]
    abundance = pd.DataFrame(rows, columns=["cycle", "genotype", "length", "count"])
    parents = {"0023---": None, "0023AAA": "0023---", "0022AAA": "0023AAA", "0021AAA": "0022AAA"}
    layers = plot.muller_layers(abundance, parents, share=0.02)
    # 0021AAA never held 2%: its cells are 0022AAA's own; the unbanked key has its band.
    assert "0021AAA" not in layers["order"] and list(layers["own"]["0022AAA"]) == [10, 59]
    assert layers["parent"]["0022AAA"] == "0023AAA" and layers["parent"]["0023AAA"] == "0023---"
    assert layers["order"][-1] == "not banked" and list(layers["own"]["not banked"]) == [0, 1]
    # The child sits inside its parent, above half of the parent's own cells.
    assert list(layers["lower"]["0022AAA"]) == [45, 20] and list(layers["upper"]["0022AAA"]) == [55, 79]


def test_the_family_trees_highlighted_path_is_the_dominants_line_of_descent(drawn, banked_run, poollab):
    lineage = lab_json(poollab, banked_run, "lineage", "BANK", "--from", "run", "--json")
    assert drawn["family_tree"]["highlight"] == [g["name"] for g in lineage["lineage"]]
    assert drawn["line_of_descent"]["names"] == [g["name"] for g in lineage["lineage"]]
    assert len(drawn["family_tree"]["highlight"]) > 2


def test_a_large_tree_is_pruned_by_the_lab_and_keeps_the_dominants_line(tmp_path, banked_run, poollab, monkeypatch):
    monkeypatch.setattr(plot, "TREE_LIMIT", 15)
    said = []
    tree = plot.run_figures(banked_run, tmp_path, poollab=poollab, say=said.append).data["family_tree"]
    level = tree["pruned"]
    assert level and len(tree["genotypes"]) <= 15
    pruned = rundata.phylogeny(poollab, banked_run / "BANK", level, banked_run / "abundance.csv")
    assert tree["genotypes"] == list(pruned["name"])
    assert set(tree["highlight"]) <= set(tree["genotypes"])
    assert any(f"reached {level} live cells" in line for line in said)


def test_births_deaths_are_per_live_cell_and_lengths_a_median_in_a_band(drawn, banked_run):
    stats = pd.read_csv(banked_run / "stats.csv")
    row = stats.iloc[10]
    interval = row["cycle"] - stats.iloc[9]["cycle"]
    assert drawn["births_deaths"]["births"][10] == pytest.approx(1000 * row["births"] / interval / row["populationMean"])
    assert drawn["births_deaths"]["exactShare"][10] == pytest.approx(row["exactBirths"] / row["births"])
    lengths = drawn["lengths"]
    assert (lengths["p10"] <= lengths["median"]).all() and (lengths["median"] <= lengths["p90"]).all()
    assert drawn["genotypes"]["banked"][-1] == stats["banked"].iloc[-1]


def test_lengths_and_the_heat_map_take_the_whole_range_and_go_log_when_it_is_wide(tmp_path):
    # Rare 1458-word giants beside a pool of 18-word genomes: the median and its band stay at 18-19
    # words on a linear axis, and the heat map reaches 1458 on a log one.
    (tmp_path / "stats.csv").write_text("cycle,population,memSpace,meanLength,minLength,maxLength,genotypes\n"
                                        "100,100,2000,32.4,18,1458,3\n200,100,2000,32.4,18,1458,3\n")
    (tmp_path / "abundance.csv").write_text("cycle,genotype,length,count\n" + "".join(
        f"{c},0018AAA,18,85\n{c},0019AAA,19,14\n{c},1458AAA,1458,1\n" for c in (100, 200)))
    figures = plot.run_figures(tmp_path, tmp_path / "figures", say=lambda _: None).data
    assert list(figures["lengths"]["median"]) == [18, 18] and not figures["lengths"]["log"]
    assert list(figures["lengths"]["p90"]) == [19, 19]
    heat = figures["length_heatmap"]
    assert heat["lengths"] == (18, 1458) and heat["log"] and heat["ylim"][1] >= 1458


def write_results(path, rows):
    with open(path, "w", newline="") as file:
        writer = csv.writer(file)
        writer.writerow(["point", "seed", "errorRate", "population", "populationLastTenth", "banked",
                         "instructionsPerSecond", "shortestReplicatorLength", "shortestReplicatorFound", "dir"])
        writer.writerows(rows)


def test_the_sweep_figure_shows_n_the_interval_and_counts_what_is_missing(tmp_path):
    rows = []
    for rate, values in ((250, [10, 12, 14]), (1000, [20, 22, 24]), (25000, [30, 30, None])):
        for seed, value in enumerate(values, start=1):
            rows.append([f"errorRate={rate}", seed, rate, 500, 480 + seed, 100, 1e7, value,
                         "yes" if value is not None else "no", f"errorRate={rate}/{seed}"])
    write_results(tmp_path / "results.csv", rows)
    figures = plot.sweep_figures(tmp_path / "results.csv", tmp_path / "figures", ["errorRate"], say=print)
    assert sorted(p.name for p in figures.written) == ["speed_errorRate.png", "sweep_errorRate.png"]
    panels = figures.data["sweep_errorRate"]
    assert "instructionsPerSecond" not in panels and "instructionsPerSecond" in figures.data["speed_errorRate"]
    shortest = panels["shortestReplicatorLength"]
    line = shortest["lines"][None]
    assert list(line["x"]) == [250, 1000, 25000] and list(line["n"]) == [3, 3, 2]
    assert list(line["mean"]) == [12, 22, 30] and shortest["missing"] == 1
    # Student's t for 3 values: 4.303 times the standard error.
    assert line["ci"][0] == pytest.approx(4.303 * 2 / math.sqrt(3), rel=1e-3)
    # The population is drawn as its last tenth's mean, beside the end's snapshot.
    assert panels["population"]["column"] == "populationLastTenth"
    assert list(panels["population"]["end"]) == [500, 500, 500]


def test_the_sweep_draws_log_x_for_values_spanning_more_than_ten_times(tmp_path):
    import matplotlib.pyplot as plt

    rows = [[f"errorRate={r}", 1, r, 500, 500, 1, 1, 20, "yes", f"errorRate={r}/1"] for r in (250, 25000)]
    write_results(tmp_path / "results.csv", rows)
    results = rundata.read_table(tmp_path / "results.csv", {"point", "seed"})
    for log_x, scale in ((True, "log"), (False, "linear")):
        figure, axes = plt.subplots()
        plot.sweep_panel(axes, results, "errorRate", "population", [], log_x)
        assert axes.get_xscale() == scale
        plt.close(figure)
    saved = plot.sweep_figures(tmp_path / "results.csv", tmp_path / "f", ["errorRate"], say=print)
    assert saved.written


def test_the_labs_json_outputs_are_drawn_from_their_own_numbers(tmp_path, banked_run, poollab):
    # The landscape of a 3-word genome that does not copy itself, one position of it.
    (tmp_path / "three").write_text("NOP\nNOP\nNOP\n")
    landscape = tmp_path / "landscape.json"
    landscape.write_text(json.dumps(lab_json(poollab, tmp_path, "landscape", "three", "--positions", "0",
                                             "--cycles", "300", "--json")))
    done = run_tool("plot", landscape, "-o", tmp_path / "out")
    assert done.returncode == 0, done.stderr
    data = plot.lab_figures(landscape, tmp_path / "out").data["landscape"]
    total = sum(data["fractions"].values())
    assert list(data["positions"]) == [0] and total == pytest.approx([1.0])
    assert data["fractions"]["beneficial"][0] == 0 or data["fractions"]["lethal"][0] < 1

    ecology = lab_json(poollab, banked_run, "ecology", ".", "--every", 20, "--json", "--cache", tmp_path / "cache.csv")
    (tmp_path / "ecology.json").write_text(json.dumps(ecology))
    shares = plot.lab_figures(tmp_path / "ecology.json", tmp_path / "out").data["ecology"]["shares"]
    assert np.allclose(sum(shares.values()), 1.0)
    first = ecology["intervals"][0]
    assert shares["replicators"][0] == pytest.approx(first["replicators"] / first["liveCells"])

    (tmp_path / "other.json").write_text('{"what": 1}')
    done = run_tool("plot", tmp_path / "other.json", "-o", tmp_path / "out")
    assert done.returncode == 1 and "not the --json output of poollab" in done.stderr
