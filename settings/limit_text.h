#pragma once
// Character-limited text copy for text fields that hold UTF-8 (the model text of the settings record).
// Reentrant.

#include <cstddef>
#include <cstdint>
#include <span>

namespace settings {

// Writes into `dst`, a field of 2 * limit + 1 bytes, the text of `src` (its bytes up to the first NUL, read
// within the field only) limited to `limit` characters, and zero-fills the rest of `dst`:
// - a source that is valid UTF-8 keeps its first `limit` code points, and the result is then cut at byte
//   2 * limit even when that falls inside a character;
// - a source that is not valid UTF-8 keeps its bytes as they are, cut after the last complete character that
//   ends within 2 * limit bytes, where a character is a valid UTF-8 sequence (shortest form, no surrogate, at
//   most U+10FFFF) or else a single byte.
// dst[2 * limit] is always 0; every byte of `dst` is written.
void LimitText(std::span<uint8_t> dst, std::span<const uint8_t> src, size_t limit);

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when `s` does not start with one.
size_t Utf8SequenceLength(std::span<const uint8_t> s);

}  // namespace settings
