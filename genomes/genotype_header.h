// The 128-byte header of a genotype file in the gene bank, little-endian. Shared with bankreport,
// which reads name, parent and cycle only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace poolsim::genomes {

constexpr int genotypeHeaderBytes = 128;

struct GenotypeHeader {
  std::string name;    // at most 7 characters, e.g. 0020AAB
  std::string parent;  // at most 7: the genotype (or dashed ancestor) it descends from
  std::string time;    // at most 8: HH:MM:SS when banked
  int32_t cycle = 0;   // cycleCount when banked
  uint8_t reapRange = 0;
  uint8_t ageDropFirst = 0;  // fields from here to ocb are not filled by the simulator
  uint8_t ageDropSecond = 0;
  std::string date;            // at most 8: MM/DD/YY when banked
  int32_t instructionLow = 0;  // instructionCount when banked
  int32_t instructionBillions = 0;
  bool searchConstant = false;
  bool maxAgeConstant = false;
  bool ageDropOn = false;
  int16_t minAge = 0;
  int16_t searchRange = 0;
  int32_t maxAge = 0;
  uint16_t slicer = 0;
  uint8_t sliceAgerMax = 0;
  uint8_t ocp = 0;
  bool minAgeConstant = false;
  uint16_t ipMark = 0;
  int16_t ageDrop = 0;
  uint8_t ocb = 0;
};

// Texts longer than their field are cut; unused and reserved bytes are written as zero.
void EncodeGenotypeHeader(const GenotypeHeader& header, uint8_t* bytes128);
// Any non-zero flag byte reads as true; a text length byte above its field reads as the field.
GenotypeHeader DecodeGenotypeHeader(const uint8_t* bytes128);

}  // namespace poolsim::genomes
