#ifdef POOLSIM_HAVE_WEB
#include "ui/backends/web/web_figures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/world.h"
#include "genomes/genotype_census.h"
#include "genomes/mnemonics.h"

namespace poolsim::ui {
namespace {

TEST(WebFigures, ASampleHasTheRunsNumbers) {
  auto world = std::make_unique<engine::World>();
  world->counters.cycleCount = 77;
  world->counters.population = 1;  // mid-cycle: the cells that executed so far
  world->counters.memSpace = 1234;
  world->settings.reaperThreshold = 20000;
  world->events.births = 10;
  world->events.deaths = 7;
  world->events.genotypesBanked = 2;
  // Two cells of one 3-word genotype and one of a 5-word genotype.
  const uint16_t nop = genomes::WordOfText("NOP");
  const uint16_t inc = genomes::WordOfText("INC_AX");
  auto place = [&](uint16_t slot, uint16_t start, int length, uint16_t word) {
    engine::Cell& cell = world->cells[slot];
    cell.alive = 1;
    cell.start = start;
    cell.length = static_cast<uint16_t>(length);
    for (int i = 0; i < length; ++i) world->pool[static_cast<size_t>(start + i)] = static_cast<int16_t>(word);
  };
  place(1, 0, 3, nop);
  place(2, 10, 3, nop);
  place(3, 20, 5, inc);
  const genomes::GenotypeCensus census = genomes::TakeGenotypeCensus(*world);
  const FigureSample sample = SampleFigures(*world, census);
  EXPECT_EQ(sample.cycle, 77);
  EXPECT_EQ(sample.population, 3);
  EXPECT_EQ(sample.memSpace, 1234);
  EXPECT_EQ(sample.reaperThreshold, 20000);
  EXPECT_DOUBLE_EQ(sample.lengthMean, 11.0 / 3);
  EXPECT_EQ(sample.lengthMin, 3);
  EXPECT_EQ(sample.lengthMax, 5);
  EXPECT_EQ(sample.genotypesAlive, 2);
  EXPECT_EQ(sample.genotypesBanked, 2);
  EXPECT_EQ(sample.births, 10);
  EXPECT_EQ(sample.deaths, 7);

  genomes::BankLookup bank;
  const std::vector<LeadingGenotype> leading = LeadingGenotypes(*world, census, bank, 1);
  ASSERT_EQ(leading.size(), 1u);
  EXPECT_EQ(leading[0].count, 2);
  EXPECT_EQ(leading[0].length, 3);
  EXPECT_TRUE(leading[0].bankPath.empty());  // no bank here: named by its genome
  EXPECT_EQ(leading[0].name.substr(0, 5), "0003-");
}

TEST(WebFigures, AFullHistoryThinsOutAndKeepsItsStart) {
  FigureHistory history;
  for (int32_t cycle = 0; cycle < static_cast<int32_t>(FigureHistory::capacity); ++cycle) {
    history.Add(FigureSample{.cycle = cycle});
  }
  EXPECT_EQ(history.Thinning(), 0u);
  history.Add(FigureSample{.cycle = 5000});
  EXPECT_EQ(history.Thinning(), 1u);
  const std::vector<FigureSample>& samples = history.Samples();
  EXPECT_EQ(samples.size(), FigureHistory::capacity / 2 + 1);
  EXPECT_EQ(samples.front().cycle, 0);
  EXPECT_EQ(samples[1].cycle, 2);
  EXPECT_EQ(samples[samples.size() - 2].cycle, static_cast<int32_t>(FigureHistory::capacity) - 2);
  EXPECT_EQ(samples.back().cycle, 5000);
  for (int i = 0; i < 100000; ++i) history.Add(FigureSample{.cycle = 6000 + i});
  EXPECT_LE(history.Samples().size(), FigureHistory::capacity);
}

TEST(WebFigures, SamplesGoOutInTheirOrder) {
  const std::vector<FigureSample> samples = {
      {1, 2, 3, 4, 5.5, 6, 7, 8, 9, 10, 11},
      {12, 13, 14, 15, 16.25, 17, 18, 19, 20, 21, 22},
  };
  EXPECT_EQ(FiguresJson(samples, 1, false),
            "{\"type\": \"figures\", \"reset\": 0, \"samples\": [[12, 13, 14, 15, 16.25, 17, 18, 19, 20, 21, 22]]}");
}

}  // namespace
}  // namespace poolsim::ui
#endif
