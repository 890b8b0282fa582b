#pragma once
// The one text rule of records and wire fields: a text is its bytes up to the first NUL, read within its field
// only; copied into a field of N bytes it keeps at most N-1 bytes, and the rest of the field is zero.
// Reentrant.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace util {

// Length of the text in `field`: up to the first NUL, at most the field's size.
inline size_t FieldLength(std::span<const uint8_t> field) {
  if (field.empty())
    return 0;  // an empty span may have no storage at all
  const void* nul = std::memchr(field.data(), 0, field.size());
  return nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - field.data()) : field.size();
}

// Copies the text of `src` (bounded by its field) into `dst`, cut to dst.size()-1, zero-filling the rest.
inline void CopyField(std::span<uint8_t> dst, std::span<const uint8_t> src) {
  if (dst.empty())
    return;
  size_t n = FieldLength(src);
  if (n > dst.size() - 1)
    n = dst.size() - 1;
  if (n)
    std::memmove(dst.data(), src.data(), n);
  std::memset(dst.data() + n, 0, dst.size() - n);
}

// Writes a C string into a field with the same rule.
inline void WriteField(std::span<uint8_t> dst, const char* s) {
  CopyField(dst, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s), std::strlen(s)));
}

// The text of a field as a std::string (bounded by the field).
inline std::string ReadField(std::span<const uint8_t> field) {
  return std::string(reinterpret_cast<const char*>(field.data()), FieldLength(field));
}

}  // namespace util
