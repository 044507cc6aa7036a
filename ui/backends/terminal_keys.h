// What a terminal sends for a key, turned into the PC's key codes.
//
// A terminal sends most keys as one byte, but the extended keys as escape sequences (ESC [ A for
// Up, ESC [ 5 ~ for PgUp, ESC O H for Home in application mode), typed characters beyond ASCII as
// UTF-8, and the Esc key itself as a lone ESC byte that only time tells apart from the start of a
// sequence. The decoder takes one byte at a time and keeps what it has seen of an unfinished
// sequence, so a sequence split between two reads decodes the same as one read in full.
#pragma once

#include <array>
#include <cstdint>

namespace poolsim::ui {

constexpr uint8_t scanInsert = 82, scanDelete = 83;

// A decoded byte gives at most two codes: an extended key (0 and the scan code), or an Esc that
// a following byte has shown to be a key of its own.
struct DecodedKeys {
  std::array<uint8_t, 2> codes{};
  int count = 0;
};

struct KeyDecoder {
  enum class State : uint8_t {
    ground,           // between keys
    escape,           // ESC seen
    controlSequence,  // ESC [ seen: parameters until a final byte
    linuxFunction,    // ESC [ [ seen: the Linux console's function keys, one more byte
    singleShift,      // ESC O seen: one final byte
    utf8,             // inside a multi-byte character
  };
  State state = State::ground;
  uint8_t firstParameter = 0;        // of a control sequence, the number before any ';'
  bool parameterEnded = false;       // a ';' or another byte has closed the first parameter
  bool afterCarriageReturn = false;  // a LF right after CR belongs to the same Enter
  char32_t utf8Value = 0;
  uint8_t utf8Remaining = 0;
};

// The codes one byte completes. Bytes of an unfinished sequence give none; unknown sequences are
// swallowed whole, so their letters never arrive as keys.
DecodedKeys DecodeKeyByte(KeyDecoder& decoder, uint8_t byte);

// True while bytes are held that a later byte may still complete.
inline bool DecoderWaiting(const KeyDecoder& decoder) { return decoder.state != KeyDecoder::State::ground; }

// Called once no byte has followed for the Esc timeout: a lone ESC is the Esc key, a sequence cut
// short after ESC [ or ESC O is Esc and that character typed; a cut UTF-8 character is dropped.
DecodedKeys DecodeTimeout(KeyDecoder& decoder);

}  // namespace poolsim::ui
