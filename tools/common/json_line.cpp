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

JsonLine& JsonLine::Bool(std::string_view key, bool value) {
  return Add(key, value);
}

JsonLine& JsonLine::Null(std::string_view key) {
  return Add(key, nullptr);
}

JsonLine& JsonLine::Object(std::string_view key, const JsonLine& value) {
  return Add(key, std::make_shared<const JsonLine>(value));
}

namespace {

// The members of `line` as a JSON object, nested objects included (may throw: Dump catches).
template <typename Members>
nlohmann::ordered_json ToJson(const Members& members) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& member : members) {
    const std::string& key = member.first;
    std::visit(
        [&object, &key](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::shared_ptr<const JsonLine>>)
            object[key] = nlohmann::ordered_json::parse(v->Dump());
          else
            object[key] = v;
        },
        member.second);
  }
  return object;
}

}  // namespace

std::string JsonLine::Dump() const {
  try {
    nlohmann::ordered_json object = ToJson(members_);
    // ensure_ascii: \uXXXX for all but printable ASCII; replace: U+FFFD for each byte that is not UTF-8.
    return object.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
  } catch (...) {
    return std::string();
  }
}

}  // namespace tools
