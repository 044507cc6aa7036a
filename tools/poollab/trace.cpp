// The trace watches the lab run around every instruction: before it, where the cell stands and
// what word it executes; during it, the events the engine reports for the cell; after it, the
// registers, stack and age. Only cells of the tested genome's line are traced.
#include "tools/poollab/trace.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "engine/pool.h"
#include "genomes/mnemonics.h"
#include "tools/poollab/lab_world.h"

namespace poolsim::poollab {
namespace {

std::string EventText(const engine::CellEvent& event) {
  using Kind = engine::CellEventKind;
  const std::string address = std::to_string(engine::WrapAddress(event.address));
  switch (event.kind) {
    case Kind::templateFound: return "template found at " + address;
    case Kind::templateNotFound: return "template not found";
    case Kind::daughterGranted:
      return "daughter area granted at " + address + ", " + std::to_string(event.size) + " words";
    case Kind::daughterRefused: return "daughter area of " + std::to_string(event.size) + " words refused";
    case Kind::writeRefused: return "write to " + address + " refused";
    case Kind::divisionExact: return "division into slot " + std::to_string(event.daughterSlot) + ", exact copy";
    case Kind::divisionNewStrain: return "division into slot " + std::to_string(event.daughterSlot) + ", new strain";
  }
  return {};
}

// As the engine tells own code from foreign code: the ends are 16-bit sums, as it computes them.
bool Holds(uint16_t start, uint16_t length, uint16_t ip) {
  return start <= ip && ip < static_cast<uint16_t>(start + length);
}

// Areas may overlap (a pool loaded so, or one without the write restriction), so a genome that
// holds the word names the owner before a daughter area does, and a lower slot before a higher.
ForeignCode OwnerOf(const engine::World& world, uint16_t ip) {
  for (const bool daughter : {false, true}) {
    for (uint16_t slot = 1; slot <= engine::slotCount; ++slot) {
      const engine::Cell& cell = world.cells[slot];
      if (cell.alive == 0) continue;
      if (daughter ? !Holds(cell.daughterStart, cell.daughterLength, ip) : !Holds(cell.start, cell.length, ip))
        continue;
      const size_t length = std::min<size_t>(cell.name.length, cell.name.chars.size());
      return ForeignCode{false, slot, daughter, std::string(cell.name.chars.data(), length)};
    }
  }
  return ForeignCode{};
}

class TraceWatch : public LabObserver {
 public:
  TraceWatch(int64_t steps, const std::function<void(const TraceStep&)>& take) : steps_(steps), take_(take) {}

  void BeforeInstruction(LabRun& run, uint16_t slot) override {
    pending_ = taken_ < steps_ && run.OfGenome(slot);
    if (!pending_) return;
    const engine::World& world = run.world();
    const engine::Cell& cell = world.cells[slot];
    step_ = TraceStep{};
    step_.cycle = world.counters.cycleCount;
    step_.slot = slot;
    step_.ip = cell.ip;
    step_.offset = int32_t{cell.ip} - cell.start;
    step_.word = static_cast<uint16_t>(engine::PoolRead(world, cell.ip));
    // Taken before the instruction runs: a division or a death in its turn may change who owns
    // the word, but the code it ran was the owner's of that moment.
    if (!Holds(cell.start, cell.length, cell.ip) && !Holds(cell.daughterStart, cell.daughterLength, cell.ip)) {
      step_.foreign = OwnerOf(world, cell.ip);
    }
  }

  void Event(LabRun& /*run*/, const engine::CellEvent& event) override {
    if (!pending_ || event.slot != step_.slot) return;
    if (!step_.events.empty()) step_.events += "; ";
    step_.events += EventText(event);
  }

  void AfterInstruction(LabRun& run, uint16_t slot) override {
    if (!pending_) return;
    // Nothing inside a turn moves a record: the cell is still in its slot.
    const engine::Cell& cell = run.world().cells[slot];
    step_.registers = cell.registers;
    step_.sp = cell.sp;
    if (cell.sp > 0 && cell.sp <= engine::stackWords) step_.top = cell.stack[cell.sp - 1];
    step_.age = cell.age;
    pending_ = false;
    ++taken_;
    take_(step_);
  }

  bool CycleEnded(LabRun& run) override {
    if (taken_ >= steps_) return false;
    const engine::World& world = run.world();
    for (uint16_t slot = 1; slot <= engine::slotCount; ++slot) {
      if (world.cells[slot].alive != 0 && run.OfGenome(slot)) return true;
    }
    return false;
  }

 private:
  int64_t steps_;
  const std::function<void(const TraceStep&)>& take_;
  int64_t taken_ = 0;
  bool pending_ = false;
  TraceStep step_;
};

std::string Right(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

}  // namespace

void TraceGenome(const Genome& genome, const Genome* host, int64_t steps,
                 const std::function<void(const TraceStep&)>& take) {
  LabRun run(genome.words, host != nullptr ? &host->words : nullptr);
  TraceWatch watch(steps, take);
  // A live cell executes at least one instruction a cycle, so the steps never need more cycles.
  const int64_t cycles = std::min<int64_t>(steps + 1, std::numeric_limits<int32_t>::max());
  run.Run(static_cast<int32_t>(cycles), watch);
}

std::string TraceHeading() {
  return "  cycle slot    ip offset word mnemonic         AX     BX     CX     DX sp    top     age event";
}

std::string TraceLine(const TraceStep& s) {
  char word[8];
  std::snprintf(word, sizeof word, "%04X", s.word);
  std::string mnemonic = genomes::MnemonicOfWord(s.word);
  mnemonic.resize(std::max<size_t>(mnemonic.size(), 11), ' ');
  std::string line = Right(std::to_string(s.cycle), 7) + " " + Right(std::to_string(s.slot), 4) + " " +
                     Right(std::to_string(s.ip), 5) + " " + Right(std::to_string(s.offset), 6) + " " + word + " " +
                     mnemonic;
  for (const int16_t value : s.registers) line += " " + Right(std::to_string(value), 6);
  line += " " + Right(std::to_string(s.sp), 2) + " " + Right(s.top ? std::to_string(*s.top) : "-", 6) + " " +
          Right(std::to_string(s.age), 7) + " " + (s.events.empty() ? "-" : s.events);
  // After the free-text event, so that a line of the cell's own code reads as it always has.
  if (s.foreign) {
    const ForeignCode& owner = *s.foreign;
    line += owner.free ? " | in free memory"
                       : " | in slot " + std::to_string(owner.slot) + (owner.daughter ? "'s daughter area (" : " (") +
                             (owner.name.empty() ? "unnamed" : owner.name) + ")";
  }
  return line;
}

}  // namespace poolsim::poollab
