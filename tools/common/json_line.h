#pragma once
// The tools' JSON output (fwpush --json, discover --json): one JSON object per line, its members in the
// order they were added, without blanks outside its strings. One escaping rule for every text: its bytes
// are taken as UTF-8, and each part that is not UTF-8 becomes U+FFFD (one per maximal invalid part, as Unicode recommends: a
// sequence cut short is one, a stray byte one each); the line is ASCII, with every character outside
// printable ASCII (DEL included) written as \uXXXX and quote and backslash escaped, so any JSON reader takes
// every line, whatever the bytes of a file name, a status or a datagram.
// Thread-bound: an object is built and written by one thread.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace tools {

class JsonLine {
 public:
  // A member whose value is a JSON text made of `value`'s bytes (see the rule above).
  JsonLine& Text(std::string_view key, std::string_view value);
  // A member whose value is an integer.
  template <std::integral T>
  JsonLine& Number(std::string_view key, T value) {
    if constexpr (std::is_signed_v<T>)
      return Add(key, static_cast<int64_t>(value));
    else
      return Add(key, static_cast<uint64_t>(value));
  }
  // A member whose value is `value` rounded to thousandths (seconds with milliseconds).
  JsonLine& Milli(std::string_view key, double value);
  // A member whose value is true or false.
  JsonLine& Bool(std::string_view key, bool value);
  // A member whose value is null.
  JsonLine& Null(std::string_view key);
  // A member whose value is the object `value` (copied).
  JsonLine& Object(std::string_view key, const JsonLine& value);

  // The object as one line of JSON text, without the line's end; empty when it cannot be written (no
  // memory), never an exception.
  std::string Dump() const;

 private:
  using Value = std::variant<std::string, int64_t, uint64_t, double, bool, std::nullptr_t,
                             std::shared_ptr<const JsonLine>>;
  JsonLine& Add(std::string_view key, Value value);

  std::vector<std::pair<std::string, Value>> members_;
};

}  // namespace tools
