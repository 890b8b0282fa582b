// Row 1, version 0x4167: the first record, built from defaults.
#include <cstring>
#include <span>

#include "settings/steps/default_texts.h"
#include "settings/steps/initial_defaults.h"
#include "util/byte_codec.h"
#include "util/text_copy.h"

namespace settings::steps {

namespace {

struct Number {
  uint32_t offset;
  uint8_t width;  // 1, 2 or 4
  uint32_t value;
};

struct TextDefault {
  uint32_t offset;
  uint32_t fieldSize;
  const char* text;
};

// Offsets of the 0x4167 layout (not of the current one).
constexpr Number kNumbers[] = {
    // first audio profile: A, level, C, D; its flag byte at 0x0114 stays 0
    {0x0104, 4, 13},
    {0x0108, 4, 5},
    {0x010C, 4, 0},
    {0x0110, 4, 2},
    {0x0518, 4, 4},
    {0x051C, 1, 180},
    {0x051D, 1, 220},
    // four 12-byte entries (u32, u32, flag, 3 spare); only entry 2 has its flag set
    {0x0520, 4, 4},
    {0x0524, 4, 1},
    {0x052C, 4, 4},
    {0x0530, 4, 2},
    {0x0534, 1, 1},
    {0x0538, 4, 4},
    {0x053C, 4, 6},
    {0x0544, 4, 4},
    {0x0548, 4, 10},
    {0x1D50, 4, 15},
    {0x1D54, 4, 15},
    {0x1D58, 4, 12},
    {0x1D5C, 4, 12},
    {0x1D60, 4, 3},
    {0x1DE5, 1, 1},
    {0x1DE6, 2, 3},
    {0x1DEA, 2, 1024},
    {0x1DEE, 2, 0xFFFF},
    {0x1DF0, 2, 0xFFFF},
    {0x1EF2, 1, 1},
    {0x1EF3, 1, 20},
    {0x200C, 4, 100},
    {0x2010, 4, 1000},
    {0x2014, 4, 50},
    {0x2018, 4, 26},
    {0x201C, 4, 5000},
    {0x2020, 1, 1},
    {0x2021, 1, 3},
    {0x2A48, 4, 42},
    {0x2A4C, 4, 50},
    {0x2A50, 4, 500},
    {0x2A54, 4, 50},
    {0x2A58, 4, 10},
    {0x2A5C, 4, 10},
    {0x2A60, 4, 10},
    {0x2A64, 4, 10},
    {0x2A68, 4, 10},
    {0x2A6C, 4, 3},
    {0x2A70, 4, 500},
    {0x2A74, 4, 0},
    {0x2AE0, 4, 1},
    {0x2AFC, 4, 4},
    {0x2B00, 4, 15},
    // second audio profile: A, level, C, D; its flag byte at 0x2B14 stays 0
    {0x2B04, 4, 14},
    {0x2B08, 4, 3},
    {0x2B0C, 4, 0},
    {0x2B10, 4, 2},
};

constexpr TextDefault kTexts[] = {
    {0x0115, 1024, defaults::kEchoCancellerJson}, {0x0550, 1536, defaults::kScriptA},
    {0x0B50, 1536, defaults::kScriptB},           {0x1150, 1536, defaults::kScriptC},
    {0x1750, 1536, defaults::kScriptD},           {0x21A4, 1024, defaults::kPhotoEventsJson},
    {0x2604, 4, defaults::kSyslogProtocol},  // the 96-byte server text before it stays empty
    {0x2848, 256, defaults::kMakerName},          {0x2AE4, 17, defaults::kCode},
    {0x2B15, 1024, defaults::kEchoCancellerJson},
};

}  // namespace

int Upgrade_001(uint8_t* newer, uint8_t* /*older: not used*/) {
  const std::span<uint8_t> rec(newer, kInitialSize);
  std::memset(rec.data(), 0, rec.size());
  for (const Number& n : kNumbers) {
    if (n.width == 1)
      util::WriteU8(rec, n.offset, static_cast<uint8_t>(n.value));
    if (n.width == 2)
      util::WriteU16Le(rec, n.offset, static_cast<uint16_t>(n.value));
    if (n.width == 4)
      util::WriteU32Le(rec, n.offset, n.value);
  }
  for (const TextDefault& t : kTexts)
    util::WriteField(rec.subspan(t.offset, t.fieldSize), t.text);
  return 1;
}

int Downgrade_001(uint8_t* /*newer*/, uint8_t* /*older*/) {
  return 1;
}

}  // namespace settings::steps
