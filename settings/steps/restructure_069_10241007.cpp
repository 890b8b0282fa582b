// 0x10241004 (17736 bytes) <-> 0x10241007 (17900 bytes).
//
// The older layout keeps the model text as a 65-byte field of at most 32 characters at 0x3AD6 and a u32 at
// +50 of each 56-byte structure A (0x085A and 0x0892). The newer one packs structure A into 52 bytes, holds
// the model text in 129 bytes with up to 64 characters at 0x3ACE, and the two u32 as bytes (value / 20, at
// most 90) at 0x4584 and 0x4585, followed by two port numbers and five option bytes.

#include <algorithm>
#include <cstdint>

#include "settings/limit_text.h"
#include "settings/steps/restructure.h"
#include "settings/steps/restructure_util.h"
#include "util/byte_codec.h"

namespace settings::steps {

namespace {

constexpr size_t kOldScaled1 = 0x085A;  // unaligned
constexpr size_t kOldScaled2 = 0x0892;  // unaligned
constexpr size_t kNewScaled1 = 0x4584;
constexpr size_t kNewScaled2 = 0x4585;
constexpr size_t kOldModel = 0x3AD6;
constexpr size_t kOldModelBytes = 65;
constexpr size_t kNewModel = 0x3ACE;
constexpr size_t kNewModelBytes = 129;

uint8_t ScaleDown(uint32_t value) {
  return static_cast<uint8_t>(std::min<uint32_t>(value / 20, 90));
}

}  // namespace

int Upgrade10241007(uint8_t* newer, uint8_t* older) {
  std::span<uint8_t> out(newer, kSize10241007);
  std::span<const uint8_t> in(older, kSize10241004);
  ZeroFill(out);

  CopyRange(out, 0x0000, 0x085A, in, 0x0000);
  CopyRange(out, 0x085C, 0x088E, in, 0x0860);
  CopyRange(out, 0x0890, 0x08D2, in, 0x0898);
  CopyRange(out, 0x08D4, kNewModel, in, 0x08DC);
  LimitText(out.subspan(kNewModel, kNewModelBytes), in.subspan(kOldModel, kOldModelBytes), 64);
  CopyRange(out, 0x3B50, 0x3B5E, in, 0x3B18);
  CopyRange(out, 0x3B60, 0x457E, in, 0x3B28);

  util::WriteU16Le(out, 0x457E, 80);
  util::WriteU16Le(out, 0x4580, 443);
  util::WriteU8(out, kNewScaled1, ScaleDown(util::ReadU32Le(in, kOldScaled1)));
  util::WriteU8(out, kNewScaled2, ScaleDown(util::ReadU32Le(in, kOldScaled2)));
  util::WriteU8(out, 0x4586, 5);
  util::WriteU8(out, 0x4587, 5);
  util::WriteU8(out, 0x4588, 1);
  util::WriteU8(out, 0x4589, 1);
  util::WriteU8(out, 0x458A, 1);
  return 1;
}

int Downgrade10241007(uint8_t* newer, uint8_t* older) {
  std::span<const uint8_t> in(newer, kSize10241007);
  std::span<uint8_t> out(older, kSize10241004);
  ZeroFill(out);

  CopyRange(out, 0x0000, 0x085A, in, 0x0000);
  util::WriteU32Le(out, kOldScaled1, util::ReadU8(in, kNewScaled1) * 20u);
  CopyRange(out, 0x0860, 0x0892, in, 0x085C);
  util::WriteU32Le(out, kOldScaled2, util::ReadU8(in, kNewScaled2) * 20u);
  CopyRange(out, 0x0898, 0x08DA, in, 0x0890);
  CopyRange(out, 0x08DC, kOldModel, in, 0x08D4);
  LimitText(out.subspan(kOldModel, kOldModelBytes), in.subspan(kNewModel, kNewModelBytes), 32);
  CopyRange(out, 0x3B18, 0x3B26, in, 0x3B50);
  CopyRange(out, 0x3B28, 0x4546, in, 0x3B60);
  return 1;
}

}  // namespace settings::steps
