#include "ui/backends/terminal_keys.h"

#include "common/keyboard_queue.h"
#include "ui/code_page_437.h"

namespace poolsim::ui {
namespace {

using State = KeyDecoder::State;

constexpr uint8_t escapeByte = 27;

DecodedKeys None() { return {}; }
DecodedKeys One(uint8_t code) { return {{code, 0}, 1}; }
DecodedKeys Two(uint8_t first, uint8_t second) { return {{first, second}, 2}; }
DecodedKeys Extended(uint8_t scan) { return Two(0, scan); }

// The letter that ends a cursor-key sequence, in either ESC [ or ESC O form.
DecodedKeys CursorKey(uint8_t final) {
  switch (final) {
    case 'A': return Extended(common::scanUp);
    case 'B': return Extended(common::scanDown);
    case 'C': return Extended(common::scanRight);
    case 'D': return Extended(common::scanLeft);
    case 'H': return Extended(common::scanHome);
    case 'F': return Extended(common::scanEnd);
    default: return None();
  }
}

// ESC [ n ~: the editing keys by number; terminals differ in which numbers Home and End get.
DecodedKeys NumberedKey(uint8_t number) {
  switch (number) {
    case 1:
    case 7: return Extended(common::scanHome);
    case 2: return Extended(scanInsert);
    case 3: return Extended(scanDelete);
    case 4:
    case 8: return Extended(common::scanEnd);
    case 5: return Extended(common::scanPgUp);
    case 6: return Extended(common::scanPgDn);
    default: return None();
  }
}

// A typed character beyond ASCII reaches the program only if the PC character set has it.
DecodedKeys CharacterOf(char32_t value) {
  for (int code = 128; code < 256; ++code) {
    if (Cp437ToUnicode(static_cast<uint8_t>(code)) == value) return One(static_cast<uint8_t>(code));
  }
  return None();
}

DecodedKeys Ground(KeyDecoder& decoder, uint8_t byte) {
  const bool afterCarriageReturn = decoder.afterCarriageReturn;
  decoder.afterCarriageReturn = byte == '\r';
  if (byte == escapeByte) {
    decoder.state = State::escape;
    return None();
  }
  if (byte == '\r') return One(13);
  if (byte == '\n') return afterCarriageReturn ? None() : One(13);
  if (byte == 127) return One(8);
  if (byte < 0x80) return One(byte);
  // A lead byte says how many continuation bytes follow; a stray continuation byte or an
  // impossible lead byte is noise and dropped.
  if ((byte & 0xE0) == 0xC0) {
    decoder.utf8Value = byte & 0x1Fu;
    decoder.utf8Remaining = 1;
  } else if ((byte & 0xF0) == 0xE0) {
    decoder.utf8Value = byte & 0x0Fu;
    decoder.utf8Remaining = 2;
  } else if ((byte & 0xF8) == 0xF0) {
    decoder.utf8Value = byte & 0x07u;
    decoder.utf8Remaining = 3;
  } else {
    return None();
  }
  decoder.state = State::utf8;
  return None();
}

// A byte that cannot continue the sequence begun ends it unfinished: the Esc that began it was
// the Esc key, and this byte starts afresh.
DecodedKeys EscThen(KeyDecoder& decoder, uint8_t byte) {
  decoder.state = State::ground;
  const DecodedKeys after = Ground(decoder, byte);
  if (after.count == 0) return One(escapeByte);
  return Two(escapeByte, after.codes[0]);
}

}  // namespace

DecodedKeys DecodeKeyByte(KeyDecoder& decoder, uint8_t byte) {
  switch (decoder.state) {
    case State::ground: return Ground(decoder, byte);
    case State::escape:
      if (byte == '[') {
        decoder.state = State::controlSequence;
        decoder.firstParameter = 0;
        decoder.parameterEnded = false;
        return None();
      }
      if (byte == 'O') {
        decoder.state = State::singleShift;
        return None();
      }
      // ESC ESC: the first was the Esc key, the second may begin a sequence.
      if (byte == escapeByte) return One(escapeByte);
      // Alt with a key sends ESC and the key: the program has no Alt, so both count.
      return EscThen(decoder, byte);
    case State::controlSequence:
      if (byte >= '0' && byte <= '9') {
        if (!decoder.parameterEnded) {
          const int value = decoder.firstParameter * 10 + (byte - '0');
          decoder.firstParameter = static_cast<uint8_t>(value > 255 ? 255 : value);
        }
        return None();
      }
      if (byte == '[' && decoder.firstParameter == 0 && !decoder.parameterEnded) {
        decoder.state = State::linuxFunction;
        return None();
      }
      if (byte >= 0x20 && byte <= 0x3F) {  // more parameters (modifiers) and intermediates
        decoder.parameterEnded = true;
        return None();
      }
      if (byte >= 0x40 && byte <= 0x7E) {
        decoder.state = State::ground;
        return byte == '~' ? NumberedKey(decoder.firstParameter) : CursorKey(byte);
      }
      // Not part of any sequence: the sequence was cut short.
      return EscThen(decoder, byte);
    case State::linuxFunction: decoder.state = State::ground; return None();
    case State::singleShift: decoder.state = State::ground; return CursorKey(byte);
    case State::utf8:
      if ((byte & 0xC0) != 0x80) {
        decoder.state = State::ground;
        return Ground(decoder, byte);
      }
      decoder.utf8Value = (decoder.utf8Value << 6) | (byte & 0x3Fu);
      if (--decoder.utf8Remaining > 0) return None();
      decoder.state = State::ground;
      return CharacterOf(decoder.utf8Value);
  }
  return None();
}

DecodedKeys DecodeTimeout(KeyDecoder& decoder) {
  const State state = decoder.state;
  decoder.state = State::ground;
  switch (state) {
    case State::escape: return One(escapeByte);
    case State::controlSequence: return Two(escapeByte, '[');
    case State::singleShift: return Two(escapeByte, 'O');
    case State::ground:
    case State::linuxFunction:
    case State::utf8: return None();
  }
  return None();
}

}  // namespace poolsim::ui
