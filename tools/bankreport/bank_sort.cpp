#include "tools/bankreport/bank_sort.h"

#include <cassert>
#include <utility>
#include <vector>

namespace poolsim::bankreport {
namespace {

// The exchange procedure on precomputed keys, moving entry indices along with their keys: the
// same comparisons and exchanges as on whole entries, only cheap enough that a bank of many
// thousand genotypes sorts in well under a second. The running key(i) is kept in a local,
// which the exchanges keep equal to keys[i].
void ExchangeSort(BankTable& table, std::vector<uint64_t> keys) {
  const size_t count = keys.size();
  std::vector<uint32_t> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = static_cast<uint32_t>(i);
  for (size_t i = 0; i < count; ++i) {
    uint64_t keyI = keys[i];
    uint32_t indexI = order[i];
    for (size_t j = i; j < count; ++j) {
      if (keyI > keys[j]) {
        std::swap(keyI, keys[j]);
        std::swap(indexI, order[j]);
      }
    }
    keys[i] = keyI;
    order[i] = indexI;
  }
  std::vector<BankEntry> sorted;
  sorted.reserve(count);
  for (uint32_t index : order) sorted.push_back(std::move(table.entries[index]));
  table.entries = std::move(sorted);
}

}  // namespace

uint64_t NameKey(const std::string& name) {
  assert(name.size() <= 7);
  uint64_t key = 0;
  for (size_t i = 0; i < 7; ++i) {
    const uint64_t byte = i < name.size() ? static_cast<unsigned char>(name[i]) : 0;
    key = (key << 8) | byte;
  }
  return (key << 8) | name.size();
}

void SortByName(BankTable& table) {
  std::vector<uint64_t> keys;
  keys.reserve(table.entries.size());
  for (const BankEntry& entry : table.entries) keys.push_back(NameKey(entry.name));
  ExchangeSort(table, std::move(keys));
}

void SortByCycle(BankTable& table) {
  // Flipping the sign bit maps signed order onto unsigned order.
  std::vector<uint64_t> keys;
  keys.reserve(table.entries.size());
  for (const BankEntry& entry : table.entries) {
    keys.push_back(static_cast<uint32_t>(entry.cycle) ^ 0x80000000u);
  }
  ExchangeSort(table, std::move(keys));
}

}  // namespace poolsim::bankreport
