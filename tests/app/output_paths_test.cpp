// The check of a run's output paths before its first cycle: what it lets through, what it refuses
// and with which words, and that it leaves the directory as it found it.
#include "app/output_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.h"
#include "files.h"
#include "scratch_directory.h"

namespace poolsim::testing {
namespace {

namespace fs = std::filesystem;

app::RunOptions OptionsOf(const std::string& arguments) {
  std::vector<std::string> words = {"poolsim"};
  std::istringstream in(arguments);
  for (std::string word; in >> word;) words.push_back(word);
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  const app::ParsedCommandLine parsed = app::ParseCommandLine(static_cast<int>(argv.size()), argv.data());
  EXPECT_FALSE(parsed.exitNow) << arguments << ": " << parsed.output;
  return parsed.options;
}

std::vector<std::string> Listing(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OutputPaths, RefusesWhatCouldNotBeWrittenOrWouldClashAndCreatesNothing) {
  InScratchDirectory dir;
  for (const char* name : {"Cell.1", "helix.img", "keys", "PLAIN", "old.csv"}) WriteFile(dir.path / name, "x\n");
  fs::create_directory(dir.path / "DIR");
  fs::create_directory(dir.path / "D.svx");
  fs::create_hard_link(dir.path / "old.csv", dir.path / "hard.csv");
  fs::create_symlink("old.csv", dir.path / "link.csv");
  fs::create_directory_symlink(".", dir.path / "here");
  const std::vector<std::string> before = Listing(dir.path);

  struct Case {
    const char* arguments;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {"", ""},
      {"--save=run --stats=run.csv --abundance=a.csv --trace=t.txt --summary=s.json --snapshot=p.png", ""},
      {"--stats=old.csv --summary=DIR/s.json", ""},
      {"--load=run --save=run", ""},
      {"--stats=/dev/null --trace=/dev/null --summary=/dev/null", ""},
      {"--save=no/such/run", "--save=no/such/run: cannot write no/such/run.sv1: No such file or directory"},
      {"--save=PLAIN/run", "--save=PLAIN/run: cannot write PLAIN/run.sv1: Not a directory"},
      {"--save=D", "--save=D: cannot write D.svx: Is a directory"},
      {"--stats=DIR", "--stats=DIR: cannot write DIR: Is a directory"},
      {"--abundance=no/a.csv", "--abundance=no/a.csv: cannot write no/a.csv: No such file or directory"},
      {"--trace=DIR/no/t.txt", "--trace=DIR/no/t.txt: cannot write DIR/no/t.txt: No such file or directory"},
      {"--summary=here/DIR", "--summary=here/DIR: cannot write here/DIR: Is a directory"},
      {"--snapshot=PLAIN/p.png", "--snapshot=PLAIN/p.png: cannot write PLAIN/p.png: Not a directory"},
      {"--stats=f --abundance=f", "--stats=f and --abundance=f would both write f"},
      {"--stats=f --trace=./f", "--stats=f and --trace=./f would both write ./f"},
      {"--abundance=f --summary=DIR/../f", "--abundance=f and --summary=DIR/../f would both write DIR/../f"},
      {"--trace=f --snapshot=here/f", "--trace=f and --snapshot=here/f would both write here/f"},
      {"--stats=old.csv --summary=hard.csv", "--stats=old.csv and --summary=hard.csv would both write hard.csv"},
      {"--stats=link.csv --trace=old.csv", "--stats=link.csv and --trace=old.csv would both write old.csv"},
      {"--save=s --stats=s.sv3", "--save=s and --stats=s.sv3 would both write s.sv3"},
      {"--save=f --summary=f.svx", "--save=f and --summary=f.svx would both write f.svx"},
      {"--summary=Cell.1", "--summary=Cell.1 would write over Cell.1, which the run reads"},
      {"--snapshot=helix.img", "--snapshot=helix.img would write over helix.img, which the run reads"},
      {"--stats=Cell.2", "--stats=Cell.2 would write over Cell.2, which the run reads"},
      {"--keys=keys --trace=here/keys", "--trace=here/keys would write over keys, which the run reads"},
      {"--load=run --stats=run.sv2", "--stats=run.sv2 would write over run.sv2, which the run reads"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::OutputPathError(OptionsOf(c.arguments)), c.error) << c.arguments;
  }
  EXPECT_EQ(Listing(dir.path), before);
}

}  // namespace
}  // namespace poolsim::testing
