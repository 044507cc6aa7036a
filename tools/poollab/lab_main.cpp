// Each subcommand reads and checks all of its inputs before it writes anything, so that a bad file
// ends it with one line on standard error and nothing on standard output.
#include "tools/poollab/lab_main.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "genomes/genotype_name.h"
#include "tools/poollab/breeding.h"
#include "tools/poollab/census.h"
#include "tools/poollab/compete.h"
#include "tools/poollab/csv_record.h"
#include "tools/poollab/ecology.h"
#include "tools/poollab/genome_source.h"
#include "tools/poollab/lab_world.h"
#include "tools/poollab/landscape.h"
#include "tools/poollab/lineage.h"
#include "tools/poollab/phylogeny.h"
#include "tools/poollab/show.h"
#include "tools/poollab/trace.h"

namespace poolsim::poollab {
namespace {

constexpr int badCommandLine = 2;

const char* const genomeForms =
    "GENOME is a genome text file (one mnemonic a line, as Cell.1), a genotype file of a gene bank\n"
    "(BANK/G0023/G0023.AAA) or a live cell of a saved run (BASE@SLOT: slot SLOT of BASE.sv1/.sv2/.sv3).";

int Fail(const LabFailure& failure, std::ostream& err) {
  err << "poollab: " << failure.message << "\n";
  return failure.exitCode;
}

// A full disk or a closed pipe must not pass for a complete output.
int Done(std::ostream& out, std::ostream& err) {
  if (out.flush()) return 0;
  err << "poollab: the output could not be written\n";
  return 1;
}

// A genome's warnings go out as soon as it is read; a read that fails has its one line instead.
GenomeRead ReadGenomeShowingWarnings(const std::string& argument, std::ostream& err) {
  GenomeRead read = ReadGenome(argument);
  if (read.genome) {
    for (const std::string& warning : read.warnings) err << "poollab: " << warning << "\n";
  }
  return read;
}

// A ring of thousands of genotypes still gets one line of reasonable length.
std::string RingWarning(const std::string& bank, const std::vector<std::string>& ring) {
  constexpr size_t namesShown = 8;
  std::string names;
  for (size_t i = 0; i < ring.size() && i < namesShown; ++i) names += ring[i] + " -> ";
  names += ring.size() > namesShown ? "... (" + std::to_string(ring.size()) + " genotypes)" : ring.front();
  return "warning: " + bank + ": the parent names " + names + " run in a ring (each names the next as its parent); " +
         ring.front() + " stands as a root";
}

struct Inputs {
  std::optional<Genome> genome;
  std::optional<Genome> host;
  std::optional<LabFailure> failure;
};

Inputs ReadGenomeAndHost(const std::string& genomeArgument, const std::string& hostArgument, std::ostream& err) {
  Inputs inputs;
  GenomeRead genome = ReadGenomeShowingWarnings(genomeArgument, err);
  if (!genome.genome) {
    inputs.failure = genome.failure;
    return inputs;
  }
  inputs.genome = std::move(genome.genome);
  if (!hostArgument.empty()) {
    GenomeRead host = ReadGenomeShowingWarnings(hostArgument, err);
    if (!host.genome) {
      inputs.failure = host.failure;
      return inputs;
    }
    inputs.host = std::move(host.genome);
  }
  inputs.failure = CheckFitsPool(*inputs.genome, inputs.host ? &*inputs.host : nullptr);
  return inputs;
}

}  // namespace

int LabMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App cli{
      "poollab: the organism lab. Reads, tests and traces single genomes, counts the cells of a saved\n"
      "run and draws the gene bank's family tree, running the same engine as poolsim.",
      "poollab"};
  cli.require_subcommand(1);
  cli.set_version_flag("--version", "poollab " POOLSIM_VERSION);
  cli.footer(
      "poollab SUBCOMMAND --help tells more. Exit codes: 0 done, 1 a missing or bad file (one line on\n"
      "standard error names it, nothing else is written), 2 a bad command line.");

  std::vector<std::string> showFiles;
  bool showGenome = false;
  CLI::App* show = cli.add_subcommand("show", "a genome in readable form: offset, word in hex, mnemonic");
  show->footer(std::string("Each FILE is a GENOME: ") + genomeForms);
  show->add_option("FILE", showFiles, "the genomes to show")->required();
  show->add_flag("--genome", showGenome, "only the mnemonics, one a line: a genome file that poolsim loads as Cell.1");

  std::string genomeArgument;
  std::string hostArgument;
  int64_t cycles = 5000;
  bool json = false;
  CLI::App* test = cli.add_subcommand(
      "test", "does GENOME breed true alone (replicator), only beside the host (parasite), or not (sterile)?");
  test->footer(
      std::string(genomeForms) +
      "\nGENOME is placed and started as poolsim starts Cell.1 (the host as Cell.2) and run without\n"
      "execution errors and cosmic rays; the verdict and its figures are printed. Exit 0 whatever the verdict.");
  test->add_option("GENOME", genomeArgument, "the genome to test")->required();
  test->add_option("--host", hostArgument, "a host GENOME beside it, as Cell.2");
  test->add_option("--cycles", cycles, "cycles of each run (default 5000)")
      ->check(CLI::Range(int64_t{1}, int64_t{std::numeric_limits<int32_t>::max()}));
  test->add_flag("--json", json, "the same as one JSON object");
  bool asSaved = false;
  std::string inBase;
  int64_t copies = 1;
  test->add_flag("--as-saved", asSaved,
                 "a cell BASE@SLOT starts as it was saved (registers, stack, instruction pointer,\n"
                 "daughter area) at its saved address instead of fresh at address 0");
  CLI::Option* inOption = test->add_option(
      "--in", inBase, "also inject GENOME into a copy of the saved run BASE, among its residents, and\nrun it there");
  test->add_option("--copies", copies, "copies injected with --in (default 1)")
      ->check(CLI::Range(int64_t{1}, int64_t{engine::slotCount}))
      ->needs(inOption);

  std::string rivalArgument;
  std::string startText = "10:10";
  int64_t replicates = 20;
  int64_t competeSeed = 1;
  bool errors = false;
  int64_t competeCycles = 5000;
  CLI::App* compete =
      cli.add_subcommand("compete", "GENOME A against GENOME B in one pool: which line holds it, over replicates");
  compete->footer(
      std::string(genomeForms) +
      "\nEach replicate starts an empty pool with every setting at its default, injects the copies of A and B\n"
      "in an order drawn from its seed, and runs without cosmic rays; its seed is derived from --seed, so the\n"
      "same command gives the same numbers. The line with more live cells at the end holds the pool.\n"
      "Without --errors nothing but the order of injection differs between replicates, and replicates\n"
      "often agree exactly: give --errors for independent replicates.");
  compete->add_option("A", genomeArgument, "the first genome")->required();
  compete->add_option("B", rivalArgument, "the second genome")->required();
  compete->add_option("--start", startText, "cells of A and of B at the start, A:B (default 10:10)");
  compete->add_option("--replicates", replicates, "runs, each with its own seed (default 20)")
      ->check(CLI::Range(int64_t{1}, int64_t{100000}));
  compete->add_option("--cycles", competeCycles, "cycles of each replicate (default 5000)")
      ->check(CLI::Range(int64_t{1}, int64_t{std::numeric_limits<int32_t>::max()}));
  compete->add_flag("--errors", errors, "with execution errors (mutation) at the default errorRate");
  compete->add_option("--seed", competeSeed, "the seed every replicate's seed is derived from (default 1)")
      ->check(CLI::Range(int64_t{0}, int64_t{std::numeric_limits<uint32_t>::max()}));
  compete->add_flag("--json", json, "the same as one JSON object");

  int64_t steps = 500;
  CLI::App* trace =
      cli.add_subcommand("trace", "one line per instruction executed by GENOME's cell and its descendants");
  trace->footer(std::string(genomeForms) + "\nThe run is set up as for test.");
  trace->add_option("GENOME", genomeArgument, "the genome to trace")->required();
  trace->add_option("--host", hostArgument, "a host GENOME beside it, as Cell.2");
  trace->add_option("--steps", steps, "instructions to trace (default 500)")
      ->check(CLI::Range(int64_t{1}, int64_t{1000000000}));

  int64_t jobs = std::max<int64_t>(1, std::thread::hardware_concurrency());
  std::string ecologyRun;
  std::string ecologyAbundance;
  std::vector<std::string> ecologySaves;
  std::string cacheFile;
  int64_t every = 1;
  bool timeShift = false;
  bool ecologyCsv = false;
  bool ecologyJson = false;
  CLI::App* ecology = cli.add_subcommand(
      "ecology", "per interval of a run's --abundance record, its live cells that are replicators, parasites, sterile");
  ecology->footer(
      "Each genotype of the record is tested as test tests a genome: alone; when it does not breed true\n"
      "alone and a save of the run holds a live cell of it, that cell as saved (test --as-saved); and then\n"
      "beside the interval's dominant host (its most abundant genotype that breeds true alone). Its genome\n"
      "comes from the run's gene bank (the summary's geneBankName, else BANK), for an ancestor still under its\n"
      "key from the run's Cell.1 and Cell.2, or from a saved cell; a genotype known only by its key is counted\n"
      "untested. Verdicts are kept in a cache file, so a second call tests only what is new. Progress goes to\n"
      "standard error.");
  ecology->add_option("RUN", ecologyRun, "the run directory (abundance.csv, the bank, Cell.1, Cell.2)")->required();
  ecology->add_option("--abundance", ecologyAbundance, "the run's --abundance record (default RUN/abundance.csv)");
  ecology->add_option("--every", every, "every K-th cycle of the record (default 1: each)")
      ->check(CLI::Range(int64_t{1}, int64_t{std::numeric_limits<int32_t>::max()}));
  ecology->add_option("--cycles", cycles, "cycles of each test run (default 5000)")
      ->check(CLI::Range(int64_t{1}, int64_t{std::numeric_limits<int32_t>::max()}));
  ecology->add_option("--cache", cacheFile, "the verdict cache (default RUN/ecology-cache.csv)");
  ecology->add_option("--saved", ecologySaves,
                      "a save of the run (BASE, repeatable; default RUN/run when there): its live cells are\n"
                      "also tested as they were saved");
  ecology->add_option("--jobs", jobs, "threads testing genotypes (default: the hardware threads)")
      ->check(CLI::Range(int64_t{1}, int64_t{1024}));
  ecology->add_flag("--time-shift", timeShift,
                    "instead: the most abundant parasite of each interval tested against the dominant host of\n"
                    "every interval");
  ecology->add_flag("--json", ecologyJson, "one JSON object")
      ->excludes(ecology->add_flag("--csv", ecologyCsv, "a CSV table"));

  std::string base;
  std::string censusBank;
  bool csv = false;
  CLI::App* census = cli.add_subcommand("census", "the live cells of the saved run BASE grouped by genotype");
  census->add_option("BASE", base, "the saved run BASE.sv1/.sv2/.sv3")->required();
  census->add_option("--bank", censusBank,
                     "a gene bank directory that names the genotypes it holds (default: the save's own\n"
                     "bank, its geneBankName beside BASE, when that directory exists)");
  census->add_flag("--csv", csv, "a CSV table with a header line");

  std::string bankDirectory;
  std::string format = "alife";
  std::vector<std::string> ancestorFiles;
  CLI::App* phylogeny = cli.add_subcommand("phylogeny", "the gene bank DIR as a family tree");
  phylogeny->add_option("DIR", bankDirectory, "the gene bank directory (BANK)")->required();
  phylogeny
      ->add_option("--format", format,
                   "alife: the ALife data standard's phylogeny table (CSV, default); newick: one rooted\n"
                   "tree, the founders below one root, every edge with its length; dot: a Graphviz graph")
      ->check(CLI::IsMember({"alife", "newick", "dot"}));
  const auto addAncestorOption = [&ancestorFiles](CLI::App* subcommand) {
    subcommand
        ->add_option("--ancestor", ancestorFiles,
                     "the genome text of a loaded ancestor (Cell.1, Cell.2), so that its children's\n"
                     "mutations are counted too (repeatable)")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  };
  addAncestorOption(phylogeny);
  bool forest = false;
  int64_t pruneCells = 0;
  std::string abundanceFile;
  std::string cladeName;
  phylogeny->add_flag("--forest", forest, "newick: one tree per root, one a line, instead of one tree");
  CLI::Option* pruneOption =
      phylogeny
          ->add_option("--prune", pruneCells,
                       "keep only the genotypes that reached at least N live cells in the --abundance record,\n"
                       "and the genotypes they descend from")
          ->check(CLI::Range(int64_t{1}, int64_t{std::numeric_limits<int32_t>::max()}));
  phylogeny->add_option("--abundance", abundanceFile, "the run's --abundance record (CSV) that --prune reads")
      ->needs(pruneOption);
  pruneOption->needs(phylogeny->get_option("--abundance"));
  phylogeny->add_option("--clade", cladeName, "keep only the genotype NAME and all that descends from it");

  std::string lineageName;
  bool lineageTest = false;
  CLI::App* lineage = cli.add_subcommand("lineage", "the line of descent of a genotype of the gene bank DIR");
  lineage->footer(
      "Every genotype from the root of NAME's family tree down to NAME: banking cycle, length, and the edit\n"
      "from its parent as aligned mnemonics (OFFSET: OLD -> NEW; del OFFSET OLD; ins OFFSET NEW; offsets in\n"
      "the parent's genome). With --from BASE, NAME is the dominant genotype of that save, as census names it.");
  lineage->add_option("DIR", bankDirectory, "the gene bank directory (BANK)")->required();
  CLI::Option* nameOption = lineage->add_option("NAME", lineageName, "the genotype (0018AAA)");
  lineage->add_option("--from", base, "the saved run BASE whose most abundant genotype is NAME")->excludes(nameOption);
  addAncestorOption(lineage);
  lineage->add_flag("--test", lineageTest, "test each genotype as poollab test does, and give its verdict");
  lineage->add_option("--host", hostArgument, "with --test, a host GENOME beside each, as Cell.2");
  lineage->add_option("--cycles", cycles, "with --test, cycles of each run (default 5000)")
      ->check(CLI::Range(int64_t{1}, int64_t{std::numeric_limits<int32_t>::max()}));
  lineage->add_flag("--json", json, "one JSON object")->excludes(lineage->add_flag("--csv", csv, "a CSV table"));

  double tolerancePercent = 5;
  CLI::App* landscape =
      cli.add_subcommand("landscape", "every single-word mutant of GENOME tested, and its rate against GENOME's");
  landscape->footer(
      std::string(genomeForms) +
      "\nEvery substitution of a word by another instruction, every deletion of a word, and every insertion of\n"
      "an instruction at each position 0..length, each tested as test tests a genome. The instructions are\n"
      "the distinct mnemonics that show writes; a substitution by the word's own mnemonic is not listed.\n"
      "Lethal: sterile; deleterious or beneficial: a rate (exact copies per 1000 instructions) more than\n"
      "--tolerance below or above GENOME's; neutral: within it. Progress goes to standard error.");
  landscape->add_option("GENOME", genomeArgument, "the genome whose mutants are tested")->required();
  landscape->add_option("--host", hostArgument, "a host GENOME beside each, as Cell.2");
  landscape->add_option("--cycles", cycles, "cycles of each run (default 5000)")
      ->check(CLI::Range(int64_t{1}, int64_t{std::numeric_limits<int32_t>::max()}));
  landscape->add_option("--jobs", jobs, "threads testing mutants (default: the hardware threads)")
      ->check(CLI::Range(int64_t{1}, int64_t{1024}));
  std::string positionsText;
  landscape->add_option("--positions", positionsText,
                        "FIRST-LAST or N: only the mutants at these positions (0..length; the length is the\n"
                        "insertions after the last word), to map one region of a long genome");
  landscape->add_option("--tolerance", tolerancePercent, "percent of GENOME's rate that counts as neutral (default 5)")
      ->check(CLI::Range(0.0, 100.0));
  landscape->add_flag("--json", json, "one JSON object")
      ->excludes(landscape->add_flag("--csv", csv, "a CSV table, one line per mutant"));

  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    std::ostringstream help;
    std::ostringstream message;
    const int code = cli.exit(error, help, message);
    out << help.str();
    err << message.str();
    return code == 0 ? 0 : badCommandLine;
  }

  if (show->parsed()) {
    std::vector<Genome> genomes;
    for (const std::string& file : showFiles) {
      GenomeRead read = ReadGenomeShowingWarnings(file, err);
      if (!read.genome) return Fail(read.failure, err);
      genomes.push_back(std::move(*read.genome));
    }
    if (showGenome) {
      WriteGenomeText(genomes, out);
    } else {
      WriteListing(genomes, out);
    }
    return Done(out, err);
  }

  if (ecology->parsed()) {
    EcologyRun run = ReadEcologyRun(ecologyRun, ecologyAbundance, cacheFile, static_cast<int32_t>(every), ecologySaves);
    if (run.failure) return Fail(*run.failure, err);
    VerdictCache cache;
    if (auto failure = cache.Load(run.cacheFile)) return Fail(*failure, err);
    if (!run.untestedGenotypes.empty()) {
      err << "poollab: ecology: " << run.untestedGenotypes.size()
          << " genotypes are known only by their key (not in the bank, no ancestor), such as "
          << run.untestedGenotypes.front() << ": their cells are counted untested\n";
    }
    EcologyTester tester(run, cache, static_cast<int32_t>(cycles), static_cast<int32_t>(jobs));
    const auto progress = [&err](int32_t done, int32_t total, const std::string& what) {
      err << "poollab: ecology: test " << done << " of " << total << ": " << what << "\n";
    };
    tester.Classify(run.intervals, progress);
    TimeShiftMatrix matrix;
    if (timeShift) matrix = tester.TimeShift(run.intervals, progress);
    if (tester.saveFailure()) err << "poollab: warning: " << tester.saveFailure()->message << "\n";
    err << "poollab: ecology: tested " << tester.tested() << ", from cache " << tester.fromCache() << "\n";
    if (timeShift && ecologyJson) {
      WriteTimeShiftJson(run.intervals, matrix, static_cast<int32_t>(cycles), out);
    } else if (timeShift && ecologyCsv) {
      WriteTimeShiftCsv(run.intervals, matrix, out);
    } else if (timeShift) {
      WriteTimeShiftText(run.intervals, matrix, out);
    } else if (ecologyJson) {
      WriteEcologyJson(run, static_cast<int32_t>(cycles), run.intervals, out);
    } else if (ecologyCsv) {
      WriteEcologyCsv(run.intervals, out);
    } else {
      WriteEcologyText(run, run.intervals, out);
    }
    return Done(out, err);
  }

  if (test->parsed() || trace->parsed()) {
    Inputs inputs = ReadGenomeAndHost(genomeArgument, hostArgument, err);
    if (inputs.failure) return Fail(*inputs.failure, err);
    const Genome* host = inputs.host ? &*inputs.host : nullptr;
    if (test->parsed()) {
      if (asSaved && inputs.genome->kind != SourceKind::savedCell) {
        return Fail({genomeArgument + ": --as-saved needs a live cell of a saved run, BASE@SLOT", badCommandLine}, err);
      }
      TestSetup setup;
      setup.asSaved = asSaved;
      SavedRun pool;
      if (!inBase.empty()) {
        pool = ReadSavedRun(inBase);
        if (!pool.world) return Fail(pool.failure, err);
        setup.pool = pool.world.get();
        setup.poolBase = inBase;
        setup.copies = static_cast<int32_t>(copies);
      }
      const BreedingVerdict verdict = TestGenome(*inputs.genome, host, static_cast<int32_t>(cycles), setup);
      if (verdict.inPool && verdict.inPool->planted == 0) {
        return Fail({inBase + ": no room in the saved pool to inject " + genomeArgument, 1}, err);
      }
      if (json) {
        WriteVerdictJson(*inputs.genome, host, verdict, out);
      } else {
        WriteVerdictText(*inputs.genome, host, verdict, out);
      }
      return Done(out, err);
    }
    out << TraceHeading() << "\n";
    TraceGenome(*inputs.genome, host, steps, [&out](const TraceStep& step) { out << TraceLine(step) << "\n"; });
    return Done(out, err);
  }

  if (compete->parsed()) {
    CompeteOptions options;
    const size_t colon = startText.find(':');
    const auto count = [](const std::string& text) -> std::optional<int32_t> {
      if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return {};
      return std::stoi(text);
    };
    const std::optional<int32_t> startA = colon == std::string::npos ? std::nullopt : count(startText.substr(0, colon));
    const std::optional<int32_t> startB =
        colon == std::string::npos ? std::nullopt : count(startText.substr(colon + 1));
    if (!startA || !startB || *startA + *startB == 0) {
      return Fail({"--start " + startText + ": give the cells of A and of B as A:B, such as 10:10", badCommandLine},
                  err);
    }
    options.start = {*startA, *startB};
    options.replicates = static_cast<int32_t>(replicates);
    options.cycles = static_cast<int32_t>(competeCycles);
    options.errors = errors;
    options.seed = static_cast<uint32_t>(competeSeed);
    Inputs inputs = ReadGenomeAndHost(genomeArgument, rivalArgument, err);
    if (inputs.failure) return Fail(*inputs.failure, err);
    if (auto failure = CheckStart(*inputs.genome, *inputs.host, options)) return Fail(*failure, err);
    const Competition competition = Compete(*inputs.genome, *inputs.host, options, [&](int32_t done) {
      err << "poollab: compete: replicate " << done << " of " << options.replicates << " done\n";
    });
    if (json) {
      WriteCompetitionJson(*inputs.genome, *inputs.host, options, competition, out);
    } else {
      WriteCompetitionText(*inputs.genome, *inputs.host, options, competition, out);
    }
    return Done(out, err);
  }

  if (landscape->parsed()) {
    Inputs inputs = ReadGenomeAndHost(genomeArgument, hostArgument, err);
    if (inputs.failure) return Fail(*inputs.failure, err);
    const Genome* host = inputs.host ? &*inputs.host : nullptr;
    if (auto failure = CheckLandscapeFits(*inputs.genome, host)) return Fail(*failure, err);
    LandscapeOptions options;
    options.host = host;
    options.cycles = static_cast<int32_t>(cycles);
    options.jobs = static_cast<int32_t>(jobs);
    options.tolerance = tolerancePercent / 100.0;
    if (!positionsText.empty()) {
      const size_t dash = positionsText.find('-');
      const std::string firstText = positionsText.substr(0, dash);
      const std::string lastText = dash == std::string::npos ? firstText : positionsText.substr(dash + 1);
      const auto length = static_cast<int64_t>(inputs.genome->words.size());
      const std::optional<int64_t> first = WholeNumber(firstText, 0, length);
      const std::optional<int64_t> last = WholeNumber(lastText, 0, length);
      if (!first || !last || *last < *first) {
        err << "poollab: landscape: --positions takes FIRST-LAST or N within 0.." << length << ", not \""
            << positionsText << "\"\n";
        return badCommandLine;
      }
      options.firstPosition = static_cast<int32_t>(*first);
      options.lastPosition = static_cast<int32_t>(*last);
    }
    int64_t shownPercent = -1;
    const Landscape map = MapLandscape(*inputs.genome, options, [&](int64_t done, int64_t total) {
      // A line per percent: thousands of mutants would bury the terminal.
      if (100 * done / total == shownPercent) return;
      shownPercent = 100 * done / total;
      err << "poollab: landscape: " << done << " of " << total << " mutants done\n";
    });
    if (json) {
      WriteLandscapeJson(*inputs.genome, host, map, out);
    } else if (csv) {
      WriteLandscapeCsv(map, out);
    } else {
      WriteLandscapeText(*inputs.genome, host, map, out);
    }
    return Done(out, err);
  }

  if (census->parsed()) {
    SavedRun run = ReadSavedRun(base);
    if (!run.world) return Fail(run.failure, err);
    if (censusBank.empty()) {
      // The run's own bank, named by the save (BANK unless it said otherwise), beside the save.
      const std::filesystem::path own = std::filesystem::path(base).parent_path() / run.world->settings.geneBankName;
      std::error_code error;
      if (std::filesystem::is_directory(own, error)) censusBank = own.string();
    }
    if (!censusBank.empty()) {
      // Every file of the bank is checked, as every input is, before any is named from it.
      const BankRead bank = ReadBank(censusBank);
      if (bank.failure) return Fail(*bank.failure, err);
    }
    const std::vector<CensusGroup> groups = TakeCensus(*run.world, censusBank);
    if (csv) {
      WriteCensusCsv(groups, out);
    } else {
      WriteCensusText(groups, out);
    }
    return Done(out, err);
  }

  BankRead bank = ReadBank(bankDirectory);
  if (bank.failure) return Fail(*bank.failure, err);
  std::map<std::string, Genome> ancestors;
  for (const std::string& file : ancestorFiles) {
    GenomeRead read = ReadGenomeShowingWarnings(file, err);
    if (!read.genome) return Fail(read.failure, err);
    ancestors[genomes::AncestorName(static_cast<int32_t>(read.genome->words.size()))] = std::move(*read.genome);
  }

  if (lineage->parsed()) {
    if (lineageName.empty() && base.empty()) {
      return Fail({"lineage: give the genotype NAME or --from BASE", badCommandLine}, err);
    }
    std::optional<Genome> host;
    if (!hostArgument.empty()) {
      GenomeRead read = ReadGenomeShowingWarnings(hostArgument, err);
      if (!read.genome) return Fail(read.failure, err);
      host = std::move(read.genome);
    }
    if (!base.empty()) {
      SavedRun run = ReadSavedRun(base);
      if (!run.world) return Fail(run.failure, err);
      const std::vector<CensusGroup> groups = TakeCensus(*run.world, bankDirectory);
      if (groups.empty()) return Fail({base + ": no cell is alive in the save"}, err);
      lineageName = groups.front().genotype;
      if (!genomes::IsGenotypeName(lineageName)) {
        return Fail({base + ": its most abundant genotype, " + lineageName + ", is not in the bank " + bankDirectory +
                     " (no cell of it bears a bank name)"},
                    err);
      }
    }
    Lineage line = TraceLineage(bankDirectory, bank.genotypes, ancestors, lineageName);
    if (line.failure) return Fail(*line.failure, err);
    if (line.ringAt) {
      err << "poollab: warning: " << bankDirectory << ": the parent names lead from " << line.ringAt.value()
          << " back into the line, in a ring; the line is shown from " << line.ringAt.value() << "\n";
    }
    if (lineageTest) TestLineage(line, host ? &*host : nullptr, static_cast<int32_t>(cycles));
    if (json) {
      WriteLineageJson(line, out);
    } else if (csv) {
      WriteLineageCsv(line, out);
    } else {
      WriteLineageText(line, out);
    }
    return Done(out, err);
  }

  if (bank.genotypes.empty()) {
    return Fail({bankDirectory + ": no genotype files (G0023/G0023.AAB) in the bank; is it the bank directory?"}, err);
  }
  std::map<std::string, std::vector<uint16_t>> ancestorGenomes;
  for (const auto& [name, genome] : ancestors) ancestorGenomes[name] = genome.words;
  const TreeFormat treeFormat = format == "newick" ? TreeFormat::newick
                                : format == "dot"  ? TreeFormat::dot
                                                   : TreeFormat::alife;
  const Phylogeny tree = BuildPhylogeny(bank.genotypes, ancestorGenomes);
  std::vector<TreeNode> nodes = tree.nodes;
  if (!cladeName.empty()) {
    nodes = KeepNodes(nodes, Clade(nodes, cladeName));
    if (nodes.empty()) return Fail({bankDirectory + ": holds no genotype " + cladeName + " for --clade"}, err);
  }
  if (pruneCells > 0) {
    const AbundancePeaks peaks = ReadAbundancePeaks(abundanceFile);
    if (peaks.failure) return Fail(*peaks.failure, err);
    nodes = KeepNodes(nodes, AbundantAndAbove(nodes, peaks.peakCount, static_cast<int32_t>(pruneCells)));
    if (nodes.empty()) {
      return Fail({abundanceFile + ": no genotype of the tree reached " + std::to_string(pruneCells) + " live cells"},
                  err);
    }
  }
  for (const std::vector<std::string>& ring : tree.rings) {
    err << "poollab: " << RingWarning(bankDirectory, ring) << "\n";
  }
  for (const std::string& warning : PhylogenyWarnings(nodes, treeFormat, bankDirectory)) {
    err << "poollab: warning: " << warning << "\n";
  }
  WritePhylogeny(nodes, treeFormat, forest, out);
  return Done(out, err);
}

}  // namespace poolsim::poollab
