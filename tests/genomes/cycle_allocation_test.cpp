// The cycle runs for the whole of a long experiment: it must not allocate. Every allocation of
// this test program goes through the counting operator new below.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include "ancestor_runs.h"
#include "engine/cycle.h"
#include "engine/startup.h"
#include "engine/world.h"
#include "genomes/genome_file.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

// The replacements pair malloc with free; GCC, seeing through the inlined operators of the
// sanitizer build, takes that for a mismatch of new and free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace poolsim::genomes {
namespace {

using genomes_test::LoadAncestorPair;
using genomes_test::RunUntilCycle;

TEST(Cycle, AllocatesNothingOnceThePoolIsFull) {
  auto world = std::make_unique<engine::World>();
  LoadAncestorPair(*world, testing::oneEndedPair);
  engine::SetDefaults(*world, 0);
  world->randomState = 99;
  // Frequent errors and rays so that every branch of the cycle and the CPU is taken.
  world->settings.errorRate = 50;
  world->settings.rayRate = 5;

  RunUntilCycle(*world, 3000);
  ASSERT_GT(world->counters.population, 50) << "the pool should be busy by now";

  const long before = allocations.load();
  RunUntilCycle(*world, 6000);
  EXPECT_EQ(allocations.load() - before, 0);
  EXPECT_GT(world->counters.population, 0);
}

}  // namespace
}  // namespace poolsim::genomes
