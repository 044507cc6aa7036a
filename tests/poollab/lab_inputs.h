// Genomes for the lab's tests: the ancestor pairs, the fixtures, and genomes written on the spot.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "files.h"
#include "scratch_directory.h"
#include "tools/poollab/genome_source.h"

namespace poolsim::poollab_test {

inline std::string SourcePath(const std::string& relative) { return std::string(POOLSIM_SOURCE_DIR) + "/" + relative; }

// The genome of a file that the test needs; the test stops if it cannot be read.
inline poollab::Genome MustRead(const std::string& argument) {
  poollab::GenomeRead read = poollab::ReadGenome(argument);
  if (!read.genome) throw std::runtime_error("cannot read " + argument + ": " + read.failure.message);
  return *read.genome;
}

}  // namespace poolsim::poollab_test
