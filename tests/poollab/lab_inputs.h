// Genomes for the lab's tests: the ancestor pairs, the fixtures, and genomes written on the spot.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "engine/startup.h"
#include "files.h"
#include "genomes/genome_file.h"
#include "genomes/save_load.h"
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

// A copier that measures nothing: the size it asks for and copies by is the BX its mother left it,
// which every daughter inherits. Started fresh, with every register 0, it asks for no area and
// never divides; started with the BX it was saved with, it breeds true.
constexpr const char* inheritedSizeCopier =
    "TEMP_DX_DX\nADDRB_DX_DX\nMOV_CX_BX\nGET_CX\nMOV_AX_CX\nINC_AX\nIFLS_AX_CX\nJTMB_DX_DX\n"
    "TEMP_AX_AX\nMOV@_CX_DX\nINC_CX\nINC_DX\nIFLS_DX_BX\nJTMB_AX_AX\nSPAWN\nJTMB_DX_DX\n";
constexpr int16_t inheritedSizeCopierLength = 16;
constexpr uint16_t savedCopierSlot = 5;

// A save BASE (scratch/name) whose one live cell, in slot 5 at address 200, is the copier as a
// daughter is born: BX holds its length.
inline std::string SaveInheritedSizeCopier(testing::ScratchDirectory& scratch, const std::string& name = "copier-run") {
  testing::WriteFile(scratch / "copier", inheritedSizeCopier);
  const poollab::Genome copier = MustRead(scratch / "copier");
  auto world = std::make_unique<engine::World>();
  genomes::PlaceGenome(*world, savedCopierSlot, 200, copier.words, 1);
  engine::SetDefaults(*world, 0);
  engine::Register(world->cells[savedCopierSlot], engine::registerBX) = inheritedSizeCopierLength;
  world->counters.memSpace = inheritedSizeCopierLength;
  const std::string base = scratch / name;
  if (!genomes::SaveSystem(*world, base, common::Clock{}).ok) throw std::runtime_error("cannot save " + base);
  return base;
}

}  // namespace poolsim::poollab_test
