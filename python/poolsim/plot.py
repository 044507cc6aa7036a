"""poolsim-plot: the standard figures of a run, of a sweep (a directory with results.csv), or of
one of the lab's JSON outputs (poollab landscape, lineage or ecology, with --json).

Every figure function returns the data it drew (and Figures keeps it under the figure's name), so
that what a figure shows can be checked without reading pixels."""

import argparse
import json
import math
import subprocess
import sys
import textwrap
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
from matplotlib.collections import LineCollection  # noqa: E402
from matplotlib.colors import LogNorm  # noqa: E402

from poolsim import rundata
from poolsim.experiments import islands_plot  # noqa: E402
from poolsim.programs import ProgramError, find_program  # noqa: E402

# The settings a title always names; a sweep's own settings of the run come first.
TITLE_SETTINGS = ["reaperThreshold", "errorRate", "rayRate", "searchRange", "slicer"]
# A clade that never held this share of the live cells is drawn as part of its parent's band.
MULLER_SHARE = 0.02
# Clades named in the Muller plot's legend, the largest first.
MULLER_LEGEND = 12
# Above this many genotypes the family tree keeps only those that reached some abundance.
TREE_LIMIT = 500
# A range of values wider than this factor is drawn on a log axis.
WIDE = 10
VERDICT_COLOURS = {"replicator": "tab:blue", "parasite": "tab:red", "sterile": "dimgrey", None: "silver"}
# The summary measures of the sweep figure, each with its mean over the last tenth of the run when
# results.csv has one; what a run is (its speed) is drawn apart from what it found.
SWEEP_MEASURES = ["population", "memSpace", "genotypes", "meanLength", "births", "deaths", "banked", "frozen",
                  "shortestReplicatorLength"]
SWEEP_MACHINE = ["instructionsPerSecond"]
# The measures whose results.csv value is the end's snapshot (births, deaths and banked there are
# totals over the whole run, not comparable with the last tenth's rate).
SNAPSHOTS = {"population", "memSpace", "genotypes"}
TAIL = "LastTenth"
MEASURE_LABELS = {"population": "population (cells)", "memSpace": "memSpace (words)",
                  "genotypes": "genotypes alive", "meanLength": "mean genome length (words)",
                  "births": "births", "deaths": "deaths", "banked": "genotypes banked",
                  "frozen": "frozen since (cycle)", "shortestReplicatorLength": "shortest replicator (words)",
                  "instructionsPerSecond": "instructions per second"}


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


def wrap(text, width=95):
    return "\n".join(textwrap.fill(line, width) for line in text.split("\n"))


class Figures:
    def __init__(self, out, svg):
        self.out, self.suffix, self.written = Path(out), ".svg" if svg else ".png", []
        self.data = {}
        self.out.mkdir(parents=True, exist_ok=True)

    def save(self, figure, name, data=None):
        path = self.out / (name + self.suffix)
        figure.savefig(path, dpi=100, bbox_inches="tight")
        plt.close(figure)
        self.written.append(path)
        self.data[name] = data
        return data


def _figure(title, run_or_text, rows=1, columns=1, size=(10, 5), sharex=True):
    figure, axes = plt.subplots(rows, columns, figsize=size, squeeze=False, sharex=sharex, layout="constrained")
    text = run_or_text if isinstance(run_or_text, str) else subtitle(run_or_text)
    figure.suptitle(wrap(f"{title}\n{text}"), fontsize=10)
    return figure, axes


def _legend_outside(axes, **options):
    handles, labels = axes.get_legend_handles_labels()
    if handles:
        axes.legend(handles, labels, loc="upper left", bbox_to_anchor=(1.01, 1), fontsize=8, borderaxespad=0,
                    **options)


def _interval(stats):
    """The cycles each stats row counts over."""
    cycles = stats["cycle"].to_numpy(dtype=float)
    return np.diff(cycles, prepend=cycles[0] - (cycles[1] - cycles[0] if len(cycles) > 1 else cycles[0]))


def population(figures, run):
    stats = run.stats
    banded = {"populationMean", "populationMin", "populationMax"} <= set(stats.columns)
    figure, axes = _figure("Population and memSpace" + (" over each interval (mean, and least to most)" if banded
                                                         else " (one sample per row)"), run, 2, 1, (10, 6))
    top, bottom = axes[0][0], axes[1][0]
    data = {"cycle": stats["cycle"].to_numpy()}
    for axes_, name, colour, unit in ((top, "population", "tab:blue", "cells"),
                                      (bottom, "memSpace", "tab:orange", "words")):
        if {f"{name}Mean", f"{name}Min", f"{name}Max"} <= set(stats.columns):
            axes_.fill_between(stats["cycle"], stats[f"{name}Min"], stats[f"{name}Max"], color=colour, alpha=0.2,
                               linewidth=0, label="least to most in the interval")
            axes_.plot(stats["cycle"], stats[f"{name}Mean"], color=colour, label="interval mean")
            data[name] = stats[f"{name}Mean"].to_numpy()
            data[name + "Band"] = (stats[f"{name}Min"].to_numpy(), stats[f"{name}Max"].to_numpy())
        else:
            axes_.plot(stats["cycle"], stats[name], color=colour, label=f"{name} at the row's cycle")
            data[name] = stats[name].to_numpy()
        axes_.set_ylabel(f"{name} ({unit})")
    # Only the run's summary knows the threshold it ran with; a default would be a guess.
    threshold = (run.summary or {}).get("settings", {}).get("reaperThreshold")
    if threshold is not None:
        bottom.axhline(threshold, color="tab:red", linestyle="--", label=f"reaperThreshold {threshold}")
    bottom.set_xlabel("cycle")
    _legend_outside(top)
    _legend_outside(bottom)
    return figures.save(figure, "population", data)


def births_deaths(figures, run):
    stats = run.stats
    every = _interval(stats)
    live = stats["populationMean"] if "populationMean" in stats else stats["population"]
    live = live.to_numpy(dtype=float)
    per_cell = {}
    figure, axes = _figure("Births and deaths per live cell, and the share of exact copies", run, 2, 1, (10, 6))
    top, bottom = axes[0][0], axes[1][0]
    with np.errstate(divide="ignore", invalid="ignore"):
        for column, colour in (("births", "tab:green"), ("deaths", "tab:red")):
            rate = np.where(live > 0, 1000 * stats[column].to_numpy(dtype=float) / every / live, np.nan)
            per_cell[column] = rate
            top.plot(stats["cycle"], rate, color=colour, label=column, linewidth=1.2 if column == "births" else 0.8,
                     linestyle="-" if column == "births" else "--")
        exact = None
        if "exactBirths" in stats:
            births = stats["births"].to_numpy(dtype=float)
            exact = np.where(births > 0, stats["exactBirths"].to_numpy(dtype=float) / births, np.nan)
            bottom.plot(stats["cycle"], exact, color="tab:olive", label="exact copies / births")
    top.set_ylabel("per live cell\nper 1000 cycles")
    bottom.set_ylabel("share of births\nthat are exact copies")
    bottom.set_ylim(0, 1.02)
    bottom.set_xlabel("cycle")
    _legend_outside(top)
    _legend_outside(bottom)
    return figures.save(figure, "births_deaths", {"cycle": stats["cycle"].to_numpy(), **per_cell, "exactShare": exact})


def _weighted_quantiles(values, weights, quantiles):
    order = np.argsort(values)
    values, weights = np.asarray(values, dtype=float)[order], np.asarray(weights, dtype=float)[order]
    cumulative = np.cumsum(weights)
    if cumulative[-1] <= 0:
        return [np.nan] * len(quantiles)
    # The first value whose cumulative weight reaches the quantile: a length the cells really have.
    return [values[min(np.searchsorted(cumulative, q * cumulative[-1]), len(values) - 1)] for q in quantiles]


def _counts(abundance):
    """The interval's mean cells of each genotype where the record has them, else the row's count."""
    return "meanCount" if "meanCount" in abundance.columns else "count"


def lengths(figures, run):
    stats = run.stats
    figure, axes = _figure("Genome length of the live cells", run)
    axes = axes[0][0]
    data = {"cycle": stats["cycle"].to_numpy(), "mean": stats["meanLength"].to_numpy()}
    if run.abundance is not None and len(run.abundance):
        weight = _counts(run.abundance)
        rows = []
        for cycle, group in run.abundance.groupby("cycle"):
            rows.append((cycle, *_weighted_quantiles(group["length"], group[weight], (0.1, 0.5, 0.9))))
        table = pd.DataFrame(rows, columns=["cycle", "p10", "median", "p90"])
        axes.fill_between(table["cycle"], table["p10"], table["p90"], color="tab:blue", alpha=0.25, linewidth=0,
                          label="10% to 90% of the cells")
        axes.plot(table["cycle"], table["median"], color="tab:blue", label="median")
        axes.plot(stats["cycle"], stats["meanLength"], color="black", linewidth=0.7, linestyle=":", label="mean")
        data.update(quantileCycle=table["cycle"].to_numpy(), p10=table["p10"].to_numpy(),
                    median=table["median"].to_numpy(), p90=table["p90"].to_numpy())
        low, high = np.nanmin(table["p10"]), np.nanmax(np.r_[table["p90"], stats["meanLength"]])
    else:
        axes.plot(stats["cycle"], stats["meanLength"], color="tab:blue", label="mean")
        axes.plot(stats["cycle"], stats["minLength"], color="tab:blue", linewidth=0.6, linestyle="--",
                  label="shortest")
        axes.plot(stats["cycle"], stats["maxLength"], color="tab:blue", linewidth=0.6, linestyle=":", label="longest")
        low, high = stats["minLength"].min(), stats["maxLength"].max()
    data["log"] = bool(low > 0 and high / low > WIDE)
    if data["log"]:
        axes.set_yscale("log")
    axes.set_xlabel("cycle")
    axes.set_ylabel("genome length (words)" + (", log scale" if data["log"] else ""))
    _legend_outside(axes)
    return figures.save(figure, "lengths", data)


def genotypes(figures, run):
    stats = run.stats
    banked = "banked" in stats
    figure, axes = _figure("Genotypes alive and banked", run, 2 if banked else 1, 1, (10, 6 if banked else 4))
    alive = axes[0][0]
    alive.plot(stats["cycle"], stats["genotypes"], color="tab:purple")
    alive.set_ylabel("genotypes alive\nat the row's cycle")
    data = {"cycle": stats["cycle"].to_numpy(), "alive": stats["genotypes"].to_numpy()}
    if banked:
        total = axes[1][0]
        total.plot(stats["cycle"], stats["banked"], color="tab:brown")
        total.set_ylabel("genotypes banked\nsince the start")
        data["banked"] = stats["banked"].to_numpy()
    axes[-1][0].set_xlabel("cycle")
    return figures.save(figure, "genotypes", data)


def length_heatmap(figures, run):
    weight = _counts(run.abundance)
    table = run.abundance.groupby(["length", "cycle"])[weight].sum().unstack(fill_value=0)
    shortest, longest = int(table.index.min()), int(table.index.max())
    # One row per length over the whole range, so rare long genomes keep their own thin row.
    table = table.reindex(range(shortest, longest + 1), fill_value=0)
    log = longest / max(shortest, 1) > WIDE
    figure, axes = _figure("Cells of each genome length over time" + (" (length on a log scale)" if log else ""), run)
    axes = axes[0][0]
    counts = table.to_numpy().astype(float)
    counts[counts == 0] = np.nan
    cycles = table.columns.to_numpy(dtype=float)
    # Edges half a row and half an interval around each value, so each cell is one length and one row.
    step = np.diff(cycles).min() if len(cycles) > 1 else 1.0
    x_edges = np.r_[cycles - step / 2, cycles[-1] + step / 2]
    y_edges = np.arange(shortest, longest + 2) - 0.5
    mesh = axes.pcolormesh(x_edges, y_edges, counts, shading="flat", cmap="viridis",
                           norm=LogNorm(vmin=min(1, np.nanmin(counts)), vmax=max(2, np.nanmax(counts))))
    if log:
        axes.set_yscale("log")
    axes.set_ylim(y_edges[0], y_edges[-1])
    figure.colorbar(mesh, ax=axes, label="cells" + (" (interval mean)" if weight == "meanCount" else ""))
    axes.set_xlabel("cycle")
    axes.set_ylabel("genome length (words)")
    return figures.save(figure, "length_heatmap", {"lengths": (shortest, longest), "ylim": axes.get_ylim(),
                                                    "log": log, "cells": table})


def _root_of_key(name, roots):
    """A genotype known by its key (0023-1a2b3c4d) that has the length of a loaded ancestor (0023---)
    is taken for it: the ancestors go under a key until their first exact offspring is banked."""
    if len(name) > 5 and name[4] == "-" and name[:4] + "---" in roots:
        return name[:4] + "---"
    return None


def muller_layers(abundance, parents, share=MULLER_SHARE):
    """The abundance record nested by descent: each genotype's band holds its own cells and, inside
    it, its descendants' bands (the parent's own cells half below and half above its children).

    parents: genotype name -> parent name (None for a root). Genotypes under a key that are no
    ancestor have no known parent and go to a band of their own, "not banked"; a clade that never
    held share of the live cells is added to its parent's own cells ("others" for a root).
    Returns cycles, population (cells per interval), order (parents before children), parent,
    own (cells of each band's genotype itself), lower and upper (each band's edges)."""
    weight = _counts(abundance)
    table = abundance.pivot_table(index="cycle", columns="genotype", values=weight, aggfunc="sum", fill_value=0)
    cycles = table.index.to_numpy()
    population = table.sum(axis=1).to_numpy(dtype=float)
    zero = np.zeros(len(cycles))
    roots = {n for n, p in parents.items() if p is None}
    own, parent = {}, {}
    for name in table.columns:
        node = name if name in parents else (_root_of_key(name, roots) or "not banked")
        own[node] = own.get(node, zero) + table[name].to_numpy(dtype=float)
    # Every ancestor of a live genotype belongs to the tree, alive at a row or not.
    for name in list(own):
        node = name
        while node is not None and node not in parent:
            up = parents.get(node) if node != "not banked" else None
            parent[node] = up if up in parents else None
            node = parent[node]
            if node is not None:
                own.setdefault(node, zero)
    first = {name: (int(np.flatnonzero(v)[0]) if v.any() else len(cycles)) for name, v in own.items()}

    def tree_order(parent):
        """Parents before children; siblings by their first row with cells, then by name."""
        children = {}
        for name, up in parent.items():
            children.setdefault(up, []).append(name)
        for siblings in children.values():
            siblings.sort(key=lambda c: (c in ("not banked", "others"), first.get(c, len(cycles)), c))
        order, stack = [], list(reversed(children.get(None, [])))
        while stack:
            name = stack.pop()
            order.append(name)
            stack.extend(reversed(children.get(name, [])))
        return order, children

    def clade_totals(order, parent):
        totals = {name: own[name].copy() for name in order}
        for name in reversed(order):
            if parent[name] is not None:
                totals[parent[name]] += totals[name]
        return totals

    order, children = tree_order(parent)
    totals = clade_totals(order, parent)
    with np.errstate(divide="ignore", invalid="ignore"):
        peak = {n: float(np.max(np.where(population > 0, totals[n] / population, 0))) for n in order}
    # From the roots down: a clade that never held the share joins its parent's own cells whole
    # (a root's go to "others").
    absorbed, kept = {}, {}
    for name in order:
        up = parent[name]
        if up in absorbed:
            absorbed[name] = absorbed[up]
        elif name != "not banked" and peak[name] < share:
            absorbed[name] = up if up is not None else "others"
        else:
            kept[name] = up
    if "others" in absorbed.values():
        kept["others"] = None
        own.setdefault("others", zero)
    for name, target in absorbed.items():
        own[target] = own[target] + own[name]
    parent = kept
    order, children = tree_order(parent)
    totals = clade_totals(order, parent)
    lower, upper, inside = {}, {}, {}
    bottom = zero
    for name in order:
        up = parent[name]
        if up is None:
            lower[name] = bottom
            bottom = bottom + totals[name]
        else:
            lower[name] = inside[up]
            inside[up] = inside[up] + totals[name]
        upper[name] = lower[name] + totals[name]
        inside[name] = lower[name] + own[name] / 2
    return {"cycles": cycles, "population": population, "order": order, "parent": parent,
            "own": {n: own[n] for n in order}, "lower": lower, "upper": upper, "weight": weight}


def _parents_of(run, tree):
    """Genotype -> parent name, from the family tree when there is one, else from the abundance
    record's parent column (which knows only the genotypes it saw alive)."""
    if tree is not None and len(tree):
        names = dict(zip(tree["id"], tree["name"]))
        return {row.name: (names.get(rundata.parent_ids(row.ancestor_list)[0])
                           if rundata.parent_ids(row.ancestor_list) else None) for row in tree.itertuples(index=False)}
    parents = {}
    if "parent" in run.abundance.columns:
        for name, up in run.abundance[["genotype", "parent"]].drop_duplicates("genotype").itertuples(index=False):
            if isinstance(up, str) and up:
                parents[name] = up
                parents.setdefault(up, None)
    return parents


def muller(figures, run, tree=None, verdicts=None):
    verdicts = verdicts or {}
    layers = muller_layers(run.abundance, _parents_of(run, tree))
    cycles = layers["cycles"]
    figure, axes = _figure(f"Muller plot: the live cells by genotype, each drawn inside its parent's band "
                           f"(clades below {MULLER_SHARE:.0%} of the cells merged into their parent"
                           + ("; hatched: parasites" if verdicts else "") + ")", run, size=(11, 5.5))
    axes = axes[0][0]
    peaks = {n: np.max(layers["upper"][n] - layers["lower"][n]) for n in layers["order"]}
    named = set(sorted(peaks, key=lambda n: -peaks[n])[:MULLER_LEGEND])
    palette = plt.cm.tab20.colors
    for index, name in enumerate(layers["order"]):
        special = name in ("not banked", "others")
        colour = "lightgrey" if special else palette[index % len(palette)]
        verdict = verdicts.get(name)
        label = None
        if name in named:
            label = name + (f" ({verdict})" if verdict else "")
        axes.fill_between(cycles, layers["lower"][name], layers["upper"][name], color=colour, linewidth=0,
                          hatch="////" if verdict == "parasite" else None, edgecolor="black" if verdict else None,
                          label=label)
    axes.plot(cycles, layers["population"], color="black", linewidth=0.6, label="all live cells")
    axes.set_xlim(cycles[0], cycles[-1])
    axes.set_xlabel("cycle")
    axes.set_ylabel("live cells" + (" (interval mean)" if layers["weight"] == "meanCount" else ""))
    _legend_outside(axes)
    return figures.save(figure, "muller", layers)


def dominant_lineage(tree, abundance):
    """The names from a root down to the most abundant banked genotype of the last abundance row."""
    if abundance is None or not len(abundance):
        return []
    last = abundance[abundance["cycle"] == abundance["cycle"].max()]
    banked = last[last["genotype"].isin(set(tree["name"]))]
    if not len(banked):
        return []
    dominant = banked.sort_values(_counts(abundance), ascending=False)["genotype"].iloc[0]
    by_id = tree.set_index("id")
    ids = dict(zip(tree["name"], tree["id"]))
    path, node, seen = [], ids[dominant], set()
    while node is not None and node not in seen:
        seen.add(node)
        path.append(by_id.at[node, "name"])
        up = rundata.parent_ids(by_id.at[node, "ancestor_list"])
        node = up[0] if up and up[0] in by_id.index else None
    return path[::-1]


def prune_level(tree, peak_cells, limit=TREE_LIMIT):
    """The least N of 2, 5, 10, 20, 50, ... for which the genotypes that reached N live cells and
    their ancestors are at most limit."""
    parents = {row.id: (rundata.parent_ids(row.ancestor_list) or [None])[0] for row in tree.itertuples(index=False)}
    ids = dict(zip(tree["name"], tree["id"]))
    level = 2
    while True:
        kept = set()
        for name, peak in peak_cells.items():
            if peak >= level and name in ids:
                node = ids[name]
                while node is not None and node not in kept:
                    kept.add(node)
                    node = parents.get(node)
        if len(kept) <= limit:
            return level
        level = level * 5 // 2 if str(level)[0] == "2" else level * 2


def family_tree(figures, run, tree, verdicts=None, pruned=None):
    verdicts = verdicts or {}
    peak = {}
    if run.abundance is not None and len(run.abundance):
        peak = run.abundance.groupby("genotype")["count"].max().to_dict()
    title = "Family tree of the gene bank: genotypes at their banking cycle and length, sized by their peak " \
            "live cells"
    if pruned:
        title += f"; only those that reached {pruned} live cells, and their ancestors"
    figure, axes = _figure(title, run, size=(11, 6))
    axes = axes[0][0]
    by_id = tree.set_index("id")
    segments = []
    for row in tree.itertuples(index=False):
        for up in rundata.parent_ids(row.ancestor_list):
            if up in by_id.index:
                segments.append([(by_id.at[up, "origin_time"], by_id.at[up, "length"]), (row.origin_time, row.length)])
    axes.add_collection(LineCollection(segments, colors="grey", linewidths=0.4, alpha=0.5, zorder=1))
    # By area, on a log scale: a 500-cell genotype stands out from a 2-cell one, a 5-cell one still shows.
    sizes = np.array([4 + 40 * math.log10(1 + peak.get(n, 0)) for n in tree["name"]])
    shown = {}
    for verdict in ("replicator", "parasite", "sterile", None):
        mask = np.array([verdicts.get(n) == verdict for n in tree["name"]])
        if not mask.any():
            continue
        label = {None: "not tested" if verdicts else "genotype"}.get(verdict, verdict)
        colour = VERDICT_COLOURS[verdict] if verdicts else "tab:blue"
        axes.scatter(tree["origin_time"][mask], tree["length"][mask], s=sizes[mask], color=colour,
                     alpha=0.7, edgecolors="none", zorder=2, label=label)
        shown[label] = int(mask.sum())
    line = dominant_lineage(tree, run.abundance)
    if line:
        rows = tree.set_index("name").loc[line]
        axes.plot(rows["origin_time"], rows["length"], color="tab:orange", linewidth=2.2, marker="o", markersize=4,
                  zorder=3, label=f"line of descent of {line[-1]}, the dominant at the end")
    roots = tree[[not rundata.parent_ids(a) for a in tree["ancestor_list"]]]
    axes.scatter(roots["origin_time"], roots["length"], s=50, marker="s", color="black", zorder=4, label="root")
    lengths_ = tree["length"]
    if lengths_.min() > 0 and lengths_.max() / lengths_.min() > WIDE:
        axes.set_yscale("log")
    axes.autoscale_view()
    axes.set_xlabel("banking cycle")
    axes.set_ylabel("genome length (words)")
    _legend_outside(axes, markerscale=0.7)
    return figures.save(figure, "family_tree", {"highlight": line, "genotypes": list(tree["name"]), "pruned": pruned,
                                                "counts": shown})


def ecology(figures, run_or_text, report):
    """The live cells of each interval split by the lab's verdict (poollab ecology --json)."""
    intervals = report["intervals"]
    cycles = np.array([i["cycle"] for i in intervals])
    live = np.array([i["liveCells"] for i in intervals], dtype=float)
    parts = {k: np.array([i[k] for i in intervals], dtype=float)
             for k in ("replicators", "parasites", "sterile", "untested")}
    with np.errstate(divide="ignore", invalid="ignore"):
        shares = {k: np.where(live > 0, v / live, 0) for k, v in parts.items()}
    figure, axes = _figure("Ecology: the share of the live cells that are replicators, parasites (of the interval's "
                           "dominant host) and sterile", run_or_text, 2, 1, (10, 6))
    top, bottom = axes[0][0], axes[1][0]
    colours = {"replicators": "tab:blue", "parasites": "tab:red", "sterile": "dimgrey", "untested": "lightgrey"}
    top.stackplot(cycles, *shares.values(), labels=list(shares), colors=[colours[k] for k in shares], linewidth=0)
    top.set_ylim(0, 1)
    top.set_ylabel("share of live cells")
    bottom.plot(cycles, live, color="black", label="live cells")
    bottom.plot(cycles, parts["parasites"], color="tab:red", label="parasites")
    bottom.set_ylabel("cells")
    bottom.set_xlabel("cycle")
    _legend_outside(top)
    _legend_outside(bottom)
    return figures.save(figure, "ecology", {"cycles": cycles, "shares": shares, "live": live})


def time_shift(figures, run_or_text, report):
    """poollab ecology --time-shift: parasites of interval i against the hosts of interval j."""
    matrix = report["matrix"]
    copies = np.array([[np.nan if c is None or c.get("copies") is None else c["copies"] for c in row]
                       for row in matrix], dtype=float)
    hosts = [h["cycle"] for h in report["hosts"]]
    parasites = [p["cycle"] for p in report["parasites"]]
    figure, axes = _figure("Time shift: exact copies a parasite of one time makes beside the dominant host of "
                           "another (blank: no parasite or no host; x: not a parasite there)", run_or_text,
                           size=(8, 7))
    axes = axes[0][0]
    image = axes.imshow(copies, origin="lower", cmap="magma", aspect="auto")
    for i, row in enumerate(matrix):
        for j, cell in enumerate(row):
            if cell is not None and cell.get("verdict") not in (None, "parasite"):
                axes.text(j, i, "x", ha="center", va="center", color="white", fontsize=7)
    ticks = range(0, len(hosts), max(1, len(hosts) // 10))
    axes.set_xticks(list(ticks), [str(hosts[t]) for t in ticks], rotation=45, fontsize=7)
    ticks = range(0, len(parasites), max(1, len(parasites) // 10))
    axes.set_yticks(list(ticks), [str(parasites[t]) for t in ticks], fontsize=7)
    axes.set_xlabel("cycle of the host")
    axes.set_ylabel("cycle of the parasite")
    figure.colorbar(image, ax=axes, label="exact copies of the parasite")
    return figures.save(figure, "time_shift", {"copies": copies, "hosts": hosts, "parasites": parasites})


def landscape(figures, report, text):
    """poollab landscape --json: per position the fractions of its mutants by effect."""
    effects = ["lethal", "deleterious", "neutral", "beneficial"]
    colours = ["black", "tab:orange", "lightgrey", "tab:green"]
    positions = report["positions"]
    x = np.array([p["position"] for p in positions])
    fractions = {e: np.array([p["counts"][f"{e}Fraction"] for p in positions], dtype=float) for e in effects}
    figure, axes = _figure(f"Mutational landscape of {report['name']} ({report['length']} words, "
                           f"{report['verdict']}): the effect of every single-word mutant at each position", text,
                           size=(max(8, 0.35 * len(x) + 3), 5))
    axes = axes[0][0]
    bottom = np.zeros(len(x))
    for effect, colour in zip(effects, colours):
        axes.bar(x, fractions[effect], bottom=bottom, color=colour, width=0.85, label=effect)
        bottom += fractions[effect]
    words = [p["word"] or "after" for p in positions]
    axes.set_xticks(x, [f"{p} {w}" for p, w in zip(x, words)], rotation=90, fontsize=7)
    axes.set_ylim(0, 1)
    axes.set_ylabel("fraction of the position's mutants")
    axes.set_xlabel("position and the word there (substitutions and deletions of it, insertions before it)")
    _legend_outside(axes)
    return figures.save(figure, "landscape", {"positions": x, "fractions": fractions})


def _rate(test):
    """Exact copies per 1000 instructions in the set-up of the verdict."""
    if not test:
        return np.nan
    run = test.get("withHost") if test.get("verdict") == "parasite" else test.get("alone")
    return (run or {}).get("copiesPerThousandInstructions", np.nan)


def line_of_descent(figures, run_or_text, report):
    """poollab lineage --json: length and, with --test, replication rate along the line."""
    line = report["lineage"]
    cycles = np.array([g["cycle"] for g in line])
    length = np.array([g["length"] for g in line])
    rates = np.array([_rate(g.get("test")) for g in line], dtype=float)
    tested = bool(np.isfinite(rates).any())
    figure, axes = _figure(f"Line of descent of {report['genotype']}: each genotype at its banking cycle",
                           run_or_text, 2 if tested else 1, 1, (10, 6 if tested else 4))
    top = axes[0][0]
    top.step(cycles, length, where="post", color="tab:blue")
    top.plot(cycles, length, "o", color="tab:blue", markersize=4)
    top.set_ylabel("genome length (words)")
    if tested:
        bottom = axes[1][0]
        colours = [VERDICT_COLOURS.get((g.get("test") or {}).get("verdict")) for g in line]
        bottom.plot(cycles, rates, color="grey", linewidth=0.8)
        bottom.scatter(cycles, rates, c=colours, s=18, zorder=2)
        bottom.set_ylabel("exact copies per\n1000 instructions")
    axes[-1][0].set_xlabel("banking cycle")
    return figures.save(figure, "line_of_descent", {"names": [g["name"] for g in line], "cycles": cycles,
                                                    "lengths": length, "rates": rates})


def _lab_json(poollab, arguments, cwd, say, progress=False):
    """poollab's --json output, or None (said why); with progress its standard error (a line per
    test of a long ecology) goes to ours as it comes."""
    if progress:
        say(f"poollab {' '.join(arguments)}")
    done = subprocess.run([poollab, *arguments], cwd=cwd, stdout=subprocess.PIPE,
                          stderr=None if progress else subprocess.PIPE, text=True, check=False)
    if done.returncode != 0:
        lines = (done.stderr or "").strip().splitlines()
        reason = lines[-1] if lines else f"exit code {done.returncode}" + (", its reason above" if progress else "")
        say(f"poollab {' '.join(arguments)}: {reason}; no figure of it")
        return None
    return json.loads(done.stdout)


def _tested_verdicts(run):
    """The verdicts of the sweep's shortest-replicator search, where the run has them."""
    verdicts = {}
    for test in (run.record or {}).get("tests", []):
        verdicts[test["genotype"]] = "replicator" if test["replicator"] else test.get("verdict")
    return verdicts


def run_figures(path, out, svg=False, poollab=None, say=rundata.warn_on_stderr, lab=False, every=None):
    """Every figure the run's files allow; the Figures (written paths, and the data of each)."""
    run = rundata.load_run(path, say)
    figures = Figures(out, svg)
    population(figures, run)
    if {"births", "deaths"} <= set(run.stats.columns):
        births_deaths(figures, run)
    else:
        say("no births and deaths in the stats file: no births_deaths figure")
    lengths(figures, run)
    genotypes(figures, run)
    has_abundance = run.abundance is not None and len(run.abundance)
    if not has_abundance:
        say("no abundance file (poolsim --abundance): no length_heatmap and muller figures")
    tree = None
    verdicts = _tested_verdicts(run)
    if run.bank is None:
        say("no gene bank (the run had banker off): no family_tree figure")
    elif poollab is None:
        say("no poollab program: no family_tree and line_of_descent figures")
    else:
        tree = rundata.phylogeny(poollab, run.bank)
        if lab and has_abundance:
            report = _lab_json(poollab, ["ecology", ".", "--json",
                                         *(["--every", str(every)] if every else [])], run.directory, say, True)
            if report:
                ecology(figures, run, report)
                for interval in report["intervals"]:
                    for genotype in interval["genotypes"]:
                        if genotype["verdict"] in ("replicator", "parasite", "sterile"):
                            verdicts.setdefault(genotype["genotype"], genotype["verdict"])
            shift = _lab_json(poollab, ["ecology", ".", "--json", "--time-shift", "--every",
                                        str(_shift_every(run.abundance, every))], run.directory, say, True)
            if shift:
                time_shift(figures, run, shift)
    if has_abundance:
        length_heatmap(figures, run)
        muller(figures, run, tree, verdicts)
    if tree is not None:
        if not len(tree):
            say("the gene bank is empty: no family_tree figure")
        else:
            pruned = None
            if len(tree) > TREE_LIMIT and has_abundance:
                pruned = prune_level(tree, run.abundance.groupby("genotype")["count"].max().to_dict(), TREE_LIMIT)
                full = tree
                tree = rundata.phylogeny(poollab, run.bank, pruned, run.abundance_path)
                say(f"the bank holds {len(full)} genotypes: the family tree keeps the {len(tree)} that reached "
                    f"{pruned} live cells and their ancestors")
            family_tree(figures, run, tree, verdicts, pruned)
        if run.save is not None:
            # poollab runs in the run's directory, where the names are the run's own.
            arguments = ["lineage", run.bank.name, "--from", run.save.name, "--json"]
            for ancestor in ("Cell.1", "Cell.2"):
                if (run.directory / ancestor).is_file():
                    arguments += ["--ancestor", ancestor]
            report = _lab_json(poollab, arguments + (["--test"] if lab else []), run.directory, say)
            if report:
                line_of_descent(figures, run, report)
        else:
            say("no save of the run (poolsim --save): no line_of_descent figure")
    return figures


def _shift_every(abundance, every):
    """Every how many abundance rows the time-shift matrix takes one: at most about 15 a side,
    as the matrix costs a test per cell."""
    rows = abundance["cycle"].nunique()
    return max(every or 1, math.ceil(rows / 15))


def lab_figures(path, out, svg=False):
    """The figure of one of the lab's JSON outputs, told by its fields."""
    report = rundata.read_json(path)
    if not isinstance(report, dict):
        raise rundata.RunDataError(f"{path}: not a JSON object of poollab")
    figures = Figures(out, svg)
    text = f"{Path(path).name}"
    if {"positions", "mutants"} <= set(report):
        landscape(figures, report, text)
    elif "lineage" in report:
        line_of_descent(figures, text, report)
    elif "matrix" in report:
        time_shift(figures, text, report)
    elif "intervals" in report:
        ecology(figures, text, report)
    else:
        raise rundata.RunDataError(f"{path}: not the --json output of poollab landscape, lineage or ecology")
    return figures


# Student's t, two-sided 95%, for 1 to 30 degrees of freedom.
T95 = [12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228, 2.201, 2.179, 2.160, 2.145, 2.131,
       2.120, 2.110, 2.101, 2.093, 2.086, 2.080, 2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042]


def _t95(n):
    """The factor of the standard error for a 95% interval of the mean of n values."""
    if n < 2:
        return np.nan
    df = n - 1
    if df <= len(T95):
        return T95[df - 1]
    z = 1.959964
    # Beyond the table the Cornish-Fisher expansion is within 0.001 of the quantile.
    return z + (z ** 3 + z) / (4 * df) + (5 * z ** 5 + 16 * z ** 3 + 3 * z) / (96 * df ** 2)


def _numeric(values):
    return pd.to_numeric(values, errors="coerce")


def sweep_panel(axes, results, setting, measure, others, log_x, say_missing=True):
    """One measure against one setting: each run a jittered point, the mean with its 95% interval
    (Student's t) and n per value of the setting, one line per combination of the others; returns
    what it drew."""
    drawn = {"lines": {}, "missing": 0, "runs": len(results)}
    main = measure + TAIL if measure + TAIL in results.columns else measure
    groups = results.groupby(others) if others else [((), results)]
    xs = np.sort(results[setting].unique())
    spread = 0.04 if log_x else 0.015 * (xs.max() - xs.min() or 1)
    rng = np.random.default_rng(0)
    for key, group in groups:
        key = key if isinstance(key, tuple) else (key,)
        label = " ".join(f"{o}={v}" for o, v in zip(others, key)) or None
        values = _numeric(group[main])
        drawn["missing"] += int(values.isna().sum())
        present = group[values.notna()]
        y = values[values.notna()].to_numpy(dtype=float)
        x = present[setting].to_numpy(dtype=float)
        jitter = rng.uniform(-spread, spread, len(x))
        x_jittered = x * 10 ** jitter if log_x else x + jitter
        points = axes.scatter(x_jittered, y, s=10, alpha=0.45, zorder=2)
        summary = []
        for value in xs:
            at = y[x == value]
            if len(at):
                half = _t95(len(at)) * at.std(ddof=1) / math.sqrt(len(at)) if len(at) > 1 else np.nan
                summary.append((value, at.mean(), half, len(at)))
        if not summary:
            continue
        sx, mean, half, n = map(np.array, zip(*summary))
        axes.errorbar(sx, mean, yerr=np.where(np.isfinite(half), half, 0), color=points.get_facecolor()[0][:3],
                      marker="o", markersize=4, capsize=3, linewidth=1.2, label=label, zorder=3)
        for px, py, count in zip(sx, mean, n):
            axes.annotate(f"n={count}", (px, py), textcoords="offset points", xytext=(4, 4), fontsize=6)
        drawn["lines"][label] = {"x": sx, "mean": mean, "ci": half, "n": n}
    if main != measure and measure in SNAPSHOTS and measure in results:
        end = _numeric(results[measure])
        means = results.assign(v=end).groupby(setting)["v"].mean()
        axes.plot(means.index, means.to_numpy(), color="black", linestyle=":", marker="x", markersize=4,
                  linewidth=0.8, label="at the end (mean)", zorder=2)
        drawn["end"] = means
    if log_x:
        axes.set_xscale("log")
    positive = _numeric(results[main]).dropna()
    if len(positive) and positive.min() > 0 and positive.max() / positive.min() > 3 * WIDE:
        axes.set_yscale("log")
    what = MEASURE_LABELS.get(measure, measure)
    if main != measure and measure in ("births", "deaths"):
        what += " per 1000 cycles"
    axes.set_title(wrap(f"{what}, " + ("mean over the last tenth of the run" if main != measure
                                      else "at the end of the run"), 45), fontsize=8)
    axes.set_xlabel(setting + (" (log scale)" if log_x else ""))
    if drawn["missing"] and say_missing:
        why = ""
        if measure == "shortestReplicatorLength" and "shortestReplicatorFound" in results:
            capped = int((results["shortestReplicatorFound"].astype(str) == "no").sum())
            why = f" ({capped} searched without finding one)" if capped else ""
        axes.text(0.02, 0.97, f"{drawn['missing']} of {len(results)} runs without a value{why}",
                  transform=axes.transAxes, fontsize=7, va="top", color="tab:red")
    drawn["column"] = main
    return drawn


def sweep_figures(results_csv, out, swept=None, svg=False, say=rundata.warn_on_stderr, poollab=None, lab=False,
                  every=None):
    """For each swept setting, one figure with a panel per measure and one of the machine's speed,
    and the runs over time (sweep_time_figures); the Figures (written paths, and per figure the
    data of each panel)."""
    results = rundata.read_table(results_csv, {"point", "seed"}, say)
    if swept is None:
        own = {"point", "seed", "dir", "shortestReplicator", "shortestReplicatorFound", "shortestReplicatorTested",
               "cycles", "instructions", "seconds", "exactBirths", "failedSpawns", "start", "dominantLength",
               "dominantCount", *SWEEP_MEASURES, *SWEEP_MACHINE}
        swept = [c for c in results.columns if c not in own and not c.endswith(TAIL)]
    figures = Figures(out, svg)
    def has_values(measure):
        column = measure + TAIL if measure + TAIL in results else measure
        if column not in results:
            return False
        # A search that found nothing in every run is a finding; frozen empty in every run is not.
        searched = measure == "shortestReplicatorLength" and "shortestReplicatorFound" in results \
            and results["shortestReplicatorFound"].notna().any()
        return bool(_numeric(results[column]).notna().any() or searched)

    shown = [m for m in SWEEP_MEASURES if has_values(m)]
    seeds = sorted(results["seed"].unique())
    for setting in swept if shown else []:
        values = _numeric(results[setting])
        numeric = values.notna().all()
        if not numeric:
            # Text values stand at evenly spaced places, in the order of the results.
            places = {v: i for i, v in enumerate(dict.fromkeys(results[setting]))}
            results = results.assign(**{setting: results[setting].map(places)})
            values = results[setting]
        log_x = bool(numeric and values.min() > 0 and values.max() / values.min() > WIDE)
        others = [s for s in swept if s != setting]
        columns = 3
        rows = (len(shown) + columns - 1) // columns
        figure, panels = plt.subplots(rows, columns, figsize=(4.2 * columns, 3.4 * rows), squeeze=False)
        figure.suptitle(wrap(f"Measures against {setting}: each run a point (jittered), the mean with its 95% "
                             f"interval and n per value; {len(results)} runs, seeds {_seed_text(seeds)}", 110),
                        fontsize=10)
        data = {}
        for index, measure in enumerate(shown):
            axes = panels[index // columns][index % columns]
            data[measure] = sweep_panel(axes, results, setting, measure, others, log_x)
            if not numeric:
                axes.set_xticks(list(places.values()), list(places.keys()), fontsize=7)
        for index in range(len(shown), rows * columns):
            panels[index // columns][index % columns].axis("off")
        handles, labels = panels[0][0].get_legend_handles_labels()
        if handles:
            figure.legend(handles, labels, loc="upper left", bbox_to_anchor=(1.0, 0.95), fontsize=8)
        figure.tight_layout()
        figures.save(figure, f"sweep_{setting}", data)
        machine = [m for m in SWEEP_MACHINE if m in results and _numeric(results[m]).notna().any()]
        if machine:
            figure, panels = plt.subplots(1, len(machine), figsize=(5, 3.4), squeeze=False)
            figure.suptitle(wrap(f"The machine's speed against {setting} (not a measure of the pool)", 60),
                            fontsize=9)
            speed = {m: sweep_panel(panels[0][i], results, setting, m, others, log_x) for i, m in enumerate(machine)}
            figure.tight_layout()
            figures.save(figure, f"speed_{setting}", speed)
    if "dir" in results:
        sweep_time_figures(Path(results_csv).parent, results, figures, say, poollab, lab, every)
    return figures


def _point_colours(points):
    palette = plt.cm.viridis(np.linspace(0, 0.9, len(points))) if len(points) > 1 else ["tab:blue"]
    return dict(zip(points, palette))


def _over_time(axes, series, colours, log=False):
    """Each run a thin line in its point's colour, each point's mean over its runs a thick one;
    returns per point the mean and the number of runs."""
    drawn = {}
    for point, runs_ in series.items():
        for cycles, values in runs_:
            axes.plot(cycles, values, color=colours[point], linewidth=0.5, alpha=0.35)
        table = pd.concat([pd.Series(v, index=c) for c, v in runs_], axis=1)
        mean = table.mean(axis=1)
        axes.plot(mean.index, mean.to_numpy(), color=colours[point], linewidth=2,
                  label=f"{point} (mean of {len(runs_)})")
        drawn[point] = {"cycles": mean.index.to_numpy(), "mean": mean.to_numpy(), "n": len(runs_)}
    if log:
        axes.set_yscale("log")
    return drawn


def sweep_time_figures(sweep, results, figures, say=rundata.warn_on_stderr, poollab=None, lab=False, every=None,
                       jobs=4):
    """The runs of a sweep over time, each point in its own colour: population, genome length and
    genotypes alive (sweep_time); with lab, the shares of replicators and parasites per interval
    from poollab ecology of each run (sweep_ecology)."""
    points = list(dict.fromkeys(results["point"]))
    colours = _point_colours(points)
    series = {name: {p: [] for p in points} for name in ("population", "meanLength", "genotypes")}
    loaded = []
    for row in results.itertuples(index=False):
        directory = Path(sweep) / str(row.dir)
        try:
            run = rundata.load_run(directory, say)
        except rundata.RunDataError as error:
            say(f"{error}; left out of sweep_time")
            continue
        loaded.append((row.point, run))
        stats = run.stats
        cycles = stats["cycle"].to_numpy()
        series["population"][row.point].append(
            (cycles, (stats["populationMean"] if "populationMean" in stats else stats["population"]).to_numpy()))
        series["meanLength"][row.point].append((cycles, stats["meanLength"].to_numpy()))
        series["genotypes"][row.point].append((cycles, stats["genotypes"].to_numpy()))
    if not loaded:
        return
    text = f"{Path(sweep).resolve().name}: {len(loaded)} runs" + (f", {len(points)} points" if len(points) > 1 else "")
    figure, axes = _figure("The sweep's runs over time: each run a thin line, each point's mean a thick one", text, 3, 1,
                           (10, 8))
    data = {}
    lengths_ = np.concatenate([v for runs_ in series["meanLength"].values() for _, v in runs_])
    wide = lengths_.min() > 0 and lengths_.max() / lengths_.min() > WIDE
    for axes_, name, label, log in ((axes[0][0], "population", "population (cells, interval mean)", False),
                                    (axes[1][0], "meanLength", "mean genome length (words)", wide),
                                    (axes[2][0], "genotypes", "genotypes alive", False)):
        data[name] = _over_time(axes_, {p: v for p, v in series[name].items() if v}, colours, log)
        axes_.set_ylabel(wrap(label, 25))
    axes[-1][0].set_xlabel("cycle")
    _legend_outside(axes[0][0])
    figures.save(figure, "sweep_time", data)
    if not lab or poollab is None:
        return
    from concurrent.futures import ThreadPoolExecutor

    def ecology_of(entry):
        point, run = entry
        arguments = ["ecology", ".", "--json", *(["--every", str(every)] if every else [])]
        return point, _lab_json(poollab, arguments, run.directory, say)

    say(f"poollab ecology of {len(loaded)} runs, {jobs} at once")
    with ThreadPoolExecutor(jobs) as pool:
        reports = list(pool.map(ecology_of, [e for e in loaded if e[1].abundance is not None]))
    shares = {name: {p: [] for p in points} for name in ("parasites", "replicators")}
    for point, report in reports:
        if not report:
            continue
        intervals = report["intervals"]
        cycles = np.array([i["cycle"] for i in intervals])
        live = np.array([i["liveCells"] for i in intervals], dtype=float)
        for name in shares:
            values = np.array([i[name] for i in intervals], dtype=float)
            with np.errstate(divide="ignore", invalid="ignore"):
                shares[name][point].append((cycles, np.where(live > 0, values / live, 0)))
    if not any(shares["parasites"].values()):
        say("no run's ecology: no sweep_ecology figure")
        return
    figure, axes = _figure("Ecology of the sweep's runs: the share of the live cells that are parasites (of each "
                           "interval's dominant host) and replicators", text, 2, 1, (10, 6))
    data = {}
    for axes_, name in ((axes[0][0], "parasites"), (axes[1][0], "replicators")):
        data[name] = _over_time(axes_, {p: v for p, v in shares[name].items() if v}, colours)
        axes_.set_ylabel(f"share of live cells\nthat are {name}")
        # Parasites often hold a few percent: a fixed 0..1 would flatten them to the axis.
        axes_.set_ylim(0, 1 if name == "replicators" else None)
    axes[-1][0].set_xlabel("cycle")
    _legend_outside(axes[0][0])
    figures.save(figure, "sweep_ecology", data)


def _seed_text(seeds):
    seeds = [int(s) for s in seeds]
    if seeds == list(range(seeds[0], seeds[-1] + 1)) and len(seeds) > 2:
        return f"{seeds[0]}-{seeds[-1]}"
    return ", ".join(map(str, seeds))


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="poolsim-plot",
        description="Figures of a poolsim run: population and memSpace, births and deaths per live cell, genome "
                    "lengths, genotypes alive and banked, a heat map of lengths, a Muller plot of the genotypes "
                    "nested by descent, the gene bank's family tree and the line of descent of the dominant genotype "
                    "(with --lab also the ecology over time and the time-shift matrix). RUN is a run directory (with "
                    "the run's --stats, --abundance, --summary, save and bank) or one stats file; a sweep's directory "
                    "(with results.csv) gives the measures against each swept setting; a JSON file written by "
                    "poollab landscape, lineage or ecology with --json gives its figure; an islands experiment's "
                    "directory (poolsim-islands --out) gives its archipelagos' figures.")
    parser.add_argument("run", metavar="RUN",
                        help="run directory, stats file, sweep directory, islands directory or poollab JSON file")
    parser.add_argument("-o", "--out", metavar="DIR", help="where the figures go (default RUN/figures)")
    parser.add_argument("--svg", action="store_true", help="SVG instead of PNG")
    parser.add_argument("--poollab", metavar="PATH",
                        help="the poollab program (default $POOLLAB, else the one built in build/)")
    parser.add_argument("--lab", action="store_true",
                        help="test the run's genotypes with poollab ecology (cached in RUN/ecology-cache.csv) for the "
                             "ecology and time_shift figures, the verdicts' colours in the family tree and the "
                             "parasites in the Muller plot, and the rates along the line of descent; this can take "
                             "minutes on a long run")
    parser.add_argument("--every", type=int, metavar="K",
                        help="with --lab, test every K-th abundance row only (poollab ecology --every)")
    arguments = parser.parse_args(sys.argv[1:] if argv is None else argv)
    if arguments.every is not None and arguments.every < 1:
        parser.error("--every takes a number of at least 1")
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
            poollab = find_program("poollab", arguments.poollab) if arguments.lab else None
            written = sweep_figures(source / "results.csv", out, swept, arguments.svg, say, poollab, arguments.lab,
                                    arguments.every).written
        elif source.is_file() and source.suffix == ".json":
            written = lab_figures(source, out, arguments.svg).written
        else:
            try:
                poollab = find_program("poollab", arguments.poollab)
            except ProgramError as error:
                if arguments.poollab:
                    raise
                poollab = None
                say(str(error))
            written = run_figures(source, out, arguments.svg, poollab, say, arguments.lab, arguments.every).written
    except (rundata.RunDataError, ProgramError, islands_plot.IslandsPlotError) as error:
        say(str(error))
        return 1
    for path in written:
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
