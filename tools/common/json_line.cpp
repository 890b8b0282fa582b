// The one translation unit of the tools that uses the JSON library; its calls are made with exceptions caught
// here.

#include "tools/common/json_line.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace tools {

JsonLine& JsonLine::Add(std::string_view key, Value value) {
  members_.emplace_back(std::string(key), std::move(value));
  return *this;
}

JsonLine& JsonLine::Text(std::string_view key, std::string_view value) {
  return Add(key, std::string(value));
}

JsonLine& JsonLine::Milli(std::string_view key, double value) {
  return Add(key, std::round(value * 1000) / 1000);
}

std::string JsonLine::Dump() const {
  try {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& member : members_) {
      const std::string& key = member.first;
      std::visit([&object, &key](const auto& v) { object[key] = v; }, member.second);
    }
    // ensure_ascii: \uXXXX for all but printable ASCII; replace: U+FFFD for each byte that is not UTF-8.
    return object.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
  } catch (...) {
    return std::string();
  }
}

}  // namespace tools
