// Key scripts: any bytes are either read as steps, each of which does something (a wait, at least
// one key, a file name), or refused with one line that names the script and the line.
#include "fuzz_files.h"
#include "ui/key_script.h"

using namespace poolsim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = (fuzz::ScratchDirectory() / "keys").string();
  fuzz::WriteInput(path, data, size);
  const ui::KeyScriptResult result = ui::LoadKeyScript(path);
  if (!result.error.empty()) {
    fuzz::CheckRefusal(result.error, "LoadKeyScript");
    if (result.error.find("key script " + path + " line ") != 0)
      fuzz::Fail("the refusal names no line: " + result.error);
    if (!result.script.steps.empty()) fuzz::Fail("a refused script kept steps");
    return 0;
  }
  int lastLine = 0;
  for (const ui::KeyScriptStep& step : result.script.steps) {
    if (step.line <= lastLine) fuzz::Fail("steps out of the order of their lines");
    lastLine = step.line;
    switch (step.kind) {
      case ui::KeyStep::at:
        if (step.cycle < 0) fuzz::Fail("a wait for a negative cycle count");
        break;
      case ui::KeyStep::keys:
        if (step.codes.empty()) fuzz::Fail("a key step without keys");
        break;
      case ui::KeyStep::shot:
      case ui::KeyStep::text:
        if (step.fileName.empty()) fuzz::Fail("a file step without a file name");
        break;
    }
  }
  return 0;
}
