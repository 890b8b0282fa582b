#pragma once
// A settings layout step as data, the one interpreter that applies it up or down, and the checker that proves
// a step description sound.
//
// A step joins two neighbouring layouts of the settings record (an older and a newer one, each with its own
// fixed size). It is described as a list of items. Each item accounts for one extent of the older record
// and/or one extent of the newer record, and says how each side is written:
//   - `up`   says how the item's newer extent is filled from the older record (used by the upgrade);
//   - `down` says how the item's older extent is filled from the newer record (used by the downgrade).
// An item with an empty extent on one side writes nothing on that side (an inserted field has no older
// extent, a removed field no newer one).
//
// The interpreter zero-fills the whole output first and then applies every item of the direction asked, in
// the order listed; the input is never written. So an extent whose way is `Fill::Zero` (padding, a dropped
// field, a field "written as 0") costs nothing at run time but still has to be listed: the checker demands
// that the older extents of all items tile the older record exactly, and the newer extents the newer record,
// without gaps or overlaps. With the two sizes typed independently from the version table, a forgotten
// insert, a padding byte counted twice or a wrong shift fails the check (at compile time: every step file
// holds `static_assert(CheckStep(kStep).ok)`, and the tests run the checker over every step again with the
// sizes of the version table).
//
// Vocabulary (constexpr builders below; offsets are absolute record offsets):
//   Carry(older, newer, len)                   carried bytes, possibly shifted; both ways
//   Keep(off, len)                             Carry without a shift
//   CarryNotBack(older, newer, len)            carried up; the downgrade writes 0 ("not carried back")
//   Text(older, n, newer, m)                   text copy both ways: string up to its NUL within the source
//                                              field, cut to the destination field size minus one, rest zero
//   Insert{U8,U16,U32,I32}(newer, v)           a new field of the newer record (down: dropped)
//   InsertText(newer, size, "text")            a new text field holding a constant text
//   InsertZero(newer, len)                     new bytes that stay 0 (padding, reserved, zero blocks)
//   Duplicate(older, newer, len)               new bytes that copy older bytes also carried elsewhere
//                                              (down: dropped)
//   Set{U8,...}(off, v)                        a field set in bytes that were padding (same offset both
//                                              sides; down: 0)
//   Overwrite{U8,...}(older, newer, v)         the field exists both sides; up writes v; down carries it back
//   OverwriteNotBack{U8,...}(older, newer, v)  as Overwrite, but the downgrade writes 0
//   Remove(older, len)                         older bytes with no place in the newer record (down: 0); also
//                                              older padding
//   Restore{U8,U16,U32}(older, v)              a removed older field that the downgrade writes back as v
//   RestoreText(older, size, "text")           a removed older text written back as a constant
//   Convert(older, n, newer, m, up, down)      a named special conversion (see `Special`)
//   Item{...}                                  designated initializers for anything else, for instance a way
//                                              up that is a special conversion and a way down that is a
//                                              plain carry
//
// Special conversions are plain functions `void(std::span<const uint8_t> in, std::span<uint8_t> out)`: `in`
// is the read window of the input record (offsets relative to the window), `out` is exactly the item's output
// extent, already zero. They use `util::` and `util::` helpers on those spans and cannot reach outside them.
// A special's read window defaults to the item's extent on the input side; `Compute(fn, from, len)` gives a
// wider or another window (for instance a flag computed from a text elsewhere in the record).
//
// Example, the step to 0x10240606 (insert u8 0 at 3AC4 (+4); insert u16 554 at 3CE0 (+4, at the end); the
// older padding at 3B4E-3B4F is not carried and the newer one at 3B52-3B53 is new):
//
//   constexpr StepItem kItems[] = {
//       Keep(0x0000, 0x3AC4),
//       InsertU8(0x3AC4, 0), InsertZero(0x3AC5, 3),
//       Carry(0x3AC4, 0x3AC8, 0x3B4E - 0x3AC4), Remove(0x3B4E, 2), InsertZero(0x3B52, 2),
//       Carry(0x3B50, 0x3B54, 0x3CDC - 0x3B50),
//       InsertU16(0x3CE0, 554), InsertZero(0x3CE2, 2),
//   };
//   constexpr LayoutStep kStep{.row = 64, .olderVersion = 0x10240514, .newerVersion = 0x10240606,
//                              .olderSize = 15580, .newerSize = 15588, .items = kItems};
//   static_assert(CheckStep(kStep).ok);
//   SETTINGS_STEP(064, kStep)
//
// See settings/steps/ for the steps themselves; one file per row, named step_RRR_VVVVVVVV.cpp after the row
// number and the newer version, listed in settings/CMakeLists.txt, from which the build generates the
// declarations header "settings/steps/step_declarations.h".
//
// Adding a step: write settings/steps/step_RRR_VVVVVVVV.cpp (see step_003 for plain carries and inserts,
// step_009 for a special conversion), add it to UPDATER_SETTINGS_STEPS in settings/CMakeLists.txt (in row
// order), and put Upgrade_RRR / Downgrade_RRR into row RRR of settings/migration_table.cpp. The table test
// then checks the file's versions and sizes against the table, runs the checker, and checks that the row
// holds that file's converters.
//
// Reentrant: descriptions are constants, the interpreter keeps no state.

#include <cstddef>
#include <cstdint>
#include <span>

namespace settings {

enum class Fill : uint8_t {
  Zero,     // nothing written: the extent stays 0
  Carry,    // the extent's bytes copied from the input at `src`
  Text,     // text copy from the input field [src, src + srcLen) into the extent
  Value,    // little-endian `value` in the extent's length (1 to 8 bytes)
  String,   // constant text `text` written into the extent with the text rule
  Special,  // `fn(input window [src, src + srcLen), extent)`
};

using SpecialFn = void (*)(std::span<const uint8_t> in, std::span<uint8_t> out);

// How one direction writes its output extent.
struct Way {
  Fill fill = Fill::Zero;
  uint32_t src = 0;            // Carry: input offset; Text/Special: input window start
  uint32_t srcLen = 0;         // Text: input field size; Special: input window size
  uint64_t value = 0;          // Value
  const char* text = nullptr;  // String
  SpecialFn fn = nullptr;      // Special
};

struct Extent {
  uint32_t off = 0;
  uint32_t len = 0;
};

struct StepItem {
  Extent older;  // bytes of the older record this item accounts for (written by the downgrade)
  Extent newer;  // bytes of the newer record this item accounts for (written by the upgrade)
  Way up;        // fills `newer` from the older record
  Way down;      // fills `older` from the newer record
};

struct LayoutStep {
  int row = 0;
  uint32_t olderVersion = 0;
  uint32_t newerVersion = 0;
  uint32_t olderSize = 0;
  uint32_t newerSize = 0;
  std::span<const StepItem> items;
};

enum class Direction : uint8_t { Up, Down };

// ---- Builders ---------------------------------------------------------------------------------------------

constexpr Way CarryFrom(uint32_t src) {
  return Way{.fill = Fill::Carry, .src = src};
}
constexpr Way TextFrom(uint32_t src, uint32_t fieldSize) {
  return Way{.fill = Fill::Text, .src = src, .srcLen = fieldSize};
}
constexpr Way ValueWay(uint64_t v) {
  return Way{.fill = Fill::Value, .value = v};
}
namespace detail {
constexpr uint32_t Length(const char* s) {
  uint32_t n = 0;
  while (s[n])
    ++n;
  return n;
}
}  // namespace detail
// `srcLen` holds the text's length, counted here so that the checker needs no pointer test.
constexpr Way StringWay(const char* t) {
  return Way{.fill = Fill::String, .srcLen = detail::Length(t), .text = t};
}
// A special conversion reading the input window [from, from + len).
constexpr Way Compute(SpecialFn fn, uint32_t from, uint32_t len) {
  return Way{.fill = Fill::Special, .src = from, .srcLen = len, .fn = fn};
}

constexpr StepItem Carry(uint32_t older, uint32_t newer, uint32_t len) {
  return {{older, len}, {newer, len}, CarryFrom(older), CarryFrom(newer)};
}
constexpr StepItem Keep(uint32_t off, uint32_t len) {
  return Carry(off, off, len);
}
constexpr StepItem CarryNotBack(uint32_t older, uint32_t newer, uint32_t len) {
  return {{older, len}, {newer, len}, CarryFrom(older), Way{}};
}
constexpr StepItem Text(uint32_t older, uint32_t olderSize, uint32_t newer, uint32_t newerSize) {
  return {{older, olderSize}, {newer, newerSize}, TextFrom(older, olderSize), TextFrom(newer, newerSize)};
}

constexpr StepItem Insert(uint32_t newer, uint32_t width, uint64_t v) {
  return {{}, {newer, width}, ValueWay(v), Way{}};
}
constexpr StepItem InsertU8(uint32_t newer, uint8_t v) {
  return Insert(newer, 1, v);
}
constexpr StepItem InsertU16(uint32_t newer, uint16_t v) {
  return Insert(newer, 2, v);
}
constexpr StepItem InsertU32(uint32_t newer, uint32_t v) {
  return Insert(newer, 4, v);
}
constexpr StepItem InsertI32(uint32_t newer, int32_t v) {
  return Insert(newer, 4, static_cast<uint32_t>(v));
}
constexpr StepItem InsertText(uint32_t newer, uint32_t size, const char* t) {
  return {{}, {newer, size}, StringWay(t), Way{}};
}
constexpr StepItem InsertZero(uint32_t newer, uint32_t len) {
  return {{}, {newer, len}, Way{}, Way{}};
}
constexpr StepItem Duplicate(uint32_t older, uint32_t newer, uint32_t len) {
  return {{}, {newer, len}, CarryFrom(older), Way{}};
}

constexpr StepItem Set(uint32_t off, uint32_t width, uint64_t v) {
  return {{off, width}, {off, width}, ValueWay(v), Way{}};
}
constexpr StepItem SetU8(uint32_t off, uint8_t v) {
  return Set(off, 1, v);
}
constexpr StepItem SetU16(uint32_t off, uint16_t v) {
  return Set(off, 2, v);
}
constexpr StepItem SetU32(uint32_t off, uint32_t v) {
  return Set(off, 4, v);
}

constexpr StepItem Overwrite(uint32_t older, uint32_t newer, uint32_t width, uint64_t v) {
  return {{older, width}, {newer, width}, ValueWay(v), CarryFrom(newer)};
}
constexpr StepItem OverwriteU8(uint32_t older, uint32_t newer, uint8_t v) {
  return Overwrite(older, newer, 1, v);
}
constexpr StepItem OverwriteU16(uint32_t older, uint32_t newer, uint16_t v) {
  return Overwrite(older, newer, 2, v);
}
constexpr StepItem OverwriteU32(uint32_t older, uint32_t newer, uint32_t v) {
  return Overwrite(older, newer, 4, v);
}
constexpr StepItem OverwriteNotBack(uint32_t older, uint32_t newer, uint32_t width, uint64_t v) {
  return {{older, width}, {newer, width}, ValueWay(v), Way{}};
}

constexpr StepItem Remove(uint32_t older, uint32_t len) {
  return {{older, len}, {}, Way{}, Way{}};
}
constexpr StepItem Restore(uint32_t older, uint32_t width, uint64_t v) {
  return {{older, width}, {}, Way{}, ValueWay(v)};
}
constexpr StepItem RestoreU8(uint32_t older, uint8_t v) {
  return Restore(older, 1, v);
}
constexpr StepItem RestoreU16(uint32_t older, uint16_t v) {
  return Restore(older, 2, v);
}
constexpr StepItem RestoreU32(uint32_t older, uint32_t v) {
  return Restore(older, 4, v);
}
constexpr StepItem RestoreText(uint32_t older, uint32_t size, const char* t) {
  return {{older, size}, {}, Way{}, StringWay(t)};
}

// A special conversion both ways, each reading the item's extent on its input side.
constexpr StepItem Convert(uint32_t older, uint32_t olderLen, uint32_t newer, uint32_t newerLen, SpecialFn up,
                           SpecialFn down) {
  return {{older, olderLen}, {newer, newerLen}, Compute(up, older, olderLen), Compute(down, newer, newerLen)};
}

// Packs up to eight bytes into a little-endian value for `Insert(off, n, Bytes(...))`: Bytes(0, 6, 3, 3).
template <typename... B>
constexpr uint64_t Bytes(B... b) {
  uint64_t v = 0;
  int shift = 0;
  ((v |= static_cast<uint64_t>(static_cast<uint8_t>(b)) << shift, shift += 8), ...);
  return v;
}

// ---- Checker ----------------------------------------------------------------------------------------------

struct CheckResult {
  bool ok = true;
  const char* what = "";
  int item = -1;  // index of the offending item, -1 for the step as a whole
  uint32_t offset = 0;
};

namespace detail {

constexpr bool Inside(uint32_t off, uint32_t len, uint32_t size) {
  return off <= size && len <= size - off;
}

// Checks one direction: output extents inside the output, reads inside the input, the way fits its extent.
constexpr CheckResult CheckWay(const Way& w, const Extent& out, uint32_t outSize, uint32_t inSize,
                               int index) {
  if (!Inside(out.off, out.len, outSize))
    return {false, "extent outside its record", index, out.off};
  if (out.len == 0) {
    if (w.fill != Fill::Zero)
      return {false, "a way writes an empty extent", index, out.off};
    return {};
  }
  switch (w.fill) {
    case Fill::Zero:
      return {};
    case Fill::Carry:
      if (!Inside(w.src, out.len, inSize))
        return {false, "carry reads outside the input", index, w.src};
      return {};
    case Fill::Text:
      if (w.srcLen == 0 || !Inside(w.src, w.srcLen, inSize))
        return {false, "text source outside the input", index, w.src};
      return {};
    case Fill::Value:
      if (out.len > 8)
        return {false, "value wider than 8 bytes", index, out.off};
      if (out.len < 8 && (w.value >> (8 * out.len)) != 0)
        return {false, "value does not fit its field", index, out.off};
      return {};
    case Fill::String:
      if (w.srcLen + 1 > out.len)
        return {false, "constant text does not fit its field", index, out.off};
      return {};
    case Fill::Special:
      // A null function is left to the interpreter's assert: comparing the address of a function with null
      // is not a constant expression for every compiler in sanitizer builds.
      if (!Inside(w.src, w.srcLen, inSize))
        return {false, "special reads outside the input", index, w.src};
      return {};
  }
  return {false, "unknown way", index, out.off};
}

// Every byte of [0, size) in exactly one extent of one side.
template <typename Pick>
constexpr CheckResult CheckTiling(std::span<const StepItem> items, uint32_t size, Pick pick,
                                  const char* side) {
  uint64_t total = 0;
  for (size_t i = 0; i < items.size(); ++i)
    total += pick(items[i]).len;
  for (size_t i = 0; i < items.size(); ++i) {
    const Extent a = pick(items[i]);
    if (a.len == 0)
      continue;
    for (size_t j = i + 1; j < items.size(); ++j) {
      const Extent b = pick(items[j]);
      if (b.len == 0)
        continue;
      if (a.off < b.off + b.len && b.off < a.off + a.len)
        return {false, side[0] == 'o' ? "older extents overlap" : "newer extents overlap",
                static_cast<int>(j), b.off};
    }
  }
  // No overlaps and every extent inside: the lengths add up to the size exactly when there is no gap.
  if (total != size)
    return {false,
            side[0] == 'o' ? "older extents do not add up to the older size"
                           : "newer extents do not add up to the newer size",
            -1, static_cast<uint32_t>(total)};
  return {};
}

}  // namespace detail

// Proves a description sound: every extent inside its record, every read inside the input record, every
// constant fitting its field, and the extents of each side tiling that side's record exactly. Usable in
// static_assert.
constexpr CheckResult CheckStep(const LayoutStep& s) {
  if (s.olderSize == 0 || s.newerSize == 0)
    return {false, "a record size is 0"};
  for (size_t i = 0; i < s.items.size(); ++i) {
    const StepItem& it = s.items[i];
    const int index = static_cast<int>(i);
    CheckResult r = detail::CheckWay(it.up, it.newer, s.newerSize, s.olderSize, index);
    if (!r.ok)
      return r;
    r = detail::CheckWay(it.down, it.older, s.olderSize, s.newerSize, index);
    if (!r.ok)
      return r;
  }
  CheckResult r = detail::CheckTiling(
      s.items, s.olderSize, [](const StepItem& it) { return it.older; }, "older");
  if (!r.ok)
    return r;
  return detail::CheckTiling(
      s.items, s.newerSize, [](const StepItem& it) { return it.newer; }, "newer");
}

// ---- Interpreter ------------------------------------------------------------------------------------------

// Zero-fills `out` and writes it from `in` as the step's items say for `dir`. `out` must be the output side's
// size (newerSize up, olderSize down) and `in` the input side's; the step must pass CheckStep (asserted).
void ApplyStep(const LayoutStep& step, Direction dir, std::span<uint8_t> out, std::span<const uint8_t> in);

// Converter adapters (the table's signature: newer record first). Return 1.
int UpgradeWith(const LayoutStep& step, uint8_t* newer, const uint8_t* older);
int DowngradeWith(const LayoutStep& step, const uint8_t* newer, uint8_t* older);

}  // namespace settings

// Each step file ends with these. NNN is the zero-padded row number; `step` a constexpr LayoutStep.
// SETTINGS_STEP defines the description accessor and both converters from the description. A step whose
// upgrade or downgrade is partly hand-written uses SETTINGS_STEP_DESCRIPTION and the one adapter it keeps,
// and defines the other converter itself with the same name (int Upgrade_NNN(uint8_t* newer, uint8_t*
// older)).
#define SETTINGS_STEP_DESCRIPTION(NNN, step)   \
  namespace settings::steps {                  \
  const ::settings::LayoutStep& Step_##NNN() { \
    return step;                               \
  }                                            \
  }
#define SETTINGS_STEP_UPGRADE(NNN, step)                \
  namespace settings::steps {                           \
  int Upgrade_##NNN(uint8_t* newer, uint8_t* older) {   \
    return ::settings::UpgradeWith(step, newer, older); \
  }                                                     \
  }
#define SETTINGS_STEP_DOWNGRADE(NNN, step)                \
  namespace settings::steps {                             \
  int Downgrade_##NNN(uint8_t* newer, uint8_t* older) {   \
    return ::settings::DowngradeWith(step, newer, older); \
  }                                                       \
  }
#define SETTINGS_STEP(NNN, step)       \
  SETTINGS_STEP_DESCRIPTION(NNN, step) \
  SETTINGS_STEP_UPGRADE(NNN, step)     \
  SETTINGS_STEP_DOWNGRADE(NNN, step)

// Used by the generated declarations header, one line per step file.
#define SETTINGS_DECLARE_STEP(NNN)                     \
  namespace settings::steps {                          \
  const ::settings::LayoutStep& Step_##NNN();          \
  int Upgrade_##NNN(uint8_t* newer, uint8_t* older);   \
  int Downgrade_##NNN(uint8_t* newer, uint8_t* older); \
  }
