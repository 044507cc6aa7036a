// A World for Python: one run of the engine, started as poolsim starts one, from the ancestors of a
// directory or from a save, and run, read, saved and injected into between runs.
//
// Start-up and the run follow poolsim's own order (app/poolsim_main.cpp): the seed, Cell.1 and
// Cell.2, the defaults, the settings, the gene bank's hook, then for a load the saved system, its
// settings, the settings again and the reseed. A run goes through RunCycles with poolsim's own run
// control, so its --stats rows are the same code's, and a world run in Python saves the same
// files as `poolsim --display=none` with the same seed, clock and settings. The display draws
// nothing into the world, so leaving it out changes nothing of the run.
//
// Several calls of run make one run: RunCycles builds the reaper's queue afresh at its start
// unless a checkpoint restored it, and a queue that a cycle left as it was is just that, so every
// run after the first goes on with the queue where the last one left it, as the one RunCycles
// of a poolsim run does.
//
// The run releases the GIL. Meanwhile every other method refuses with RuntimeError, since the
// world is changing under it; the pool's numpy view stays readable, for what it is worth.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/run_control.h"
#include "app/run_records.h"
#include "common/clock.h"
#include "common/file_names.h"
#include "engine/cycle.h"
#include "engine/injection.h"
#include "engine/setting_names.h"
#include "engine/startup.h"
#include "engine/world.h"
#include "genomes/bank_memory.h"
#include "genomes/cell_genome.h"
#include "genomes/gene_bank.h"
#include "genomes/genome_file.h"
#include "genomes/genotype_census.h"
#include "genomes/save_load.h"
#include "python/bindings/bindings.h"
#include "ui/map_layer.h"
#include "ui/pool_map.h"
#include "ui/ui_state.h"

namespace poolsim::python {
namespace {

using SettingList = std::vector<std::pair<std::string, std::string>>;

// A signal handler can reach nothing but a flag of static storage; the run that installed the
// handler reads it after every cycle. Only one run at a time installs it (the main thread's).
std::atomic<int> interruptSignal{0};

extern "C" void NoteInterrupt(int signalNumber) { interruptSignal.store(signalNumber, std::memory_order_relaxed); }

// SIGINT ends the run at the end of the cycle in progress, as the Q key does, while the run is in
// the main thread (where a notebook's interrupt and Ctrl-C land); elsewhere Python keeps its own
// handler. The handler in force before, Python's, is put back when the run ends.
class InterruptScope {
 public:
  explicit InterruptScope(bool mainThread) {
    if (!mainThread) return;
    interruptSignal.store(0);
    struct sigaction action {};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    installed_ = sigaction(SIGINT, &action, &previous_) == 0;
  }
  ~InterruptScope() {
    if (installed_) sigaction(SIGINT, &previous_, nullptr);
  }
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
  bool Interrupted() const { return installed_ && interruptSignal.load(std::memory_order_relaxed) != 0; }

 private:
  bool installed_ = false;
  struct sigaction previous_ {};
};

uint32_t HundredthsSinceMidnight(const common::Clock& clock) {
  const common::ClockReading now = common::ReadClock(clock);
  return static_cast<uint32_t>(((now.hour * 60 + now.minute) * 60 + now.second) * 100 + now.hundredths);
}

// The settings as --set checks them, refused with its message.
void CheckSettings(const SettingList& settings) {
  for (const auto& [name, value] : settings) {
    engine::Settings probe;
    if (!engine::SetSettingByName(probe, name, value)) {
      throw py::value_error("no setting is called \"" + name + "\"; the names are: " + engine::SettingNames());
    }
    if (const std::string fault = engine::SettingValueError(name, value); !fault.empty()) {
      throw py::value_error(fault);
    }
  }
}

void ApplySettings(engine::World& world, const SettingList& settings) {
  for (const auto& [name, value] : settings) {
    [[maybe_unused]] const bool known = engine::SetSettingByName(world.settings, name, value);
  }
}

[[noreturn]] void RaiseOsError(int errorNumber, const std::string& message) {
  py::object error = py::module_::import("builtins").attr("OSError")(errorNumber, message);
  // OSError makes the subclass of the error number (FileNotFoundError, PermissionError).
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

template <typename Value>
py::array_t<Value> ArrayOf(const std::vector<Value>& values) {
  return py::array_t<Value>(static_cast<py::ssize_t>(values.size()), values.data());
}

// What a run of Python's World asks of the run control beyond poolsim's: a progress call now and
// then with the GIL taken, and the interrupt.
struct RunWatch {
  void (*controlEnded)(void* context, engine::World& world) = nullptr;
  void* controlContext = nullptr;
  const InterruptScope* interrupts = nullptr;
  py::object progress;  // None, or called as progress(done, total)
  int32_t firstCycle = 0;
  int64_t total = 0;
  std::chrono::steady_clock::time_point lastProgress;
  std::optional<py::error_already_set> progressFault;
  bool interrupted = false;
};

constexpr double progressSeconds = 0.25;
constexpr int32_t progressCheckCycles = 64;

void CycleEnded(void* context, engine::World& world) {
  RunWatch& watch = *static_cast<RunWatch*>(context);
  watch.controlEnded(watch.controlContext, world);
  if (watch.interrupts->Interrupted()) {
    watch.interrupted = true;
    world.counters.stopRequested = true;
  }
  if (watch.progress.is_none() || world.counters.cycleCount % progressCheckCycles != 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (std::chrono::duration<double>(now - watch.lastProgress).count() < progressSeconds) return;
  watch.lastProgress = now;
  py::gil_scoped_acquire gil;
  try {
    watch.progress(static_cast<int64_t>(static_cast<uint32_t>(world.counters.cycleCount) -
                                        static_cast<uint32_t>(watch.firstCycle)),
                   watch.total);
  } catch (py::error_already_set& error) {
    watch.progressFault = std::move(error);
    world.counters.stopRequested = true;
  }
}

// A memory stream for one of the run's CSV records: the run control writes to a FILE.
struct MemoryRecord {
  char* text = nullptr;
  size_t size = 0;
  std::FILE* Open() { return open_memstream(&text, &size); }
  std::string Take() {
    std::string taken = text ? std::string(text, size) : std::string();
    std::free(text);
    text = nullptr;
    return taken;
  }
  ~MemoryRecord() { std::free(text); }
};

class PythonWorld {
 public:
  PythonWorld(const std::optional<std::string>& ancestors, std::optional<uint32_t> seed,
              const std::optional<std::string>& clockText, const SettingList& settings,
              const std::optional<std::string>& loadBase, std::optional<uint32_t> reseed) {
    if (clockText) {
      clock_.fixed = common::ParseClockText(*clockText);
      if (!clock_.fixed) throw py::value_error("clock needs \"YYYY-MM-DD HH:MM:SS\", not \"" + *clockText + "\"");
    }
    CheckSettings(settings);
    if (reseed && !loadBase) throw py::value_error("reseed replaces the random state of a load: give the save too");
    world_ = std::make_unique<engine::World>();
    seed_ = seed ? *seed : HundredthsSinceMidnight(clock_);
    world_->randomState = seed_;
    if (ancestors) LoadAncestors(*ancestors);
    engine::SetDefaults(*world_, genomes::MinuteOfDay(clock_));
    ApplySettings(*world_, settings);
    bankMemory_ = std::make_unique<genomes::BankMemory>(&clock_);
    genomes::InstallBankHook(*world_, *bankMemory_);
    if (loadBase) {
      const genomes::LoadResult loaded = genomes::LoadSystem(*world_, *loadBase);
      if (loaded.outcome == genomes::LoadOutcome::filesMissing) {
        throw MissingFile(*loadBase + ": files missing (" + *loadBase + ".sv1, .sv2 and .sv3 are needed)");
      }
      if (loaded.outcome == genomes::LoadOutcome::refused) RaiseLabFailure({loaded.message, 1});
      if (!loaded.message.empty()) WarnAll({loaded.message});
      if (loaded.savedSettings) genomes::TakeSavedSettings(world_->settings, *loaded.savedSettings);
      ApplySettings(*world_, settings);
      if (reseed) world_->randomState = *reseed;
    }
  }

  // Runs cycles more cycles, or fewer when the pool dies out, progress raises or SIGINT comes; the
  // --stats and --abundance rows of the stretch as CSV text, when statsEvery is above 0.
  std::pair<std::string, std::string> Run(int64_t cycles, py::object progress, int64_t statsEvery, bool abundance,
                                          bool mainThread) {
    CheckUsable();
    if (cycles < 0) throw py::value_error("cycles must be 0 or more, not " + std::to_string(cycles));
    const int64_t limit = int64_t{world_->counters.cycleCount} + cycles;
    if (limit > INT32_MAX) {
      throw py::value_error("the cycle count would pass 2147483647, where it wraps: at most " +
                            std::to_string(INT32_MAX - int64_t{world_->counters.cycleCount}) + " cycles more");
    }
    if (statsEvery < 0) throw py::value_error("stats_every must be a positive number of cycles");

    app::RunControl control;
    control.cycleLimit = limit;
    MemoryRecord stats;
    MemoryRecord abundanceRows;
    if (statsEvery > 0) {
      control.records.statsEvery = statsEvery;
      control.records.stats = {"the statistics in memory", "statistics", stats.Open()};
      if (abundance) control.records.abundance = {"the abundance in memory", "abundance", abundanceRows.Open()};
    }
    InterruptScope interrupts(mainThread);
    RunWatch watch;
    watch.interrupts = &interrupts;
    watch.progress = std::move(progress);
    watch.firstCycle = world_->counters.cycleCount;
    watch.total = cycles;
    watch.lastProgress = std::chrono::steady_clock::now();

    running_ = true;
    {
      py::gil_scoped_release released;
      try {
        app::StartRunControl(control, *world_);
        watch.controlEnded = world_->hooks.cycleEnded;
        watch.controlContext = world_->hooks.runContext;
        world_->hooks.cycleEnded = CycleEnded;
        world_->hooks.runContext = &watch;
        // No cycles: the records get their headers and nothing runs, as poolsim at its --cycles.
        if (cycles > 0) {
          if (ranBefore_) world_->reaperQueue.restored = true;
          engine::RunCycles(*world_);
          ranBefore_ = true;
        }
        app::CloseRunOutputs(control.records);
      } catch (const std::exception& error) {
        // Left in the middle of a cycle (the gene bank's files, the memory): what the world holds
        // is no state a run ever passes.
        damaged_ = error.what();
        running_ = false;
        world_->hooks.cycleEnded = nullptr;
        world_->hooks.runContext = nullptr;
        app::CloseRunOutputs(control.records);
        throw;
      }
    }
    running_ = false;
    world_->hooks.cycleEnded = nullptr;
    world_->hooks.runContext = nullptr;
    if (watch.progressFault) throw std::move(*watch.progressFault);
    if (watch.interrupted) {
      PyErr_SetString(PyExc_KeyboardInterrupt,
                      ("stopped at the end of cycle " + std::to_string(world_->counters.cycleCount) +
                       "; the world goes on from there with the next run")
                          .c_str());
      throw py::error_already_set();
    }
    if (!watch.progress.is_none()) watch.progress(int64_t{world_->counters.cycleCount} - watch.firstCycle, cycles);
    return {stats.Take(), abundanceRows.Take()};
  }

  // The live cells, one entry per column.
  py::dict Cells() const {
    CheckUsable();
    std::vector<uint16_t> slot, start, length, ip, daughterStart, daughterLength;
    std::vector<int16_t> ax, bx, cx, dx;
    std::vector<int32_t> age;
    std::vector<uint8_t> color;
    std::vector<std::string> genotype;
    for (int s = 1; s <= engine::slotCount; ++s) {
      const engine::Cell& cell = world_->cells[static_cast<size_t>(s)];
      if (cell.alive == 0) continue;
      slot.push_back(static_cast<uint16_t>(s));
      start.push_back(cell.start);
      length.push_back(cell.length);
      ip.push_back(cell.ip);
      ax.push_back(cell.registers[0]);
      bx.push_back(cell.registers[1]);
      cx.push_back(cell.registers[2]);
      dx.push_back(cell.registers[3]);
      age.push_back(cell.age);
      daughterStart.push_back(cell.daughterStart);
      daughterLength.push_back(cell.daughterLength);
      color.push_back(cell.color);
      // The record bears its own genotype's bank name only while Named and not altered since.
      const bool banked = (cell.flags & engine::flagNamed) != 0 && (cell.flags & engine::flagMutant) == 0;
      genotype.push_back(banked ? std::string(cell.name.chars.data(), cell.name.length) : std::string());
    }
    py::dict columns;
    columns["slot"] = ArrayOf(slot);
    columns["start"] = ArrayOf(start);
    columns["length"] = ArrayOf(length);
    columns["ip"] = ArrayOf(ip);
    columns["ax"] = ArrayOf(ax);
    columns["bx"] = ArrayOf(bx);
    columns["cx"] = ArrayOf(cx);
    columns["dx"] = ArrayOf(dx);
    columns["age"] = ArrayOf(age);
    columns["daughter_start"] = ArrayOf(daughterStart);
    columns["daughter_length"] = ArrayOf(daughterLength);
    columns["genotype"] = genotype;
    columns["color"] = ArrayOf(color);
    return columns;
  }

  // The live genotypes as a row of --abundance names and orders them.
  py::dict Census() {
    CheckUsable();
    const genomes::GenotypeCensus census = genomes::TakeGenotypeCensus(*world_);
    std::vector<std::string> names, parents;
    std::vector<int32_t> lengths, counts;
    for (const genomes::LiveGenotype* genotype : genomes::MostAbundantFirst(census)) {
      const genomes::BankLookup::Entry banked = bankLookup_.Find(world_->settings.geneBankName, *genotype);
      names.push_back(genomes::CensusName(banked, *genotype));
      lengths.push_back(static_cast<int32_t>(genotype->genome.size()));
      counts.push_back(genotype->count);
      parents.push_back(banked.parent);
    }
    py::dict columns;
    columns["genotype"] = names;
    columns["length"] = ArrayOf(lengths);
    columns["count"] = ArrayOf(counts);
    columns["parent"] = parents;
    return columns;
  }

  poollab::Genome GenomeOf(int64_t slot) const {
    CheckUsable();
    if (slot < 1 || slot > engine::slotCount) {
      throw py::index_error("slots are 1 to " + std::to_string(engine::slotCount) + ", not " + std::to_string(slot));
    }
    const engine::Cell& cell = world_->cells[static_cast<size_t>(slot)];
    if (cell.alive == 0) throw py::value_error("slot " + std::to_string(slot) + " holds no live cell");
    if (cell.length == 0) throw py::value_error("the cell in slot " + std::to_string(slot) + " has no words");
    poollab::Genome genome;
    genome.kind = poollab::SourceKind::savedCell;
    genome.argument = "slot " + std::to_string(slot);
    genome.slot = static_cast<uint16_t>(slot);
    genome.cell = cell;
    genome.name = std::string(cell.name.chars.data(), cell.name.length);
    genome.words = genomes::CellGenome(*world_, cell);
    return genome;
  }

  // The new cell's slot, or nothing when no area or no slot was free (the words then stay in the
  // pool, as the inject key leaves them).
  std::optional<uint16_t> Inject(const poollab::Genome& genome, std::optional<int64_t> address) {
    CheckUsable();
    const auto length = static_cast<int64_t>(genome.words.size());
    if (length < 3) throw py::value_error("a genome of " + std::to_string(length) + " words cannot be injected: the pool grants no area under 3 words");
    if (length > largestInjection) {
      throw py::value_error("a genome of " + std::to_string(length) + " words cannot be injected: the largest area is " +
                            std::to_string(largestInjection) + " words");
    }
    if (address) {
      if (*address < 0 || *address >= lastAreaEnd - length) {
        throw py::value_error("address " + std::to_string(*address) + ": a genome of " + std::to_string(length) +
                              " words fits at 0 to " + std::to_string(lastAreaEnd - length - 1));
      }
      if (const std::string holder = HolderOf(*address, length); !holder.empty()) {
        throw py::value_error("address " + std::to_string(*address) + ": " + holder);
      }
      // The allocator tries its start first, and finds the area free there.
      world_->counters.allocStart = static_cast<int32_t>(*address);
    }
    const uint16_t slot = engine::InjectGenome(*world_, genome.name, genome.words);
    if (slot == 0) return std::nullopt;
    return slot;
  }

  void Save(const std::string& base) {
    CheckUsable();
    const genomes::SaveResult saved = genomes::SaveSystem(*world_, base, clock_);
    if (!saved.ok) RaiseOsError(saved.errorNumber, saved.message);
  }

  // The pool map's colour indices, 128 rows of 250 words, as the screen's rebuild paints them.
  py::array_t<uint8_t> MapColours() const {
    CheckUsable();
    auto ui = std::make_unique<ui::UiState>();
    ui->screenFlags.screenShown = true;
    ui->screenFlags.graphicsActive = true;
    for (uint16_t slot = 1; slot <= engine::slotCount; ++slot) {
      if (world_->cells[slot].alive != 0) ui::DrawCell(*world_, *ui, slot);
    }
    py::array_t<uint8_t> colours({ui::mapRows, ui::mapColumns});
    uint8_t* out = colours.mutable_data();
    for (int32_t word = 0; word < engine::poolSize; ++word) {
      const uint8_t noted = ui->screen.poolMap.unpainted[static_cast<size_t>(word)];
      out[word] = (noted & ui::unpaintedMark) != 0 ? static_cast<uint8_t>(noted & 0x0F) : 0;
    }
    return colours;
  }

  py::dict Settings() const {
    CheckUsable();
    py::dict settings;
    for (const auto& [name, value] : engine::SettingValues(world_->settings)) {
      if (name == "geneBankName") {
        settings[py::str(name)] = value;
      } else {
        settings[py::str(name)] = std::stoll(value);
      }
    }
    return settings;
  }

  void CheckUsable() const {
    if (running_) throw std::runtime_error("the world is running (world.run in another thread); wait for it to end");
    if (!damaged_.empty()) {
      throw std::runtime_error("the world stopped in the middle of a cycle on an error (" + damaged_ +
                               "); it cannot go on: load its last save instead");
    }
  }

  // The world between runs.
  const engine::World& world() const {
    CheckUsable();
    return *world_;
  }
  uint32_t seed() const { return seed_; }

 private:
  static constexpr int64_t largestInjection = 4096;
  static constexpr int64_t lastAreaEnd = 31998;  // no area reaches this word

  void LoadAncestors(const std::string& directory) {
    const std::string cell1 = directory + "/Cell.1";
    const std::string cell2 = directory + "/Cell.2";
    if (!common::FileExists(cell1) && !common::FileExists(cell2)) {
      throw MissingFile(directory + ": no initial cells found (no Cell.1 or Cell.2 there)");
    }
    // The loader skips what is no mnemonic and says so; a file it cannot read ends it.
    std::ostream nowhere(nullptr);
    std::ostringstream warnings;
    world_->counters.highestSlot = 0;
    if (common::FileExists(cell1)) {
      genomes::LoadGenome(*world_, 1, 0, cell1, 1, nowhere, warnings);
      world_->counters.highestSlot += 1;
    }
    if (common::FileExists(cell2)) {
      genomes::LoadGenome(*world_, 2, static_cast<int16_t>(world_->cells[1].length + 1), cell2, 4, nowhere, warnings);
      world_->counters.highestSlot += 1;
    }
    std::vector<std::string> lines;
    std::istringstream text(warnings.str());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    WarnAll(lines);
  }

  // What holds a word of address..address+length-1: "words 100..122 are held by the cell in slot
  // 3", or empty when none does.
  std::string HolderOf(int64_t address, int64_t length) const {
    const auto overlaps = [&](int64_t start, int64_t size) {
      return size > 0 && start < address + length && address < start + size;
    };
    for (int slot = 1; slot <= engine::slotCount; ++slot) {
      const engine::Cell& cell = world_->cells[static_cast<size_t>(slot)];
      if (cell.alive == 0) continue;
      if (overlaps(cell.start, cell.length) || overlaps(cell.daughterStart, cell.daughterLength)) {
        return "words " + std::to_string(address) + " to " + std::to_string(address + length - 1) +
               " overlap the cell in slot " + std::to_string(slot);
      }
    }
    return "";
  }

  common::Clock clock_;
  std::unique_ptr<engine::World> world_;
  std::unique_ptr<genomes::BankMemory> bankMemory_;  // holds a pointer to clock_
  genomes::BankLookup bankLookup_;
  uint32_t seed_ = 0;
  bool ranBefore_ = false;
  std::atomic<bool> running_ = false;
  std::string damaged_;
};

}  // namespace

void BindWorld(py::module_& m) {
  py::class_<PythonWorld>(m, "World")
      .def(py::init<const std::optional<std::string>&, std::optional<uint32_t>, const std::optional<std::string>&,
                    const SettingList&, const std::optional<std::string>&, std::optional<uint32_t>>(),
           py::arg("ancestors"), py::arg("seed"), py::arg("clock"), py::arg("settings"), py::arg("load"),
           py::arg("reseed"))
      .def("run", &PythonWorld::Run, py::arg("cycles"), py::arg("progress"), py::arg("stats_every"),
           py::arg("abundance"), py::arg("main_thread"))
      .def("cells", &PythonWorld::Cells)
      .def("census", &PythonWorld::Census)
      .def("genome", &PythonWorld::GenomeOf, py::arg("slot"))
      .def("inject", &PythonWorld::Inject, py::arg("genome"), py::arg("address"))
      .def("save", &PythonWorld::Save, py::arg("base"))
      .def("map_colours", &PythonWorld::MapColours)
      .def_property_readonly("settings", &PythonWorld::Settings)
      .def_property_readonly("seed", &PythonWorld::seed)
      .def_property_readonly(
          "pool",
          [](py::object self) {
            const PythonWorld& world = self.cast<const PythonWorld&>();
            // The words as the engine keeps them, read as unsigned: a view that lives as long as
            // the World it shows, never a copy, never writable.
            const auto* words = reinterpret_cast<const uint16_t*>(world.world().pool.data());
            py::array_t<uint16_t> view({engine::poolSize}, {sizeof(uint16_t)}, words, self);
            view.attr("setflags")(py::arg("write") = false);
            return view;
          })
      .def_property_readonly("cycle", [](const PythonWorld& w) { return w.world().counters.cycleCount; })
      .def_property_readonly("population", [](const PythonWorld& w) { return w.world().counters.population; })
      .def_property_readonly("mem_space", [](const PythonWorld& w) { return w.world().counters.memSpace; })
      .def_property_readonly("instructions", [](const PythonWorld& w) { return app::FullInstructionCount(w.world()); })
      .def_property_readonly("random_state", [](const PythonWorld& w) { return w.world().randomState; })
      .def_property_readonly("births", [](const PythonWorld& w) { return w.world().events.births; })
      .def_property_readonly("exact_births", [](const PythonWorld& w) { return w.world().events.exactBirths; })
      .def_property_readonly("deaths", [](const PythonWorld& w) { return w.world().events.deaths; })
      .def_property_readonly("failed_spawns", [](const PythonWorld& w) { return w.world().events.failedSpawns; })
      .def_property_readonly("genotypes_banked",
                             [](const PythonWorld& w) { return w.world().events.genotypesBanked; });
}

}  // namespace poolsim::python
