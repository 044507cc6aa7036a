// Writes the seed corpora of the fuzz targets into corpus/<target>/ below the given directory,
// each seed a file that its reader takes in full: genome texts, the files of a save made by
// SaveSystem, genotype files made by BankCell and a bank of them for bankreport, key scripts,
// splash pictures, and bank names with output paths.
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "genomes/gene_bank.h"
#include "genomes/mnemonics.h"
#include "save_checks.h"

using namespace poolsim;
namespace fs = std::filesystem;

namespace {

fs::path corpus;

void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
  fs::create_directories(corpus / target);
  fuzz::WriteInput((corpus / target / name).string(), bytes);
}

void SetName(engine::Cell& cell, const std::string& text) {
  cell.name.length = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), cell.name.chars.begin());
}

void GenomeSeeds() {
  // Every mnemonic once, in the case and with the remarks a person writes.
  std::string all = "; every instruction once\r\n\r\n";
  for (uint16_t opcode = 0; opcode < 41; ++opcode) {
    std::string text = genomes::MnemonicOfWord(engine::MakeWord(opcode, 1, 2));
    if (opcode % 3 == 0)
      for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    all += (opcode % 2 ? "  " : "") + text + (opcode % 4 == 1 ? " remark after a blank" : "") + "\r\n";
  }
  Seed("genome_file", "all_mnemonics.txt", all);
  Seed("genome_file", "odd_lines.txt",
       "\bMOV_AX_BX\b\nINC\tremark after a tab\nNOP_AX\n" + std::string(300, 'x') + "\nSPAWN\nRET");
}

void KeySeeds() {
  Seed("key_script", "session.keys",
       "# a session\r\nat 5\r\nkey Q   # quit\r\nkey Up\r\nKEY pgdn\r\ntype  hello world # typed too\r\n"
       "shot screen.png\r\ntext screen.txt\r\n\r\nat 2147483647\r\nkey Enter\r\n");
  Seed("key_script", "save.keys", "at 10\nkey s\ntype BASE\nkey Enter\nat 20\nkey Esc\nkey #\n");
}

// What a page sends: typed text with characters of code page 437 beyond ASCII, keys, the quit.
void WebMessageSeeds() {
  Seed("web_message", "text.msg", "text P\xc3\xa9\xe2\x96\x88 9");
  Seed("web_message", "key.msg", "key PgDn");
  Seed("web_message", "quit.msg", "quit");
}

// A small picture with trailing words and CR LF, and the shipped one.
void HelixSeeds() {
  std::string small = "3\r\n2  columns of two\r\n";
  for (int colour = 0; colour < 6; ++colour) small += std::to_string(colour * 3) + (colour % 2 ? " x\r\n" : "\r\n");
  Seed("helix_image", "small.img", small);
  Seed("helix_image", "helix.img", fuzz::ReadWhole(fs::path(POOLSIM_SOURCE_DIR) / "data/helix.img"));
}

// A bank name, then --save, --stats, --abundance, --summary, --trace and --snapshot, a line each.
void NameSeeds() {
  Seed("names_and_paths", "plain", "exp1\nrun\nstats.csv\nabundance.csv\nsummary.json\ntrace.txt\nshot.png\n");
  Seed("names_and_paths", "climbing", "../../X\n../run\nsub/../stats.csv\n./stats.csv\n\n/dev/null\n");
  Seed("names_and_paths", "absolute", "/TMP/QQ\n/nonexistent/x\nrun.sv3\n.\n..\n\nCell.1\n");
  Seed("names_and_paths", "long", "  verylongname \n\n\n\nsummary.json\nsummary.json\n");
}

void SaveSeeds() {
  const fuzz::SaveFiles& save = fuzz::GoodSave();
  Seed("save_pool", "good.sv1", save.pool);
  Seed("save_cells", "good.sv2", save.cells);
  Seed("save_settings", "good.sv3", save.settings);
  std::string lf = save.settings;
  for (size_t at; (at = lf.find('\r')) != std::string::npos;) lf.erase(at, 1);
  lf.pop_back();
  Seed("save_settings", "lf_without_last_line_end.sv3", lf);
  Seed("save_all", "good.sv", save.pool + save.cells + save.settings);
  Seed("damaged_run", "good.sv", save.pool + save.cells + save.settings);
  // A live first record whose areas and instruction pointer lie beyond the pool's end.
  std::string cells = save.cells;
  auto* first = reinterpret_cast<uint8_t*>(cells.data());
  engine::Cell cell = engine::DecodeCell(first);
  cell.alive = 1;
  cell.start = 60000;
  cell.length = 40;
  cell.daughterStart = 65000;
  cell.daughterLength = 600;
  cell.ip = 65535;
  engine::EncodeCell(cell, first);
  Seed("damaged_run", "areas_past_the_pool.sv", save.pool + cells + save.settings);
  Seed("damaged_run", "with_checkpoint.sv",
       save.pool + save.cells + save.settings + "PSVX" + save.checkpoint.substr(24, save.checkpoint.size() - 28));
  Seed("save_checkpoint", "good.svx", save.checkpoint);
  // The same values and queue, to be sealed by the target.
  Seed("save_checkpoint", "good_values", save.checkpoint.substr(24, save.checkpoint.size() - 28));
}

void BankSeeds() {
  const auto world = fuzz::RunningWorld();
  world->settings.banker = true;
  world->settings.geneBankName = "BANK";
  common::ClockReading reading;
  reading.year = 1993;
  reading.month = 7;
  reading.day = 4;
  const common::Clock clock{reading};
  const fs::path scratch = fuzz::ScratchDirectory();
  if (chdir(scratch.c_str()) != 0) fuzz::Fail("cannot enter the scratch directory");

  // A family: slot 1 descends from a loaded ancestor, each next slot from the one before.
  std::vector<fs::path> files;
  std::string parent = genomes::AncestorName(23);
  for (uint16_t slot = 1; slot <= 4; ++slot) {
    engine::Cell& cell = world->cells[slot];
    cell.length = 23;
    SetName(cell, parent);
    genomes::BankCell(*world, slot, clock);
    parent = std::string(cell.name.chars.data(), cell.name.length);
    files.push_back(scratch / genomes::GenotypePath("BANK", parent));
  }
  Seed("genotype_file", "genotype_23.G", fuzz::ReadWhole(files[0]));
  world->cells[5].length = 0;
  genomes::BankCell(*world, 5, clock);
  Seed("genotype_file", "genotype_0.G", fuzz::ReadWhole(scratch / "BANK/G0000/G0000.AAA"));

  std::string bank;
  for (const fs::path& file : files) bank += (bank.empty() ? "" : "\n==\n") + fuzz::ReadWhole(file);
  Seed("bank_scan", "family.bank", bank);
  fs::remove_all(scratch / "BANK");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_write_seeds DIRECTORY (corpus/<target>/ is written below it)\n";
    return 2;
  }
  corpus = fs::absolute(fs::path(argv[1]) / "corpus");
  GenomeSeeds();
  KeySeeds();
  WebMessageSeeds();
  NameSeeds();
  HelixSeeds();
  SaveSeeds();
  BankSeeds();
  return 0;
}
