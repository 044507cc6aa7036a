// The two orderings of the bank table. Both reproduce exactly the exchange procedure
//   for i in 1..count, for j in i..count: if key(i) > key(j), exchange entries i and j
// including the order it leaves entries with equal keys in, which the reports depend on.
#pragma once

#include <cstdint>
#include <string>

#include "tools/bankreport/bank_table.h"

namespace poolsim::bankreport {

// Orders by name: character codes compared as unsigned bytes, a proper beginning being smaller.
void SortByName(BankTable& table);
// Orders by cycle as signed 32-bit numbers.
void SortByCycle(BankTable& table);

// A 64-bit number that orders names of at most 7 characters as the name comparison does: the
// characters padded with zero bytes to 7, then the length. Equal only for equal names.
uint64_t NameKey(const std::string& name);

}  // namespace poolsim::bankreport
