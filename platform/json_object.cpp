// The one translation unit that uses the JSON library. Every library call is made with exceptions caught
// here, so callers only ever see results.

#include "platform/json_object.h"

#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

namespace platform {

namespace json_detail {

enum class Kind { kText, kU8, kU32 };

struct Member {
  std::string name;
  Kind kind;
  std::string text;     // kText
  uint32_t number = 0;  // kU8, kU32
  int capacity = 0;     // kText: recorded only
  bool flag = false;
};

}  // namespace json_detail

using json_detail::Kind;
using json_detail::Member;
using Json = nlohmann::ordered_json;

const char* JsonTextValue::Text() const {
  return member_ ? member_->text.c_str() : "";
}
uint8_t JsonU8Value::Value() const {
  return member_ ? static_cast<uint8_t>(member_->number) : 0;
}
uint32_t JsonU32Value::Value() const {
  return member_ ? member_->number : 0;
}

JsonObject::JsonObject() = default;
JsonObject::~JsonObject() = default;

const Member* JsonObject::Find(const std::string& name) const {
  for (const auto& m : members_) {
    if (m->name == name)
      return m.get();
  }
  return nullptr;
}

JsonTextValue JsonObject::InsertValue(const char* name, const char* initial, int capacity, bool flag) {
  if (name == nullptr)
    return JsonTextValue();
  try {
    if (const Member* existing = Find(name))
      return JsonTextValue(existing->kind == Kind::kText ? existing : nullptr);
    auto m = std::make_unique<Member>();
    m->name = name;
    m->kind = Kind::kText;
    m->text = initial ? initial : "";
    m->capacity = capacity;
    m->flag = flag;
    members_.push_back(std::move(m));
    return JsonTextValue(members_.back().get());
  } catch (...) {
    return JsonTextValue();
  }
}

JsonU8Value JsonObject::InsertValue(const char* name, unsigned char initial, bool flag) {
  if (name == nullptr)
    return JsonU8Value();
  try {
    if (const Member* existing = Find(name))
      return JsonU8Value(existing->kind == Kind::kU8 ? existing : nullptr);
    auto m = std::make_unique<Member>();
    m->name = name;
    m->kind = Kind::kU8;
    m->number = initial;
    m->flag = flag;
    members_.push_back(std::move(m));
    return JsonU8Value(members_.back().get());
  } catch (...) {
    return JsonU8Value();
  }
}

JsonU32Value JsonObject::InsertValue(const char* name, unsigned int initial, bool flag) {
  if (name == nullptr)
    return JsonU32Value();
  try {
    if (const Member* existing = Find(name))
      return JsonU32Value(existing->kind == Kind::kU32 ? existing : nullptr);
    auto m = std::make_unique<Member>();
    m->name = name;
    m->kind = Kind::kU32;
    m->number = initial;
    m->flag = flag;
    members_.push_back(std::move(m));
    return JsonU32Value(members_.back().get());
  } catch (...) {
    return JsonU32Value();
  }
}

namespace {

// The value `v` would give a member of `kind`, or none when it has the wrong type or is out of range.
struct Staged {
  std::string text;
  uint32_t number = 0;
};

std::optional<Staged> Convert(const Json& v, Kind kind) {
  Staged s;
  switch (kind) {
    case Kind::kText:
      if (!v.is_string())
        return std::nullopt;
      s.text = v.get_ref<const std::string&>();
      // Readers get the text up to its NUL: one inside ("\u0000") would hide the rest from their length
      // checks, and the object would then compare unequal to the same text read back from a record.
      if (s.text.find('\0') != std::string::npos)
        return std::nullopt;
      return s;
    case Kind::kU8:
    case Kind::kU32: {
      // Only whole non-negative numbers; floats (even 6.0), booleans and negative numbers are refused.
      if (!v.is_number_unsigned())
        return std::nullopt;
      const uint64_t n = v.get<uint64_t>();
      const uint64_t max =
          kind == Kind::kU8 ? std::numeric_limits<uint8_t>::max() : std::numeric_limits<uint32_t>::max();
      if (n > max)
        return std::nullopt;
      s.number = static_cast<uint32_t>(n);
      return s;
    }
  }
  return std::nullopt;
}

}  // namespace

int JsonObject::FromJson(const void* parsed) {
  if (parsed == nullptr)
    return 0;
  try {
    const Json& doc = *static_cast<const Json*>(parsed);
    if (!doc.is_object())
      return 0;
    // Stage every named member first, so that a refused value leaves the whole object as it was.
    std::vector<std::pair<Member*, Staged>> staged;
    for (auto& m : members_) {
      auto it = doc.find(m->name);
      if (it == doc.end())
        continue;
      std::optional<Staged> s = Convert(*it, m->kind);
      if (!s)
        return 0;
      staged.emplace_back(m.get(), std::move(*s));
    }
    for (auto& [m, s] : staged) {
      if (m->kind == Kind::kText) {
        m->text.swap(s.text);
      } else {
        m->number = s.number;
      }
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

int JsonObject::FromJsonString(const char* text, int length) {
  if (text == nullptr || length < -1)
    return 0;
  try {
    const size_t n = length == -1 ? std::strlen(text) : static_cast<size_t>(length);
    Json doc = Json::parse(text, text + n, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded())
      return 0;
    return FromJson(&doc);
  } catch (...) {
    return 0;
  }
}

int JsonObject::CloneFrom(const JsonObject* other) {
  if (other == nullptr || other->members_.size() != members_.size())
    return 0;
  for (size_t i = 0; i < members_.size(); ++i) {
    if (members_[i]->name != other->members_[i]->name || members_[i]->kind != other->members_[i]->kind)
      return 0;
  }
  if (other == this)
    return 1;
  try {
    // Copy texts first into spares so an allocation failure changes nothing.
    std::vector<std::string> texts(members_.size());
    for (size_t i = 0; i < members_.size(); ++i)
      texts[i] = other->members_[i]->text;
    for (size_t i = 0; i < members_.size(); ++i) {
      members_[i]->text.swap(texts[i]);
      members_[i]->number = other->members_[i]->number;
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

int JsonObject::Equals(const JsonObject* other) const {
  if (other == nullptr || other->members_.size() != members_.size())
    return 0;
  for (size_t i = 0; i < members_.size(); ++i) {
    const Member& a = *members_[i];
    const Member& b = *other->members_[i];
    if (a.name != b.name || a.kind != b.kind || a.text != b.text || a.number != b.number)
      return 0;
  }
  return 1;
}

int JsonObject::ToJsonString(char* buffer, int size) const {
  if (buffer == nullptr || size <= 0)
    return -1;
  buffer[0] = '\0';
  try {
    Json doc = Json::object();
    for (const auto& m : members_) {
      if (m->kind == Kind::kText) {
        doc[m->name] = m->text;
      } else {
        doc[m->name] = m->number;
      }
    }
    // Texts that came from stored records may hold bytes that are not UTF-8: they are written replaced, not
    // refused.
    const std::string out = doc.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (out.size() > static_cast<size_t>(size) - 1)
      return -1;
    std::memcpy(buffer, out.data(), out.size());
    buffer[out.size()] = '\0';
    return static_cast<int>(out.size());
  } catch (...) {
    buffer[0] = '\0';
    return -1;
  }
}

}  // namespace platform
