"""poolsim-plot: the standard figures of a run, or of a sweep (a directory with results.csv)."""

import argparse
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
from matplotlib.colors import LogNorm  # noqa: E402

from poolsim_lab import islands_plot, rundata  # noqa: E402
from poolsim_lab.programs import ProgramError, find_program  # noqa: E402

# The settings a title always names; a sweep's own settings of the run come first.
TITLE_SETTINGS = ["reaperThreshold", "errorRate", "rayRate", "searchRange", "slicer"]
DEFAULT_THRESHOLD = 20000
LEADING_GENOTYPES = 10
# The summary figures drawn against each swept setting.
SWEEP_FIGURES = ["population", "memSpace", "genotypes", "births", "deaths", "banked", "instructionsPerSecond",
                 "frozen", "shortestReplicatorLength"]


def subtitle(run):
    """"seed 7; errorRate=1000 ..." from what the run recorded about itself."""
    summary = run.summary or {}
    settings = dict(summary.get("settings", {}))
    chosen = dict((run.record or {}).get("settings", {}))
    names = list(chosen) + [n for n in TITLE_SETTINGS if n not in chosen and n in settings]
    values = {**settings, **chosen}
    seed = summary.get("seed")
    text = f"{run.name}: seed {seed if seed is not None else 'unknown'}"
    shown = " ".join(f"{n}={values[n]}" for n in names if n in values)
    if settings.get("banker"):
        shown += " banker=1"
    return text + (f"; {shown}" if shown else "")


class Figures:
    def __init__(self, out, svg):
        self.out, self.suffix, self.written = Path(out), ".svg" if svg else ".png", []
        self.out.mkdir(parents=True, exist_ok=True)

    def save(self, figure, name):
        path = self.out / (name + self.suffix)
        figure.tight_layout()
        figure.savefig(path, dpi=100)
        plt.close(figure)
        self.written.append(path)


def _figure(title, run):
    figure, axes = plt.subplots(figsize=(9, 5))
    # Over the whole figure: a colour bar or a legend beside the axes would push it off the edge.
    figure.suptitle(f"{title}\n{subtitle(run)}", fontsize=10)
    return figure, axes


def population(figures, run):
    stats = run.stats
    figure, axes = _figure("Population and memSpace", run)
    axes.plot(stats["cycle"], stats["population"], color="tab:blue", label="population (cells)")
    axes.set_xlabel("cycle")
    axes.set_ylabel("population (cells)", color="tab:blue")
    words = axes.twinx()
    words.plot(stats["cycle"], stats["memSpace"], color="tab:orange", label="memSpace (words)")
    threshold = (run.summary or {}).get("settings", {}).get("reaperThreshold", DEFAULT_THRESHOLD)
    words.axhline(threshold, color="tab:red", linestyle="--", label=f"reaperThreshold {threshold}")
    words.set_ylabel("memSpace (pool words in use)", color="tab:orange")
    lines = axes.get_legend_handles_labels()
    more = words.get_legend_handles_labels()
    axes.legend(lines[0] + more[0], lines[1] + more[1], loc="best")
    figures.save(figure, "population")


def births_deaths(figures, run):
    stats = run.stats
    figure, axes = _figure("Births and deaths per interval", run)
    for column, colour in (("births", "tab:green"), ("exactBirths", "tab:olive"), ("deaths", "tab:red")):
        if column in stats:
            axes.step(stats["cycle"], stats[column], where="post", color=colour, label=column)
    axes.set_xlabel("cycle")
    every = int(stats["cycle"].diff().median()) if len(stats) > 1 else 0
    axes.set_ylabel(f"count per interval of {every} cycles" if every else "count per interval")
    axes.legend()
    figures.save(figure, "births_deaths")


def lengths(figures, run):
    stats = run.stats
    figure, axes = _figure("Genome length: mean, shortest and longest", run)
    axes.fill_between(stats["cycle"], stats["minLength"], stats["maxLength"], color="tab:blue", alpha=0.2,
                      label="shortest to longest")
    axes.plot(stats["cycle"], stats["meanLength"], color="tab:blue", label="mean")
    axes.plot(stats["cycle"], stats["minLength"], color="tab:blue", linewidth=0.6)
    axes.plot(stats["cycle"], stats["maxLength"], color="tab:blue", linewidth=0.6)
    axes.set_xlabel("cycle")
    axes.set_ylabel("genome length (words)")
    axes.legend()
    figures.save(figure, "lengths")


def genotypes(figures, run):
    stats = run.stats
    figure, axes = _figure("Genotypes alive and banked", run)
    axes.plot(stats["cycle"], stats["genotypes"], label="genotypes alive")
    if "banked" in stats:
        axes.plot(stats["cycle"], stats["banked"], label="genotypes banked (so far)")
    axes.set_xlabel("cycle")
    axes.set_ylabel("genotypes")
    axes.legend()
    figures.save(figure, "genotypes")


def length_heatmap(figures, run):
    table = run.abundance.groupby(["length", "cycle"])["count"].sum().unstack(fill_value=0)
    # One row per length, so rare long genomes keep their own thin row.
    table = table.reindex(range(int(table.index.min()), int(table.index.max()) + 1), fill_value=0)
    figure, axes = _figure("Cells of each genome length over time", run)
    counts = table.to_numpy().astype(float)
    cells_by_length = counts.sum(axis=1).cumsum()
    # The few giants would squash the picture: show the lengths that hold 99.9% of the cells.
    top = table.index[min(np.searchsorted(cells_by_length, 0.999 * cells_by_length[-1]), len(table) - 1)]
    counts[counts == 0] = np.nan
    mesh = axes.pcolormesh(table.columns.to_numpy(), table.index.to_numpy(), counts, shading="nearest",
                           cmap="viridis", norm=LogNorm(vmin=1, vmax=max(2, np.nanmax(counts))))
    axes.set_ylim(table.index.min() - 0.5, top + max(2, top // 10))
    figure.colorbar(mesh, ax=axes, label="cells")
    axes.set_xlabel("cycle")
    axes.set_ylabel("genome length (words)")
    figures.save(figure, "length_heatmap")


def abundance(figures, run):
    table = run.abundance.pivot_table(index="cycle", columns="genotype", values="count", aggfunc="sum", fill_value=0)
    leading = table.sum().sort_values(ascending=False).index[:LEADING_GENOTYPES]
    others = table.drop(columns=leading).sum(axis=1)
    figure, axes = _figure(f"Abundance of the {len(leading)} leading genotypes", run)
    series = [table[g] for g in leading] + [others]
    labels = list(leading) + ["all others"]
    colours = list(plt.cm.tab10.colors[: len(leading)]) + ["lightgrey"]
    axes.stackplot(table.index, *series, labels=labels, colors=colours, linewidth=0)
    axes.set_xlabel("cycle")
    axes.set_ylabel("cells")
    axes.legend(loc="upper left", bbox_to_anchor=(1.01, 1), fontsize=8)
    figures.save(figure, "abundance")


def family_tree(figures, run, tree):
    figure, axes = _figure("Family tree of the gene bank", run)
    by_id = tree.set_index("id")
    for row in tree.itertuples(index=False):
        for parent in rundata.parent_ids(row.ancestor_list):
            if parent in by_id.index:
                # Along the parent's length until the child is banked, then to the child's length:
                # a line of descent stays level while its length holds and steps where it changes.
                parent_length = by_id.at[parent, "length"]
                axes.plot([by_id.at[parent, "origin_time"], row.origin_time, row.origin_time],
                          [parent_length, parent_length, row.length], color="grey", linewidth=0.5, zorder=1)
    roots = tree[[not rundata.parent_ids(a) for a in tree["ancestor_list"]]]
    axes.scatter(tree["origin_time"], tree["length"], s=10, zorder=2, label="genotype")
    axes.scatter(roots["origin_time"], roots["length"], s=40, marker="s", color="tab:red", zorder=3, label="root")
    axes.set_xlabel("banking cycle")
    axes.set_ylabel("genome length (words)")
    axes.legend()
    figures.save(figure, "family_tree")


def run_figures(path, out, svg=False, poollab=None, say=rundata.warn_on_stderr):
    """Every figure the run's files allow; the paths written."""
    run = rundata.load_run(path, say)
    figures = Figures(out, svg)
    population(figures, run)
    if {"births", "deaths"} <= set(run.stats.columns):
        births_deaths(figures, run)
    else:
        say("no births and deaths in the stats file: no births_deaths figure")
    lengths(figures, run)
    genotypes(figures, run)
    if run.abundance is not None and len(run.abundance):
        length_heatmap(figures, run)
        abundance(figures, run)
    else:
        say("no abundance file (poolsim --abundance): no length_heatmap and abundance figures")
    if run.bank is None:
        say("no gene bank (the run had banker off): no family_tree figure")
    elif poollab is None:
        say("no poollab program: no family_tree figure")
    else:
        tree = rundata.phylogeny(poollab, run.bank)
        if len(tree):
            family_tree(figures, run, tree)
        else:
            say("the gene bank is empty: no family_tree figure")
    return figures.written


def sweep_figures(results_csv, out, swept=None, svg=False, say=rundata.warn_on_stderr):
    """For each swept setting, one figure with a panel per summary figure: every seed's value and
    the mean, one line for each combination of the other swept settings."""
    results = rundata.read_table(results_csv, {"point", "seed"}, say)
    if swept is None:
        fixed = {"point", "seed", "dir", "shortestReplicator", *SWEEP_FIGURES, "cycles", "instructions", "seconds",
                 "exactBirths", "failedSpawns", "shortestReplicatorLength"}
        swept = [c for c in results.columns if c not in fixed]
    figures = Figures(out, svg)
    shown = [f for f in SWEEP_FIGURES if f in results and results[f].notna().any()]
    for setting in swept:
        others = [s for s in swept if s != setting]
        columns = 3
        rows = (len(shown) + columns - 1) // columns
        figure, panels = plt.subplots(rows, columns, figsize=(4 * columns, 3.2 * rows), squeeze=False)
        seeds = sorted(results["seed"].unique())
        figure.suptitle(f"Summary figures against {setting}, spread over seeds {', '.join(map(str, seeds))}",
                        fontsize=11)
        groups = results.groupby(others) if others else [((), results)]
        for index, name in enumerate(shown):
            axes = panels[index // columns][index % columns]
            for key, group in groups:
                key = key if isinstance(key, tuple) else (key,)
                label = " ".join(f"{o}={v}" for o, v in zip(others, key)) or None
                values = group[[setting, name]].dropna()
                mean = values.groupby(setting)[name].mean()
                line = axes.plot(mean.index, mean.to_numpy(), marker="o", label=label)[0]
                axes.scatter(values[setting], values[name], s=12, alpha=0.5, color=line.get_color())
            axes.set_xlabel(setting)
            axes.set_ylabel(name + (" (cycle)" if name == "frozen" else ""))
            if others and index == 0:
                axes.legend(fontsize=7)
        for index in range(len(shown), rows * columns):
            panels[index // columns][index % columns].axis("off")
        figures.save(figure, f"sweep_{setting}")
    return figures.written


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="poolsim-plot",
        description="Figures of a poolsim run: population and memSpace, births and deaths, genome lengths, genotypes, "
                    "a heat map of lengths, the leading genotypes' abundance and the gene bank's family tree. RUN is "
                    "a run directory (with the run's --stats, --abundance, --summary and bank) or one stats file; a "
                    "sweep's directory (with results.csv) gives the figures against each swept setting.")
    parser.add_argument("run", metavar="RUN", help="run directory, stats file, sweep directory or islands directory")
    parser.add_argument("-o", "--out", metavar="DIR", help="where the figures go (default RUN/figures)")
    parser.add_argument("--svg", action="store_true", help="SVG instead of PNG")
    parser.add_argument("--poollab", metavar="PATH",
                        help="the poollab program (default $POOLLAB, else the one built in build/)")
    arguments = parser.parse_args(sys.argv[1:] if argv is None else argv)
    source = Path(arguments.run)
    out = Path(arguments.out) if arguments.out else (source.parent if source.is_file() else source) / "figures"

    def say(text):
        print(f"poolsim-plot: {text}", file=sys.stderr)

    try:
        if source.is_dir() and islands_plot.is_islands_experiment(source):
            written = islands_plot.experiment_figures(source, out, arguments.svg)
        elif source.is_dir() and (source / "results.csv").is_file():
            recorded = source / "experiment.json"
            identity = rundata.read_json(recorded, say) if recorded.is_file() else None
            # Without the record, the swept settings are the columns results.csv has beyond its own.
            swept = list(identity["grid"]) if isinstance(identity, dict) and "grid" in identity else None
            written = sweep_figures(source / "results.csv", out, swept, arguments.svg, say)
        else:
            try:
                poollab = find_program("poollab", arguments.poollab)
            except ProgramError as error:
                if arguments.poollab:
                    raise
                poollab = None
                say(str(error))
            written = run_figures(source, out, arguments.svg, poollab, say)
    except (rundata.RunDataError, ProgramError, islands_plot.IslandsPlotError) as error:
        say(str(error))
        return 1
    for path in written:
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
