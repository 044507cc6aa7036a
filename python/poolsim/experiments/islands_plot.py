"""The figures of an islands experiment, one set per archipelago: the dominant genome length of
every island over time, the migrations that established, and the combined family tree coloured by
island. poolsim-islands draws them at its end; poolsim-plot DIR draws them again."""

import csv
import json
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
from matplotlib.lines import Line2D  # noqa: E402

# Past this many islands a legend would hide the plot; the colour bar names them instead.
LEGEND_ISLANDS = 16


class IslandsPlotError(Exception):
    """An experiment directory that cannot be drawn, as one line."""


def is_islands_experiment(directory):
    try:
        recorded = json.loads((Path(directory) / "experiment.json").read_text(encoding="utf-8"))
    except (OSError, ValueError):
        return False
    return isinstance(recorded, dict) and "islands" in recorded


def _colours(count):
    cmap = plt.get_cmap("tab10" if count <= 10 else "tab20" if count <= 20 else "viridis")
    return [cmap(i if count <= 20 else i / max(count - 1, 1)) for i in range(count)]


def _island_key(figure, axes, count, colours):
    if count <= LEGEND_ISLANDS:
        handles = [Line2D([], [], color=colours[i], marker="o", linestyle="", label=f"island {i}")
                   for i in range(count)]
        axes.legend(handles=handles, fontsize=7, ncol=2, loc="best")
    else:
        mappable = plt.cm.ScalarMappable(cmap=plt.get_cmap("viridis"), norm=plt.Normalize(0, count - 1))
        figure.colorbar(mappable, ax=axes, label="island")


def dominant_lengths(where, count, title, out, suffix):
    figure, axes = plt.subplots(figsize=(9, 5))
    colours = _colours(count)
    drawn = False
    for island in range(count):
        stats = where / f"island-{island:03d}" / "stats.csv"
        if not stats.is_file():
            continue
        table = pd.read_csv(stats)
        if "dominantLength" not in table or table.empty:
            continue
        axes.step(table["cycle"], table["dominantLength"], where="post", color=colours[island], linewidth=0.9)
        drawn = True
    if not drawn:
        plt.close(figure)
        return None
    _island_key(figure, axes, count, colours)
    axes.set_xlabel("cycle")
    axes.set_ylabel("length of the most abundant genotype (words)")
    figure.suptitle(f"Dominant genome length per island\n{title}", fontsize=10)
    path = out / f"dominant_length{suffix}"
    figure.tight_layout()
    figure.savefig(path, dpi=100)
    plt.close(figure)
    return path


def established_migrations(where, count, title, out, suffix):
    table = pd.read_csv(where / "migrations.csv")
    if table.empty:
        return None
    figure, (flows, epochs) = plt.subplots(1, 2, figsize=(12, 5))
    established = table[table["established"] == 1]
    matrix = np.zeros((count, count))
    for (source, target), rows in established.groupby(["from", "to"]):
        matrix[source, target] = len(rows)
    image = flows.imshow(np.where(matrix > 0, matrix, np.nan), cmap="viridis", origin="upper", aspect="auto")
    figure.colorbar(image, ax=flows, label="migrants that established")
    flows.set_xlabel("to island")
    flows.set_ylabel("from island")
    flows.set_title("Established migrants, by route", fontsize=9)
    per_epoch = table.groupby("epoch").agg(sent=("established", "size"), established=("established", "sum"),
                                           placed=("slot", lambda s: int((s > 0).sum())))
    epochs.plot(per_epoch.index, per_epoch["sent"], color="tab:gray", label="sent")
    epochs.plot(per_epoch.index, per_epoch["placed"], color="tab:blue", label="placed (room in the pool)")
    epochs.plot(per_epoch.index, per_epoch["established"], color="tab:green",
                label="established (live copies at the epoch's end)")
    epochs.set_xlabel("epoch of arrival")
    epochs.set_ylabel("migrants")
    epochs.set_ylim(bottom=0)
    epochs.legend(fontsize=8)
    epochs.set_title("Migrants per epoch", fontsize=9)
    figure.suptitle(f"Migrations that established\n{title}", fontsize=10)
    path = out / f"migrations{suffix}"
    figure.tight_layout()
    figure.savefig(path, dpi=100)
    plt.close(figure)
    return path


def family_tree(where, count, title, out, suffix):
    """Every genotype at its banking cycle, one row each in depth-first order, each joined to its
    parent; a migrant's link to its source island is dashed."""
    with open(where / "phylogeny.csv", newline="", encoding="utf-8") as file:
        nodes = list(csv.DictReader(file))
    if not nodes:
        return None
    parent = {}
    children = {}
    for node in nodes:
        ancestors = node["ancestor_list"].strip("[]")
        up = None if ancestors in ("", "none") else int(ancestors.split(",")[0])
        parent[int(node["id"])] = up
        children.setdefault(up, []).append(int(node["id"]))
    order, stack = [], list(reversed(children.get(None, [])))
    while stack:
        current = stack.pop()
        order.append(current)
        stack.extend(reversed(children.get(current, [])))
    row = {number: position for position, number in enumerate(order)}
    by_id = {int(n["id"]): n for n in nodes}
    colours = _colours(count)
    figure, axes = plt.subplots(figsize=(10, max(4, min(16, len(order) / 25))))
    for number in order:
        up = parent[number]
        if up is None or up not in row:
            continue
        node, above = by_id[number], by_id[up]
        x0, x1 = float(above["origin_time"]), float(node["origin_time"])
        migrant = node["migrant"] == "1"
        axes.plot([x0, x0, x1], [row[up], row[number], row[number]],
                  color="black" if migrant else colours[int(node["island"])],
                  linestyle="--" if migrant else "-", linewidth=0.8 if migrant else 0.5)
    axes.scatter([float(by_id[n]["origin_time"]) for n in order], [row[n] for n in order], s=6,
                 c=[colours[int(by_id[n]["island"])] for n in order], zorder=3)
    _island_key(figure, axes, count, colours)
    axes.invert_yaxis()
    axes.set_yticks([])
    axes.set_xlabel("cycle banked (0: a loaded ancestor)")
    axes.set_ylabel(f"{len(order)} genotypes")
    figure.suptitle(f"Combined family tree, coloured by island (dashed: a migrant's link to its source)\n{title}",
                    fontsize=10)
    path = out / f"family_tree{suffix}"
    figure.tight_layout()
    figure.savefig(path, dpi=100)
    plt.close(figure)
    return path


def experiment_figures(directory, out=None, svg=False):
    """The figures of every archipelago of the experiment in directory, into out (default
    directory/figures), named after the point and the seed; the paths written."""
    directory = Path(directory)
    try:
        recorded = json.loads((directory / "experiment.json").read_text(encoding="utf-8"))
        count = int(recorded["islands"]["count"])
    except (OSError, ValueError, KeyError, TypeError) as error:
        raise IslandsPlotError(f"{directory}: no islands experiment there (experiment.json: {error})") from error
    out = Path(out) if out else directory / "figures"
    out.mkdir(parents=True, exist_ok=True)
    extension = ".svg" if svg else ".png"
    written = []
    for migrations in sorted(directory.glob("*/*/migrations.csv")):
        where = migrations.parent
        point, seed = where.parent.name, where.name
        title = f"{count} islands, {recorded['islands']['topology']}, {recorded['islands']['epochs']} epochs of " \
                f"{recorded['islands']['epoch']} cycles; {'' if point == 'default' else point + ', '}seed {seed}"
        suffix = ("" if point == "default" else f"_{point}") + f"_{seed}{extension}"
        for draw in (dominant_lengths, established_migrations, family_tree):
            path = draw(where, count, title, out, suffix)
            if path is not None:
                written.append(path)
    if not written:
        raise IslandsPlotError(f"{directory}: no archipelago has finished there yet (no migrations.csv)")
    return written
