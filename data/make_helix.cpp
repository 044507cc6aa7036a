// Draws helix.img, the splash picture: a double helix lying across a 64 x 45 picture in the
// 16-colour palette, two turns long. Each strand is bright where it passes in front and dark
// where it runs behind; base pairs join the strands wherever they are far enough apart to show.
//
//   make_helix FILE    writes the picture to FILE (CR LF lines)
//
// The output is committed as data/helix.img; a test rebuilds it and compares, so the two cannot
// drift apart.
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <numbers>

namespace {

constexpr int width = 64;
constexpr int height = 45;
constexpr double axisY = 22.0;
constexpr double amplitude = 15.0;
constexpr double turnLength = 32.0;  // pixels per full turn: two turns across the picture
constexpr int rungEvery = 4;
constexpr int rungGapMin = 5;  // strands closer than this hide the rung between them

// Palette indices.
constexpr int black = 0;
struct StrandColors {
  int front;
  int back;
};
constexpr StrandColors strandA{11, 3};  // light cyan over cyan
constexpr StrandColors strandB{13, 5};  // light magenta over magenta
constexpr std::array<std::array<int, 2>, 4> basePairs{{{14, 9}, {10, 12}, {9, 14}, {12, 10}}};

using Picture = std::array<std::array<int, height>, width>;  // [x][y]

void Put(Picture& picture, int x, int y, int color) {
  if (x >= 0 && x < width && y >= 0 && y < height) picture[x][y] = color;
}

double Phase(int x) { return 2.0 * std::numbers::pi * (x + 0.5) / turnLength; }
int StrandY(int x, double sign) { return static_cast<int>(std::lround(axisY + sign * amplitude * std::sin(Phase(x)))); }
// Strand A is nearer the viewer while the cosine is positive, strand B while it is negative.
bool AInFront(int x) { return std::cos(Phase(x)) > 0.0; }

// A strand three pixels thick; consecutive columns are joined so steep parts leave no gaps.
void DrawStrand(Picture& picture, double sign, int color, bool front) {
  for (int x = 0; x < width; ++x) {
    const bool isA = sign > 0;
    if ((isA == AInFront(x)) != front) continue;
    const int y = StrandY(x, sign);
    const int previous = x > 0 ? StrandY(x - 1, sign) : y;
    const int low = std::min(y, previous);
    const int high = std::max(y, previous);
    for (int row = low - 1; row <= high + 1; ++row) Put(picture, x, row, color);
  }
}

void DrawRungs(Picture& picture) {
  int pair = 0;
  for (int x = 2; x < width; x += rungEvery, ++pair) {
    const int yA = StrandY(x, 1.0);
    const int yB = StrandY(x, -1.0);
    if (std::abs(yA - yB) < rungGapMin) continue;
    const int step = yA < yB ? 1 : -1;
    const int middle = (yA + yB) / 2;
    const std::array<int, 2>& colors = basePairs[pair % basePairs.size()];
    for (int y = yA + 2 * step; y != yB - step; y += step) {
      const bool nearA = step > 0 ? y <= middle : y >= middle;
      Put(picture, x, y, nearA ? colors[0] : colors[1]);
      Put(picture, x + 1, y, nearA ? colors[0] : colors[1]);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_helix FILE\n";
    return 2;
  }
  Picture picture{};
  for (auto& column : picture) column.fill(black);
  DrawStrand(picture, 1.0, strandA.back, false);
  DrawStrand(picture, -1.0, strandB.back, false);
  DrawRungs(picture);
  DrawStrand(picture, 1.0, strandA.front, true);
  DrawStrand(picture, -1.0, strandB.front, true);

  std::ofstream out(argv[1], std::ios::binary);
  out << width << "\r\n" << height << "\r\n";
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) out << picture[x][y] << "\r\n";
  }
  out.close();
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
