// The splash picture: any bytes are either a whole picture, drawn and captured as the 64 x 45
// image with the bounce at its start, or refused with one line that names the file, with the
// picture and the bounce left as they were.
#include <memory>

#include "fuzz_files.h"
#include "ui/splash.h"

using namespace poolsim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = (fuzz::ScratchDirectory() / "helix.img").string();
  static const auto ui = std::make_unique<ui::UiState>();
  fuzz::WriteInput(path, data, size);
  ui->helix = {7, 8, -1, -2};
  ui->helixImage = ui::Image{};

  const ui::HelixLoadResult result = ui::LoadHelixImage(*ui, path);
  if (!result.error.empty()) {
    fuzz::CheckRefusal(result.error, "LoadHelixImage");
    if (result.error.rfind(path, 0) != 0) fuzz::Fail("the refusal does not name the file: " + result.error);
    if (ui->helix.helixX != 7 || ui->helix.helixDY != -2) fuzz::Fail("a refused picture moved the bounce");
    if (ui->helixImage.width != 0 || !ui->helixImage.pixels.empty()) fuzz::Fail("a refused picture was captured");
    return 0;
  }
  const ui::Image& image = ui->helixImage;
  if (image.width != ui::helixWidth || image.height != ui::helixHeight ||
      image.pixels.size() != static_cast<size_t>(ui::helixWidth) * ui::helixHeight)
    fuzz::Fail("the captured picture is not 64 x 45");
  for (const uint8_t colour : image.pixels)
    if (colour > 15) fuzz::Fail("a captured colour outside 0..15");
  if (ui->helix.helixX != 320 || ui->helix.helixY != 200) fuzz::Fail("the bounce is not at its start");
  return 0;
}
