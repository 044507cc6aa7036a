/*
 * Checks how the bytes of a terminal are turned into PC key codes, where a special key is a 0
 * followed by a second code. Bytes go one at a time into a KeyDecoder, which keeps an unfinished
 * sequence between calls; DecodeTimeout stands for the pause that ends it. The cases cover whole
 * sequences, cut ones and ones split between two reads.
 */
#include "ui/backends/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace poolsim::ui {
namespace {

using Codes = std::vector<int>;

// Feeds the bytes in one go; a timeout at the end when asked, as a pause after the last byte.
Codes Decode(KeyDecoder& decoder, const std::string& bytes, bool thenTimeout = false) {
  // One byte can yield no code, one or several, so the results are gathered in order. The decoder
  // belongs to the caller and keeps its state from one call to the next.
  Codes codes;
  auto take = [&codes](const DecodedKeys& keys) {
    for (int i = 0; i < keys.count; ++i) codes.push_back(keys.codes[static_cast<size_t>(i)]);
  };
  // The cast matters where char is signed: 0xC3 would otherwise be a negative number.
  for (const char byte : bytes) take(DecodeKeyByte(decoder, static_cast<uint8_t>(byte)));
  if (thenTimeout) take(DecodeTimeout(decoder));
  return codes;
}

struct KeyCase {
  const char* name;
  std::string bytes;
  Codes codes;
};

TEST(TerminalKeys, SequencesBecomePcCodes) {
  // No timeout is given here: each case must be complete with its last byte. "\r\n\n\r" gives
  // three Enters because an LF right after a CR belongs to it.
  const KeyCase cases[] = {
      {"letters pass", "aQ1 ", {'a', 'Q', '1', ' '}},
      {"xterm arrows", "\x1b[A\x1b[B\x1b[D\x1b[C", {0, 72, 0, 80, 0, 75, 0, 77}},
      {"application arrows", "\x1bOA\x1bOB\x1bOD\x1bOC", {0, 72, 0, 80, 0, 75, 0, 77}},
      {"page keys", "\x1b[5~\x1b[6~", {0, 73, 0, 81}},
      {"home and end, xterm", "\x1b[H\x1b[F\x1bOH\x1bOF", {0, 71, 0, 79, 0, 71, 0, 79}},
      {"home and end, numbered", "\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {0, 71, 0, 79, 0, 71, 0, 79}},
      {"insert and delete", "\x1b[2~\x1b[3~", {0, 82, 0, 83}},
      {"modifiers ignored", "\x1b[1;5A\x1b[5;2~", {0, 72, 0, 73}},
      {"enter as CR, LF, CR LF", "\r\n\n\r", {13, 13, 13}},
      {"backspace as BS and DEL", "\b\x7f", {8, 8}},
      {"tab passes", "\t", {9}},
      {"unknown sequences swallowed whole", "\x1b[15~x\x1b[200~\x1bOPy\x1b[[Az", {'x', 'y', 'z'}},
      {"double Esc: the first is a key", "\x1b\x1b[A", {27, 0, 72}},
      {"alt and a key", "\x1bq", {27, 'q'}},
      {"sequence cut by a control byte", "\x1b[\r", {27, 13}},
      {"UTF-8 in the PC set", "\xc3\xa4\xe2\x96\x91", {0x84, 0xB0}},
      {"UTF-8 outside it, and noise", "\xe2\x82\xac\x80\xffk", {'k'}},
      {"UTF-8 cut by ASCII", "\xc3z", {'z'}},
  };
  for (const KeyCase& c : cases) {
    KeyDecoder decoder;
    EXPECT_EQ(Decode(decoder, c.bytes), c.codes) << c.name;
    EXPECT_FALSE(DecoderWaiting(decoder)) << c.name;
  }
}

TEST(TerminalKeys, LoneEscNeedsTheTimeout) {
  // These bytes could still be the start of something longer, so no code comes until the timeout.
  // Then ESC and what followed it are handed out as separate keys, while half a UTF-8 character
  // yields nothing.
  const KeyCase cases[] = {
      {"lone ESC", "\x1b", {27}},
      {"cut after ESC [", "\x1b[", {27, '['}},
      {"cut after ESC O", "\x1bO", {27, 'O'}},
      {"cut UTF-8 is dropped", "\xe2\x96", {}},
  };
  for (const KeyCase& c : cases) {
    KeyDecoder decoder;
    EXPECT_EQ(Decode(decoder, c.bytes), Codes{}) << c.name;
    EXPECT_TRUE(DecoderWaiting(decoder)) << c.name;
    EXPECT_EQ(Decode(decoder, "", true), c.codes) << c.name;
    EXPECT_FALSE(DecoderWaiting(decoder)) << c.name;
    EXPECT_EQ(Decode(decoder, "a"), Codes{'a'}) << c.name << ": the decoder starts afresh";
  }
}

TEST(TerminalKeys, SequenceSplitBetweenReadsDecodesAsOne) {
  const std::string bytes = "\x1b[6~\x1bOA\xe2\x96\x91\r\n";
  const Codes whole = {0, 81, 0, 72, 0xB0, 13};
  // Tries each cut, including an empty first or second half. A cut between CR and LF must still
  // give a single 13, so the decoder has to remember the CR after delivering it.
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    KeyDecoder decoder;
    Codes codes = Decode(decoder, bytes.substr(0, cut));
    const Codes rest = Decode(decoder, bytes.substr(cut));
    codes.insert(codes.end(), rest.begin(), rest.end());
    EXPECT_EQ(codes, whole) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace poolsim::ui
