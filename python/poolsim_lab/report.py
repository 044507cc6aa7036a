"""ancestors-report: what a finished sweep of an ancestor set shows of a world that keeps evolving,
per run (named by its grid point and seed, in results.csv's order) and per grid point.

Per run: whether cells divided and genotypes were banked in the last tenth of the run; the cycle
since which the pool is frozen; the shortest replicator of the bank (the definition of the
README's "Experiments" section, the one the sweep uses, searched in length order until found) and
when it was banked; the largest share of the live cells that a replicator shorter than every
ancestor reached (and the first cycle by which one held a quarter, up to --early); and a banked
genotype that breeds true beside the run's Cell.1 but not alone (a parasite), among the
--parasite-tests most abundant. Shares are of the live cells, the counts of an abundance row added
up; only banked genotypes can be tested, so the shares count the banked genotypes."""

import argparse
import csv
import json
import os
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from poolsim_lab import run as runs
from poolsim_lab.programs import ProgramError, find_program

EARLY = 200000
QUARTER = 0.25


class ReportError(Exception):
    """A sweep that cannot be reported on, as one line."""


def sweep_runs(sweep):
    """(point, seed, directory) of the sweep's finished runs: in results.csv's order where the sweep
    wrote one, else by point and then seed."""
    results = sweep / "results.csv"
    if results.is_file():
        with open(results, newline="", encoding="utf-8") as file:
            listed = [(row["point"], row["seed"], sweep / row["dir"]) for row in csv.DictReader(file)]
        return [entry for entry in listed if (entry[2] / "summary.json").is_file()]
    found = [d for d in sweep.glob("*/*") if d.is_dir() and not d.name.startswith(".") and
             (d / "summary.json").is_file()]
    return [(d.parent.name, d.name, d) for d in sorted(found, key=lambda d: (d.parent.name, int(d.name)
                                                                              if d.name.isdigit() else d.name))]


def _rows(path):
    with open(path, newline="", encoding="utf-8") as file:
        return list(csv.DictReader(file))


def _genome_length(path):
    return sum(1 for line in path.read_text(encoding="utf-8", errors="replace").splitlines()
               if line.strip() and not line.lstrip().startswith(";"))


def study(run, poollab, parasite_tests, early=EARLY):
    summary = json.loads((run / "summary.json").read_text(encoding="utf-8"))
    bank_name = summary.get("settings", {}).get("geneBankName", "BANK")
    bank = run / bank_name
    cycles = summary["cycles"]
    stats = _rows(run / "stats.csv")
    tail = runs.tail_measures(run / "stats.csv", cycles, summary.get("cycleCount", cycles))
    lab = runs.lab_caller(poollab, run)
    slots = runs.live_slots(lab, run, bank_name) if bank.is_dir() else {}

    record = runs.finished(run) or {}
    if record.get("analysis", {}).get("test") == "every length" or not bank.is_dir():
        shortest = {"genotype": record.get("shortestReplicator"), "length": record.get("shortestReplicatorLength"),
                    "tests": record.get("tests", [])}
    else:
        shortest = runs.shortest_replicator(lab, run, bank_name)
    banked_at = shortest["tests"][-1].get("bankedCycle") if shortest["genotype"] and shortest["tests"] else None

    ancestors = [_genome_length(run / n) for n in ("Cell.1", "Cell.2") if (run / n).is_file()]
    abundance = _rows(run / "abundance.csv") if (run / "abundance.csv").is_file() else []
    population = {}
    for row in abundance:
        population[int(row["cycle"])] = population.get(int(row["cycle"]), 0) + int(row["count"])
    peaks, quarter = {}, {}
    for row in abundance:
        cycle, count, name = int(row["cycle"]), int(row["count"]), row["genotype"]
        share = count / population[cycle] if population.get(cycle) else 0.0
        if share > peaks.get(name, (0.0, None, 0))[0]:
            peaks[name] = (share, cycle, int(row["length"]))
        if share >= QUARTER and cycle <= early and name not in quarter:
            quarter[name] = cycle

    def bank_file(name):
        path = runs.bank_path(bank, name)
        return path if path and path.is_file() else None

    verdicts = {}

    def is_replicator(name):
        if name not in verdicts:
            verdicts[name] = runs.replicator_test(lab, run, bank_file(name), slots)["replicator"]
        return verdicts[name]

    shorter = sorted(((p, n) for n, p in peaks.items() if ancestors and p[2] < min(ancestors) and bank_file(n)),
                     key=lambda item: -item[0][0])
    best, first_quarter = None, None
    for (share, cycle, _), name in shorter:
        if best is not None and share <= best[0] and (first_quarter or not quarter):
            break
        if not is_replicator(name):
            continue
        if best is None or share > best[0]:
            best = (share, cycle, name)
        if name in quarter and (first_quarter is None or quarter[name] < first_quarter[1]):
            first_quarter = (name, quarter[name])

    parasite = None
    host = run / "Cell.1"
    candidates = sorted(((p[0], n) for n, p in peaks.items() if bank_file(n)), reverse=True)[:parasite_tests]
    for _, name in candidates if host.is_file() else []:
        if is_replicator(name):
            continue
        beside = json.loads(lab(["test", str(bank_file(name).relative_to(run)), "--host", "Cell.1", "--json"]))
        if beside.get("verdict") == "parasite":
            parasite = name
            break

    tail_births = tail.get("births" + runs.TAIL_SUFFIX, 0)
    tail_banked = tail.get("banked" + runs.TAIL_SUFFIX, 0)
    return {"cycles": cycles, "tailBirthsPer1000": tail_births, "tailBanked": tail_banked,
            "evolving": bool(stats) and tail_births > 0 and tail_banked > 0, "frozen": summary.get("frozen"),
            "shortestReplicator": shortest["genotype"], "shortestReplicatorLength": shortest["length"],
            "shortestReplicatorBanked": banked_at,
            "shorterPeakShare": round(best[0], 3) if best else None, "shorterPeakCycle": best[1] if best else None,
            "shorterPeakGenotype": best[2] if best else None,
            "quarterByEarly": first_quarter[0] if first_quarter else None,
            "quarterByEarlyCycle": first_quarter[1] if first_quarter else None, "parasite": parasite}


COLUMNS = ["point", "seed", "cycles", "evolving", "tailBirthsPer1000", "tailBanked", "frozen", "shortestReplicator",
           "shortestReplicatorLength", "shortestReplicatorBanked", "shorterPeakGenotype", "shorterPeakShare",
           "shorterPeakCycle", "quarterByEarly", "quarterByEarlyCycle", "parasite"]


def _text(value):
    if value is None or value == "":
        return "-"
    if isinstance(value, bool):
        return "yes" if value else "no"
    return str(value)


def print_report(rows, early, csv_out):
    if csv_out:
        writer = csv.writer(sys.stdout)
        writer.writerow(COLUMNS)
        for row in rows:
            writer.writerow(["" if row.get(c) is None else ("yes" if row[c] is True else "no" if row[c] is False
                                                            else row[c]) for c in COLUMNS])
        return
    print("point seed evolving births/1000(last tenth) banked(last tenth) frozen shortest(len@banked) "
          f"shorterPeak(share@cycle) quarterBy{early} parasite")
    for r in rows:
        shortest = (f"{r['shortestReplicator']}({r['shortestReplicatorLength']}@{_text(r['shortestReplicatorBanked'])})"
                    if r["shortestReplicator"] else "-")
        peak = (f"{r['shorterPeakGenotype']}({r['shorterPeakShare']}@{r['shorterPeakCycle']})"
                if r["shorterPeakGenotype"] else "-")
        quarter = f"{r['quarterByEarly']}@{r['quarterByEarlyCycle']}" if r["quarterByEarly"] else "-"
        print(r["point"], r["seed"], _text(r["evolving"]), _text(r["tailBirthsPer1000"]), _text(r["tailBanked"]),
              _text(r["frozen"]), shortest, peak, quarter, _text(r["parasite"]))
    points = list(dict.fromkeys(r["point"] for r in rows))
    for point in points + ([None] if len(points) > 1 else []):
        chosen = [r for r in rows if point is None or r["point"] == point]
        n = len(chosen)
        print(f"{point or 'all points'}: evolving at the end {sum(bool(r['evolving']) for r in chosen)}/{n}; "
              f"frozen {sum(bool(r['frozen']) for r in chosen)}/{n}; shorter replicator at >= 1/4 by cycle {early} "
              f"{sum(bool(r['quarterByEarly']) for r in chosen)}/{n}; "
              f"parasite in the bank {sum(bool(r['parasite']) for r in chosen)}/{n}")


def main(argv=None):
    parser = argparse.ArgumentParser(prog="ancestors-report", description=__doc__.split("\n\n")[0],
                                     epilog="The shortest replicator is the one of the README's Experiments section: "
                                            "a sweep run with record.test = true has it in run.json already, and "
                                            "for the others it is searched here.")
    parser.add_argument("sweep", type=Path, help="the sweep's output directory (poolsim-sweep --out)")
    parser.add_argument("--poollab", metavar="PATH", help="the poollab program (default $POOLLAB, else build/)")
    parser.add_argument("--parasite-tests", type=int, default=300, metavar="N",
                        help="test at most the N most abundant banked genotypes of a run for a parasite (default 300)")
    parser.add_argument("--early", type=int, default=EARLY, metavar="CYCLE",
                        help=f"the cycle by which a shorter replicator should hold a quarter (default {EARLY})")
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1), metavar="N",
                        help="runs studied at once (default 4 or the cores, the fewer)")
    parser.add_argument("--csv", action="store_true", help="one CSV line per run instead of the text table")
    arguments = parser.parse_args(sys.argv[1:] if argv is None else argv)
    if arguments.jobs < 1 or arguments.parasite_tests < 0:
        parser.error("--jobs takes a number of at least 1, --parasite-tests of at least 0")
    try:
        poollab = find_program("poollab", arguments.poollab)
    except ProgramError as error:
        print(f"ancestors-report: {error}", file=sys.stderr)
        return 2
    listed = sweep_runs(arguments.sweep)
    if not listed:
        print(f"ancestors-report: {arguments.sweep}: no finished runs", file=sys.stderr)
        return 1
    done = 0

    def one(entry):
        nonlocal done
        point, seed, directory = entry
        row = {"point": point, "seed": seed, **study(directory, poollab, arguments.parasite_tests, arguments.early)}
        done += 1
        print(f"ancestors-report: {done} of {len(listed)} runs studied", file=sys.stderr)
        return row

    try:
        with ThreadPoolExecutor(arguments.jobs) as pool:
            rows = list(pool.map(one, listed))
    except (OSError, RuntimeError, ValueError, KeyError) as error:
        print(f"ancestors-report: {error}", file=sys.stderr)
        return 1
    print_report(rows, arguments.early, arguments.csv)
    return 0


if __name__ == "__main__":
    sys.exit(main())
