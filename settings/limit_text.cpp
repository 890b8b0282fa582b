#include "settings/limit_text.h"

#include <cassert>
#include <cstring>

#include "util/text_copy.h"

namespace settings {

namespace {

bool IsContinuation(uint8_t b) {
  return (b & 0xC0) == 0x80;
}

}  // namespace

size_t Utf8SequenceLength(std::span<const uint8_t> s) {
  if (s.empty())
    return 0;
  const uint8_t b0 = s[0];
  if (b0 < 0x80)
    return 1;
  size_t len;
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0)
      lo = 0xA0;  // shorter forms are overlong
    if (b0 == 0xED)
      hi = 0x9F;  // U+D800..U+DFFF are surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0)
      lo = 0x90;  // overlong
    if (b0 == 0xF4)
      hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;  // continuation byte, overlong lead C0/C1, or F5..FF
  }
  if (s.size() < len)
    return 0;
  if (s[1] < lo || s[1] > hi)
    return 0;
  for (size_t i = 2; i < len; ++i) {
    if (!IsContinuation(s[i]))
      return 0;
  }
  return len;
}

void LimitText(std::span<uint8_t> dst, std::span<const uint8_t> src, size_t limit) {
  assert(dst.size() == 2 * limit + 1);
  const size_t byteLimit = 2 * limit;
  const std::span<const uint8_t> textBytes = src.first(util::FieldLength(src));

  bool valid = true;
  for (size_t pos = 0; pos < textBytes.size();) {
    const size_t n = Utf8SequenceLength(textBytes.subspan(pos));
    if (n == 0) {
      valid = false;
      break;
    }
    pos += n;
  }

  size_t keep = 0;
  if (valid) {
    // First `limit` code points, then the byte limit, which may split the last character.
    for (size_t chars = 0; chars < limit && keep < textBytes.size(); ++chars) {
      keep += Utf8SequenceLength(textBytes.subspan(keep));
    }
    if (keep > byteLimit)
      keep = byteLimit;
  } else {
    // Undecodable text is kept byte for byte; the cut never splits a sequence that did decode.
    while (keep < textBytes.size()) {
      size_t n = Utf8SequenceLength(textBytes.subspan(keep));
      if (n == 0)
        n = 1;
      if (keep + n > byteLimit)
        break;
      keep += n;
    }
  }

  if (keep)
    std::memcpy(dst.data(), textBytes.data(), keep);
  std::memset(dst.data() + keep, 0, dst.size() - keep);
}

}  // namespace settings
