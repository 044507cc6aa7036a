#include "tools/bankreport/bank_sort.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <utility>

namespace poolsim::bankreport {
namespace {

// The exchange procedure exactly as stated, on whole entries and the text comparison.
void ReferenceSortByName(std::vector<BankEntry>& entries) {
  for (size_t i = 0; i < entries.size(); ++i) {
    for (size_t j = i; j < entries.size(); ++j) {
      if (entries[i].name > entries[j].name) std::swap(entries[i], entries[j]);
    }
  }
}
void ReferenceSortByCycle(std::vector<BankEntry>& entries) {
  for (size_t i = 0; i < entries.size(); ++i) {
    for (size_t j = i; j < entries.size(); ++j) {
      if (entries[i].cycle > entries[j].cycle) std::swap(entries[i], entries[j]);
    }
  }
}

// Few distinct names and cycles, so ties are everywhere; the parent field tells entries apart.
// The names include proper beginnings of each other, zero bytes and bytes above 127.
BankTable RandomTable(std::mt19937& random, size_t count) {
  static const std::string names[] = {"",
                                      "0",
                                      "00",
                                      "0020AAA",
                                      "0020AAB",
                                      "0020AA",
                                      "0019ZZZ",
                                      "0020AAA",
                                      "\xC0",
                                      "\xC0\x01",
                                      std::string("0\0", 2),
                                      std::string("0\0\0", 3),
                                      "ZZZZZZZ",
                                      "\x7F",
                                      "\x80"};
  static const int32_t cycles[] = {INT32_MIN, -1, 0, 0, 1, 7, 7, 100, INT32_MAX};
  BankTable table;
  for (size_t i = 0; i < count; ++i) {
    BankEntry entry;
    entry.name = names[random() % std::size(names)];
    entry.cycle = cycles[random() % std::size(cycles)];
    entry.parent = std::to_string(i);
    table.entries.push_back(entry);
  }
  return table;
}

std::string Identities(const std::vector<BankEntry>& entries) {
  std::ostringstream out;
  for (const BankEntry& entry : entries) out << entry.parent << ' ';
  return out.str();
}

TEST(BankSorts, GiveExactlyTheOrderOfTheExchangeProcedure) {
  std::mt19937 random(12345);
  for (size_t count : {0u, 1u, 2u, 3u, 5u, 17u, 64u, 200u, 200u, 200u, 500u}) {
    BankTable table = RandomTable(random, count);
    std::vector<BankEntry> expected = table.entries;

    ReferenceSortByName(expected);
    SortByName(table);
    ASSERT_EQ(Identities(table.entries), Identities(expected)) << count;

    // The cycle sort runs on the name-sorted table, as the order report does.
    ReferenceSortByCycle(expected);
    SortByCycle(table);
    ASSERT_EQ(Identities(table.entries), Identities(expected)) << count;
  }
}

TEST(NameKey, OrdersAsTheNameComparison) {
  const std::string names[] = {"",
                               "A",
                               "AB",
                               "ABC",
                               std::string("A\0", 2),
                               std::string("\0", 1),
                               "ABCDEFG",
                               "ABCDEFF",
                               "\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
                               "B"};
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      EXPECT_EQ(NameKey(a) < NameKey(b), a < b) << '"' << a << "\" \"" << b << '"';
      EXPECT_EQ(NameKey(a) == NameKey(b), a == b) << '"' << a << "\" \"" << b << '"';
    }
  }
}

}  // namespace
}  // namespace poolsim::bankreport
