// The whole state of one simulated run.
//
// A run is a pool of 32000 instruction words in which organisms ("cells") live. Each cell owns a
// stretch of the pool (its genome), may reserve a second stretch (its daughter area) to copy
// itself into, and has four registers, a ten-word stack and an instruction pointer. Every cycle
// each live cell executes its slice of instructions; the reaper kills the oldest cells while the
// words held by live cells exceed reaperThreshold.
//
// The whole simulation lives in one plain World so that two runs can go side by side in one
// process (tests, sweeps). What is shown of a run is not in it: the screen's state and the splash
// picture's bounce are the operator interface's (ui::UiState). The engine never draws or touches
// the gene bank itself: it calls the hooks below, which poolsim's main installs; with no hook
// installed nothing happens.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace poolsim::engine {

constexpr int32_t poolSize = 32000;        // addressable words 0..31999
constexpr int32_t poolBlockWords = 32001;  // word 32000 is carried along in the save files only
constexpr int32_t slotCount = 2048;        // organism slots 1..2048; slot 0 is the injection record
constexpr int32_t stackWords = 10;
constexpr int32_t genomeBufferWords = 4096;  // the longest genome the daughter allocator grants

// Flag bits of Cell::flags.
constexpr uint8_t flagMutant = 1;     // own genome altered since birth or banking
constexpr uint8_t flagNewStrain = 2;  // born as an inexact copy, or loaded from a genome file
constexpr uint8_t flagNamed = 4;      // name is the cell's own genotype name, not its parent's

// A text of at most 7 characters as stored in records: a length byte and 7 character bytes.
struct CellName {
  uint8_t length = 0;
  std::array<char, 7> chars{};
};

// One organism record. In memory the fields are ordered so that the record fills one cache line
// without padding, the fields a turn of the cell uses first; EncodeCell and DecodeCell give the
// 64-byte form of the save files, byte for byte.
struct alignas(64) Cell {
  uint16_t start = 0;                       // first pool address of the genome
  uint16_t length = 0;                      // genome length in words; 0 for a record never used
  uint16_t daughterStart = 0;               // first pool address of the daughter area
  uint16_t daughterLength = 0;              // 0 = no daughter area
  uint16_t ip = 0;                          // instruction pointer, an absolute address 0..31999
  int16_t sp = 0;                           // words on the stack, 0..10
  std::array<int16_t, 4> registers{};       // AX, BX, CX, DX: register numbers 1..4
  int32_t age = 0;                          // the reaper's sort key; may be negative
  std::array<int16_t, stackWords> stack{};  // stack words 1..10 at index 0..9; top is word sp
  uint16_t ipMark = 0;                      // furthest offset ip - start executed inside the own genome
  uint8_t alive = 0;                        // 1 = slot in use
  uint8_t flags = 0;                        // flagMutant | flagNewStrain | flagNamed
  uint8_t color = 0;                        // colour index 1..7
  CellName name;                            // own genotype name when Named, else the parent's
  std::array<uint8_t, 7> reserved{};        // kept as loaded, saved back unchanged
};
static_assert(sizeof(Cell) == 64, "one record, one cache line");

constexpr int registerAX = 1;
constexpr int registerBX = 2;
constexpr int registerCX = 3;
constexpr int registerDX = 4;

// Register number 1..4 of a cell.
inline int16_t& Register(Cell& cell, int number) { return cell.registers[number - 1]; }
inline int16_t Register(const Cell& cell, int number) { return cell.registers[number - 1]; }

constexpr int32_t cellRecordBytes = 64;
void EncodeCell(const Cell& cell, uint8_t* bytes64);
Cell DecodeCell(const uint8_t* bytes64);

// Operator-tunable parameters, with the widths they are stored in.
struct Settings {
  int32_t reaperThreshold = 20000;         // pool words in use above which the reaper kills
  int16_t errorRate = 2500;                // 1-in-N chance of an execution error
  int32_t rayRate = 2000;                  // 1-in-N chance per cycle of a cosmic ray (low 16 bits used)
  int16_t searchRange = 2500;              // template search range
  bool searchConstant = true;              // false: the range is a multiple of the cell's length
  bool writeRestrict = true;               // cells write only into their genome and daughter area
  uint16_t slicer = 32000;                 // divisor of the slice formula, raised to 16 when lower
  uint8_t reapRange = 40;                  // recorded only: shown, saved and banked
  uint8_t sliceAgerMax = 255;              // the first this-many instructions of a slice age the cell
  int16_t zeroLengthSpawnBonus = -10;      // age change for dividing without a daughter area
  int16_t badBirthBonus = -10;             // age change for an inexact copy
  int16_t goodBirthBonus = 5;              // age change for an exact copy
  int16_t externCodeBonus = 0;             // 1-in-x age change for running outside the own areas
  std::string geneBankName = "BANK";       // gene bank directory, at most 8 characters
  bool banker = false;                     // store new genotypes in the gene bank
  bool autoSave = false;                   // save the system periodically
  uint8_t autoSavePeriod = 10;             // minutes between automatic saves
  bool autoUpdate = false;                 // redraw the status panel every cycle
  uint8_t colorMode = 1;                   // 1 = colour cells by strain, 2 = by size
  std::array<int16_t, 7> sizeThreshold{};  // entries 1..7 at index 0..6
};

// Conditions of a run that no operator sets: only the organism lab turns them on, so that a genome
// shows what its own code does; without execution errors and cosmic rays a run of it is the same
// whatever the seed. They are no settings (nothing saves or shows them). The draw that decides an
// error or a ray is still made, so they cost a run nothing until it comes up; what it decides is
// then not carried out.
struct RunConditions {
  bool noExecutionErrors = false;
  bool noCosmicRays = false;
};

// Counters kept by the cycle, the execution step and division.
struct SimCounters {
  int32_t cycleCount = 0;
  int32_t population = 1;                // cells that executed in the last cycle
  int32_t memSpace = 0;                  // pool words held by live genomes and daughter areas
  int32_t instructionCount = 0;          // below one thousand million after each cycle's carry
  int32_t instructionBillions = 0;       // thousands of millions of instructions
  std::array<int16_t, 7> colourCount{};  // live cells per colour 1..7 at index 0..6
  int16_t highestSlot = 1;               // highest slot found live in the last cycle
  int32_t allocStart = 0;                // where the daughter allocator starts its next search
  int16_t failedRequestSize = 0;         // smallest area that found no room this cycle; 0 = none
  int16_t lastDaughterSlot = 0;          // slot born by the last DivideCell, 0 = none
  int16_t lastSaveMinute = 0;            // minute of the day of the last save
  std::string lastSaveText;              // "HH:MM MM/DD/YY" of the last save, at most 16 characters
  bool stopRequested = false;
};

// Live slots, age-sorted every tenth cycle; the reaper takes from the end.
struct ReaperQueue {
  std::array<uint16_t, slotCount + 1> entries{};  // entries 1..count
  int16_t count = 0;
  // Set by a load that restored the queue as a run left it between two cycles (an exact
  // checkpoint): RunCycles then goes on with it instead of building it afresh, as that run did.
  // Any build of the queue and the next cycle clear it.
  bool restored = false;
};

// Indexes over the pool and the cell table that let the searches skip what cannot match: the
// template search, the daughter allocator, the cycle's walk over the live slots and the choice of
// a newborn's slot. They are derived state, built from the pool and the records by RebuildIndexes
// (engine/indexes.h) and from then on kept current by the engine's own writers: PoolWrite, births,
// deaths, daughter areas, the age sort, and the loaders. Code that writes pool words or the area
// fields of records (start, length, daughterStart, daughterLength, alive) directly calls
// RebuildIndexes afterwards. Until the first rebuild every search takes its plain path.
struct Indexes {
  static constexpr int poolBitWords = poolSize / 64;       // 32000 bits exactly
  static constexpr int slotBitWords = slotCount / 64 + 1;  // bits 0..2048
  bool built = false;
  // Bit p of entry 4 * f + s: pool word p is a TEMP whose register fields have low bits f and s,
  // the only bits that select a register.
  std::array<std::array<uint64_t, poolBitWords>, 16> templateWords{};
  std::array<uint64_t, slotBitWords> liveSlots{};  // bit s: record s is live (slots 1..2048)
  // Counts the changes of liveSlots, so that a scan of it holds while the count stays the same.
  uint32_t liveSlotChanges = 0;
  std::array<uint64_t, slotBitWords> zeroLengthSlots{};  // bit s: record s has length 0
  // The genomes and daughter areas of the live records of slots 1..2048 below word 31998 (no
  // daughter area reaches further). While no two of them share a word, each covered word names its
  // one owner as 2 * key for a genome and 2 * key + 1 for a daughter area, key being the record's
  // key (recordKey below), which moves with the record: the age sort moves records between slots
  // without rewriting the owners of their words.
  std::array<uint64_t, poolBitWords> coveredWords{};
  std::array<uint16_t, poolSize> owner{};
  bool areasOverlap = false;  // then the owners are not kept, and the allocator searches plainly
  // The uncovered stretches below word 31998 as a tree over the 64-word groups of coveredWords,
  // leaves at 512..1023, node v over 2v and 2v + 1: the uncovered words at the low end of the
  // node's range, at its high end, and the longest run inside it.
  static constexpr int stretchLeaves = 512;
  std::array<int32_t, 2 * stretchLeaves> freeAtLow{};
  std::array<int32_t, 2 * stretchLeaves> freeAtHigh{};
  std::array<int32_t, 2 * stretchLeaves> freeLongest{};
  // Bit v: node v of the tree is to be derived again. Areas come and go several times between two
  // daughter requests (deaths, births, given-up areas), often over the same groups, so a change
  // only marks the leaves of its groups, and the allocator brings the marked leaves and the paths
  // above them up to date when it reads the tree. Between two reads only leaves are marked.
  std::array<uint64_t, 2 * stretchLeaves / 64> staleStretchNodes{};
  bool anyStretchStale = false;  // some bit of staleStretchNodes is set
  // Bit w: word w of liveSlots (of zeroLengthSlots) holds a set bit, so that a test of a range of
  // slots for any bit reads the words at its ends and this one.
  uint64_t liveSlotWords = 0;
  uint64_t zeroLengthSlotWords = 0;
  // The owner keys: recordKey[slot] is the key of the record in slot, keySlot[key] the slot of
  // the record of that key, one key for each slot 0..2048 (a rebuild makes each slot its own key).
  std::array<uint16_t, slotCount + 1> recordKey{};
  std::array<uint16_t, slotCount + 1> keySlot{};
};

// What happened in the run, counted for its statistics. Nothing in the simulation reads these, and
// they are not saved: they count from the start of the process.
struct EventCounts {
  int64_t births = 0;           // divisions that made a cell
  int64_t exactBirths = 0;      // of them, exact copies of the mother
  int64_t deaths = 0;           // live cells killed, by the reaper or otherwise
  int64_t failedSpawns = 0;     // divisions that made no cell: no daughter area, or no free slot
  int64_t genotypesBanked = 0;  // genotype files the gene bank wrote
};

struct World;

// What a template search, a daughter request, a refused write or a division came to, for tracing
// one organism: the kind, the cell's slot, and what the kind needs of address, size and daughterSlot.
enum class CellEventKind : uint8_t {
  templateFound,  // address: the position found (it may lie below 0 or above 31999)
  templateNotFound,
  daughterGranted,    // address, size: the area granted
  daughterRefused,    // size: the words asked for (after the limits); 32767 went to the register
  writeRefused,       // address: the pool word the cell may not write
  divisionExact,      // daughterSlot: the newborn, an exact copy of the mother
  divisionNewStrain,  // daughterSlot: the newborn, not an exact copy
};
struct CellEvent {
  CellEventKind kind;
  uint16_t slot;
  int32_t address = 0;
  int32_t size = 0;
  uint16_t daughterSlot = 0;
};

// One record the age sort moved: slot `to` now holds the record that was in slot `from`.
struct RecordMove {
  uint16_t to;
  uint16_t from;
};

// Calls out of the engine. Each group has its own context pointer; a null function does nothing.
struct Hooks {
  // Pool map: paint a cell's areas, or black out part 0 (all), 1 (genome) or 2 (daughter area).
  void* drawContext = nullptr;
  void (*drawCell)(void* context, World& world, uint16_t slot) = nullptr;
  void (*eraseCell)(void* context, World& world, uint16_t slot, uint16_t part) = nullptr;

  // Gene bank: store or name the genotype of a live cell.
  void* bankContext = nullptr;
  void (*bankCell)(void* context, World& world, uint16_t slot) = nullptr;

  // Operator side of the cycle.
  void* screenContext = nullptr;
  // After each cell's slice: is a key waiting? Asked very often, so it must be cheap.
  bool (*keyWaiting)(void* context) = nullptr;
  // That many coming key tests are answered "no" by the cycle itself, without a call: the hooks'
  // owner sets it when it knows that no key can reach the queue before it polls again, and sets
  // it back to 0 whenever a key may come some other way. The cycle counts it down.
  uint32_t quietKeyTests = 0;
  // A key waits: show the pending-key mark.
  void (*showPendingKey)(void* context, World& world) = nullptr;
  // End of a cycle: read a key if one waits, handle it and the command keys, animate.
  void (*serviceKeys)(void* context, World& world) = nullptr;
  // Announce that the pool died out (waits for a key on a display).
  void (*announceExtinction)(void* context, World& world) = nullptr;

  // After every whole cycle (batch control, statistics, traces).
  void* runContext = nullptr;
  void (*cycleEnded)(void* context, World& world) = nullptr;

  // Tracing single organisms (the organism lab). The events come from where they happen; the two
  // instruction calls come around every instruction, the cycle asking for beforeInstruction once
  // per turn, so both are set together. Nothing in a run that traces nothing pays for them.
  void* traceContext = nullptr;
  void (*cellEvent)(void* context, World& world, const CellEvent& event) = nullptr;
  void (*beforeInstruction)(void* context, World& world, uint16_t slot) = nullptr;
  void (*afterInstruction)(void* context, World& world, uint16_t slot) = nullptr;
  // The age sort moved records between slots, all at once: whatever follows an organism by its
  // slot moves with it. Called once per sort that moved any, with every move of it.
  void (*recordsMoved)(void* context, World& world, const RecordMove* moves, int count) = nullptr;
};

// The pool words written since whoever keeps these notes last looked (a --trace keeps its pool CRC
// current from them instead of reading the whole pool every cycle). Noted only while kept; `all`
// says the whole block may have changed (a load writes it directly).
struct PoolChanges {
  bool kept = false;
  bool all = false;
  uint16_t count = 0;
  std::array<uint16_t, poolBlockWords> words{};               // the first count: words written
  std::array<uint64_t, (poolBlockWords + 63) / 64> listed{};  // bit set while a word is among them
};

struct World {
  std::array<int16_t, poolBlockWords> pool{};  // the pool block; only 0..31999 addressable
  std::array<Cell, slotCount + 1> cells{};     // the cell table, slots 0..2048
  Settings settings;
  SimCounters counters;
  uint32_t randomState = 0;  // the whole state of the random generator
  ReaperQueue reaperQueue;
  RunConditions conditions;
  // Keeps the hooks and the indexes at the offsets the cycle was tuned with: moved 8 bytes down,
  // the fixed cost of a cycle (bench/, the empty scenario) grows by a fifth.
  std::array<uint8_t, 10> layoutReserve{};
  Hooks hooks;
  Indexes indexes;
  PoolChanges poolChanges;
  EventCounts events;
  // Scratch of the cycle's turns while colorMode is 1: turns by colour byte. Entries 1..7 are set
  // to 0 as a cycle begins and added into counters.colourCount after its last turn; the others,
  // for bytes that have no count, are never read. Last, so that no other member moves.
  std::array<int16_t, 256> turnsByColour{};
};

// Ages and the run counters wrap as 32-bit two's complement; signed overflow would be undefined.
inline int32_t Wrapping32(int32_t value, int32_t delta) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(delta));
}
inline void AddAge(Cell& cell, int32_t delta) { cell.age = Wrapping32(cell.age, delta); }

inline Cell& CellAt(World& world, int slot) { return world.cells[slot]; }
inline const Cell& CellAt(const World& world, int slot) { return world.cells[slot]; }

}  // namespace poolsim::engine
