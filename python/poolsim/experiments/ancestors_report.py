"""Reads a finished poolsim-sweep of an ancestor set and prints, per seed and in total, what a world
that keeps evolving should show: cells dividing and genotypes being banked in the last tenth of the
run, frozen pools, the shortest banked replicator and when it was banked, the largest share of the
pool that a replicator shorter than every ancestor reached (and whether by cycle 200000), and
whether the bank holds a parasite. The shortest replicator is found by testing the banked
genotypes that a stats row saw with two cells or more, shortest first, up to --replicator-tests per
run; shares are of the live cells (the counts of an abundance.csv row added up).

    poolsim-ancestors-report SWEEP_DIR [--poollab build/poollab] [--parasite-tests 300] [--replicator-tests 2000]

Only banked genotypes can be tested, so shares count the banked genotypes of abundance.csv.
Parasites are looked for among the banked genotypes that abundance.csv lists, the most abundant
first, up to --parasite-tests per run, each tested beside the run's Cell.1."""
import argparse
import concurrent.futures
import csv
import json
import subprocess
import sys
from pathlib import Path

from poolsim.programs import ProgramError, find_program

EARLY = 200000


def shown(poollab, run, *arguments):
    """poollab show --json in the run's directory: a record per genome, as poollab reads them."""
    done = subprocess.run([poollab, "show", "--json", *map(str, arguments)], cwd=run, capture_output=True, text=True,
                          check=True)
    return json.loads(done.stdout)


def bank_listing(poollab, run):
    """The genotypes of the run's bank by their bank names, shortest first; poollab holds the bank's
    naming rule."""
    if not (run / "BANK").is_dir():
        return {}
    return {genotype["bankName"] or genotype["name"]: genotype for genotype in shown(poollab, run, "--bank", "BANK")}


def verdict(poollab, run, genome, host=None):
    command = [poollab, "test", str(genome), "--json"] + (["--host", str(run / host)] if host else [])
    done = subprocess.run(command, cwd=run, capture_output=True, text=True, check=True)
    return json.loads(done.stdout)["verdict"]


def study(run, poollab, parasite_tests, replicator_tests):
    bank = bank_listing(poollab, run)

    def bank_file(name):
        return run / bank[name]["argument"] if name in bank else None

    summary = json.loads((run / "summary.json").read_text())
    cycles = summary["cycles"]
    stats = list(csv.DictReader(open(run / "stats.csv")))
    tail_from = cycles - cycles // 10
    before = [int(r["banked"]) for r in stats if int(r["cycle"]) <= tail_from]
    tail_births = sum(int(r["births"]) for r in stats if int(r["cycle"]) > tail_from)
    tail_banked = int(stats[-1]["banked"]) - (before[-1] if before else 0)

    ancestors = [genome["length"] for genome in shown(poollab, run, *(n for n in ("Cell.1", "Cell.2") if (run / n).is_file()))]
    shortest_ancestor = min(ancestors)
    # abundance.csv has a row for every live genotype, so a row's counts add up to the live cells.
    rows = list(csv.DictReader(open(run / "abundance.csv")))
    population = {}
    for row in rows:
        population[int(row["cycle"])] = population.get(int(row["cycle"]), 0) + int(row["count"])
    peaks, seen_twice = {}, set()
    for row in rows:
        cycle, count = int(row["cycle"]), int(row["count"])
        if count >= 2:
            seen_twice.add(row["genotype"])
        share = count / population[cycle] if population.get(cycle) else 0.0
        best = peaks.get(row["genotype"])
        if best is None or share > best[0]:
            peaks[row["genotype"]] = (share, cycle, int(row["length"]))
        if share >= 0.25 and row["genotype"] + "@early" not in peaks and cycle <= EARLY:
            peaks[row["genotype"] + "@early"] = (share, cycle, int(row["length"]))

    shorter = {g: p for g, p in peaks.items() if "@" not in g and p[2] < shortest_ancestor and bank_file(g)}
    share, share_cycle, share_name, quarter_by_early = 0.0, None, None, None
    for name, (peak, cycle, _) in sorted(shorter.items(), key=lambda kv: -kv[1][0]):
        if peak <= share and quarter_by_early:
            break
        if verdict(poollab, run, bank_file(name)) != "replicator":
            continue
        if peak > share:
            share, share_cycle, share_name = peak, cycle, name
        if name + "@early" in peaks and (quarter_by_early is None or peaks[name + "@early"][1] < quarter_by_early[1]):
            quarter_by_early = (name, peaks[name + "@early"][1])

    # The sweep's own test stops after record.test files; this one goes on up the lengths, among the
    # genotypes that a stats row saw with two cells or more (a bank holds thousands of one-offs).
    shortest, shortest_length, banked_at = None, None, None
    bred = [name for name in bank if name in seen_twice]
    for name in bred[:replicator_tests]:
        if verdict(poollab, run, bank_file(name)) == "replicator":
            shortest, shortest_length, banked_at = name, bank[name]["length"], bank[name]["header"]["cycle"]
            break

    parasite = None
    candidates = sorted((p[0], g) for g, p in peaks.items() if "@" not in g and bank_file(g))
    for _, name in list(reversed(candidates))[:parasite_tests]:
        if verdict(poollab, run, bank_file(name), host="Cell.1") == "parasite":
            parasite = name
            break

    return {"seed": run.name, "cycles": cycles, "tailBirths": tail_births, "tailBanked": tail_banked,
            "evolving": tail_births > 0 and tail_banked > 0, "frozen": summary.get("frozen"),
            "shortest": shortest, "shortestLength": shortest_length,
            "shortestBanked": banked_at, "shorterShare": round(share, 3), "shorterShareCycle": share_cycle,
            "shorterShareGenotype": share_name, "quarterByEarly": quarter_by_early, "parasite": parasite}


def main(argv=None):
    parser = argparse.ArgumentParser(prog="poolsim-ancestors-report", description=__doc__.split("\n\n")[0])
    parser.add_argument("sweep", type=Path, help="the output directory of a finished poolsim-sweep")
    parser.add_argument("--poollab", help="the poollab program (default $POOLLAB, else the one built in build/)")
    parser.add_argument("--parasite-tests", type=int, default=300, metavar="N",
                        help="banked genotypes tested for a parasite per run, the most abundant first (default 300)")
    parser.add_argument("--replicator-tests", type=int, default=2000, metavar="N",
                        help="banked genotypes tested for the shortest replicator per run (default 2000)")
    parser.add_argument("--jobs", type=int, default=4, metavar="N", help="runs studied at once (default 4)")
    args = parser.parse_args(argv)
    # poollab runs in each run's directory, so the paths handed to it must not be relative to here.
    args.sweep = args.sweep.resolve()
    try:
        args.poollab = find_program("poollab", args.poollab)
    except ProgramError as error:
        sys.exit(f"poolsim-ancestors-report: {error}")
    runs = sorted((d for d in args.sweep.glob("*/*") if (d / "summary.json").is_file()),
                  key=lambda d: (d.parent.name, int(d.name)))
    if not runs:
        sys.exit(f"{args.sweep}: no finished runs")
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        rows = list(pool.map(lambda r: study(r, args.poollab, args.parasite_tests, args.replicator_tests), runs))
    print("seed evolving tailBirths tailBanked frozen shortest(len@banked) shorterPeak(share@cycle) quarterBy200k parasite")
    for r in rows:
        print(r["seed"], "yes" if r["evolving"] else "no", r["tailBirths"], r["tailBanked"], r["frozen"] or "-",
              f'{r["shortest"]}({r["shortestLength"]}@{r["shortestBanked"]})' if r["shortest"] else "-",
              f'{r["shorterShareGenotype"]}({r["shorterShare"]}@{r["shorterShareCycle"]})' if r["shorterShareGenotype"] else "-",
              f'{r["quarterByEarly"][0]}@{r["quarterByEarly"][1]}' if r["quarterByEarly"] else "-",
              r["parasite"] or "-")
    n = len(rows)
    print(f"evolving at the end {sum(r['evolving'] for r in rows)}/{n}; frozen {sum(bool(r['frozen']) for r in rows)}/{n}; "
          f"shorter replicator at >= 1/4 by cycle {EARLY} {sum(bool(r['quarterByEarly']) for r in rows)}/{n}; "
          f"parasite in the bank {sum(bool(r['parasite']) for r in rows)}/{n}")


if __name__ == "__main__":
    sys.exit(main())
