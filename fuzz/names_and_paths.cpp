// Bank names and output paths: whatever the command line or the settings menu is given, the bank
// lands in a directory of its own inside the run directory, and checking the outputs before the
// first cycle creates nothing. The input is lines: the bank name, then the values of --save,
// --stats, --abundance, --summary, --trace and --snapshot (an empty line leaves that option off).
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/output_paths.h"
#include "common/clock.h"
#include "engine/instruction_word.h"
#include "engine/setting_names.h"
#include "engine/world.h"
#include "fuzz_files.h"
#include "genomes/gene_bank.h"
#include "ui/backends/headless.h"
#include "ui/settings_menu.h"
#include "ui/ui_state.h"

using namespace poolsim;
namespace fs = std::filesystem;

namespace {

// The run directory sits inside an outer one, so that a name that climbs out of it by one level
// lands where the check sees it.
const fs::path& OuterDirectory() {
  static const fs::path outer = [] {
    const fs::path path = fuzz::ScratchDirectory() / "outer";
    fs::create_directories(path / "run");
    if (chdir((path / "run").c_str()) != 0) fuzz::Fail("cannot enter the run directory");
    return path;
  }();
  return outer;
}

std::set<std::string> FilesUnder(const fs::path& root) {
  std::set<std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    files.insert(it->path().lexically_relative(root).string());
  }
  return files;
}

std::vector<std::string> Lines(const uint8_t* data, size_t size) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      lines.emplace_back();
    } else if (data[i] != 0) {  // an argument cannot hold a NUL
      lines.back() += static_cast<char>(data[i]);
    }
  }
  return lines;
}

// A cell of four words to bank.
std::unique_ptr<engine::World> WorldWithOneCell() {
  auto world = std::make_unique<engine::World>();
  engine::Cell& cell = world->cells[1];
  cell.alive = 1;
  cell.start = 100;
  cell.length = 4;
  for (int i = 0; i < 4; ++i) world->pool[100 + i] = static_cast<int16_t>(engine::MakeWord(i + 1, 1, 2));
  world->settings.banker = true;
  return world;
}

// Banks the cell under the name in force and checks that everything new lies in the bank's own
// directory inside the run directory; the bank is removed again for the next input.
void BankAndCheck(engine::World& world, const std::string& how) {
  const std::string& name = world.settings.geneBankName;
  if (!engine::BankNameError(name).empty()) fuzz::Fail(how + " left the bank name \"" + name + "\"");
  const fs::path& outer = OuterDirectory();
  const std::set<std::string> before = FilesUnder(outer);
  static const common::Clock clock;
  genomes::BankCell(world, 1, clock);
  const std::string bankPrefix = "run/" + name;
  for (const std::string& file : FilesUnder(outer)) {
    if (before.count(file) != 0) continue;
    if (file != bankPrefix && file.rfind(bankPrefix + "/", 0) != 0) {
      fuzz::Fail(how + ": banking as \"" + name + "\" created " + file);
    }
  }
  std::error_code ignored;
  fs::remove_all(outer / "run" / name, ignored);
}

void ThroughTheCommandLine(const std::vector<std::string>& lines) {
  static const char* const outputOptions[] = {
      "--save=", "--stats=", "--abundance=", "--summary=", "--trace=", "--snapshot="};
  std::vector<std::string> arguments = {"poolsim", "--display=none", "--cycles=1", "--set", "geneBankName=" + lines[0]};
  for (size_t i = 0; i < std::size(outputOptions) && i + 1 < lines.size(); ++i) {
    if (!lines[i + 1].empty()) arguments.push_back(outputOptions[i] + lines[i + 1]);
  }
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());

  const std::set<std::string> before = FilesUnder(OuterDirectory());
  const app::ParsedCommandLine parsed = app::ParseCommandLine(static_cast<int>(argv.size()), argv.data());
  if (!parsed.exitNow) (void)app::OutputPathError(parsed.options);
  if (FilesUnder(OuterDirectory()) != before) fuzz::Fail("reading the command line created or removed a file");
  if (parsed.exitNow) {
    if (parsed.exitCode != 2) fuzz::Fail("a refused command line exits with " + std::to_string(parsed.exitCode));
    return;
  }
  auto world = WorldWithOneCell();
  for (const auto& [name, value] : parsed.options.settings) {
    if (!engine::SetSettingByName(world->settings, name, value)) fuzz::Fail("an accepted --set is no setting");
  }
  BankAndCheck(*world, "the command line");
}

void ThroughTheMenu(const std::string& typed) {
  auto world = WorldWithOneCell();
  auto ui = std::make_unique<ui::UiState>();
  // Choice 6, the name as keys (its Enters would end the entry early), then Enter enough times to
  // leave a prompt that asks again, and Q.
  ui::KeyScriptStep keys;
  keys.line = 1;
  keys.codes.push_back('6');
  for (const char c : typed) {
    if (c != '\r') keys.codes.push_back(static_cast<uint8_t>(c));
  }
  keys.codes.insert(keys.codes.end(), {'\r', '\r', '\r', 'Q'});
  ui::HeadlessBackend backend(ui::KeyScript{"menu", {keys}});
  ui->screen.backend = &backend;
  ui::SettingsMenu(*world, *ui);
  BankAndCheck(*world, "the settings menu");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> lines = Lines(data, size);
  ThroughTheCommandLine(lines);
  ThroughTheMenu(lines[0]);
  return 0;
}
