#pragma once
// JSON objects with registered members: a derived class registers its members by name, in a fixed order, and
// reads them through the handles that registration returns; the object is filled from JSON text and written
// out as JSON text.
//
// Rules of this binding:
// - A text member keeps the whole received text, however long; the capacity given at registration is only
//   recorded. Callers check lengths themselves.
// - A parse is all or nothing: text that is not a JSON object, or a member value of the wrong type or out of
//   the member's range (a negative number, 300 for an 8-bit member, 6.5, true, null, a text for a number, a
//   text with a NUL inside) fails and leaves every member as it was. Keys that name no member are ignored;
//   members the text does not name keep their values.
// - No operation throws: library exceptions (including allocation failure) become a failed result.
//
// Thread-bound: an object is used by one thread at a time. Handles stay valid, and follow every later parse,
// for the life of the object.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

namespace json_detail {
struct Member;
}

// Read-only view of a text member: the NUL-terminated text of the member's current value.
class JsonTextValue {
 public:
  JsonTextValue() = default;
  explicit JsonTextValue(const json_detail::Member* m) : member_(m) {}
  const char* Text() const;
  explicit operator bool() const { return member_ != nullptr; }

 private:
  const json_detail::Member* member_ = nullptr;
};

// Read-only view of an unsigned 8-bit member.
class JsonU8Value {
 public:
  JsonU8Value() = default;
  explicit JsonU8Value(const json_detail::Member* m) : member_(m) {}
  uint8_t Value() const;
  explicit operator bool() const { return member_ != nullptr; }

 private:
  const json_detail::Member* member_ = nullptr;
};

// Read-only view of an unsigned 32-bit member.
class JsonU32Value {
 public:
  JsonU32Value() = default;
  explicit JsonU32Value(const json_detail::Member* m) : member_(m) {}
  uint32_t Value() const;
  explicit operator bool() const { return member_ != nullptr; }

 private:
  const json_detail::Member* member_ = nullptr;
};

class JsonObject {
 public:
  JsonObject();
  virtual ~JsonObject();
  JsonObject(const JsonObject&) = delete;
  JsonObject& operator=(const JsonObject&) = delete;

  // Fills the members from an already parsed value of this binding (opaque to callers). Nonzero on success.
  virtual int FromJson(const void* parsed);
  // Parses `text` (`length` bytes, or up to its NUL when `length` is -1). Nonzero on success; see the rules
  // above.
  virtual int FromJsonString(const char* text, int length);
  // Takes every member value of `other`, which must have the same members (names and kinds, same order).
  // Nonzero on success; on a shape mismatch nothing changes.
  virtual int CloneFrom(const JsonObject* other);
  // Nonzero when `other` has the same members and every value equals this object's.
  virtual int Equals(const JsonObject* other) const;

  // Writes the object as NUL-terminated JSON text, one entry per registered member under its name, in
  // registration order. Returns the text's length, or -1 (and an empty text where `size` > 0) when it does
  // not fit in `size` - 1 characters or cannot be written.
  int ToJsonString(char* buffer, int size) const;

  // Registration; the trailing flag is recorded and has no effect. A name registered twice returns the handle
  // of the first registration unchanged. A null initial text is taken as empty.
  JsonTextValue InsertValue(const char* name, const char* initial, int capacity, bool flag);
  JsonU8Value InsertValue(const char* name, unsigned char initial, bool flag);
  JsonU32Value InsertValue(const char* name, unsigned int initial, bool flag);

 private:
  const json_detail::Member* Find(const std::string& name) const;

  std::vector<std::unique_ptr<json_detail::Member>> members_;
};

}  // namespace platform
