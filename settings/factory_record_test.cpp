// The record built from nothing (what every start without a stored record gets), checked field by field
// against the documented current layout: every field whose value is not 0, every text field whole, and
// every other byte (zero fields, padding, reserved bytes) 0.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings/data_migrations.h"
#include "settings/migration_table.h"
#include "settings/steps/default_texts.h"
#include "settings/steps/stun_server.h"
#include "util/byte_codec.h"
#include "util/text_copy.h"

namespace settings {
namespace {

std::vector<uint8_t> FactoryRecord() {
  std::vector<uint8_t> record(kCurrentSettingsSize, 0xCC);
  CopyTarget target{record.data(), kCurrentSettingsSize};
  EXPECT_EQ(DataMigrations::Migrate(0, kCurrentSettingsVersion, SettingsMigrationTable(), nullptr, 0, &target,
                                    DataMigrations::CopyToBuffer),
            MigrationResult::Migrated);
  return record;
}

struct Number {
  uint32_t offset;
  int width;  // bytes, little-endian
  int64_t value;
};

// Nonzero numbers, in record order. Where a later step converts a field, the value is the converted one.
constexpr Number kNumbers[] = {
    {0x0402, 2, 5},
    {0x0404, 2, 60},
    {0x0406, 2, 5},
    // audio profile: the second older profile is kept (both D are 2), A forced to 15, the larger level
    // (10 from 5 via 8, against 8 from 3 via 7)
    {0x040C, 4, 15},
    {0x0410, 4, 10},
    {0x0418, 4, 2},
    {0x081D, 4, 16000},
    {0x0821, 1, 1},
    // value block: structure A twice (500 -> 41, flag 1 -> 0), the three entries, the fourth kind
    {0x0824, 4, 4},
    {0x0828, 4, 41},
    {0x082C, 4, 85},
    {0x0830, 4, 60},
    {0x0838, 4, 10},
    {0x083D, 4, 450},
    {0x0845, 1, 50},
    {0x0846, 1, 50},
    {0x0847, 1, 50},
    {0x0848, 1, 50},
    {0x084D, 1, 70},
    {0x084E, 4, 1},
    {0x0856, 1, 30},
    {0x085C, 4, 41},
    {0x0860, 4, 85},
    {0x0864, 4, 60},
    {0x086C, 4, 10},
    {0x0871, 4, 450},
    {0x0879, 1, 50},
    {0x087A, 1, 50},
    {0x087B, 1, 50},
    {0x087C, 1, 50},
    {0x0881, 1, 70},
    {0x0882, 4, 1},
    {0x088A, 1, 30},
    {0x0890, 4, 7},
    {0x0894, 4, 4},
    {0x0898, 4, 10},
    {0x08A4, 4, 6},
    {0x08A8, 4, 4},
    {0x08AC, 4, 6},
    {0x08B8, 4, 3},
    {0x08BC, 4, 4},
    {0x08C0, 4, 2},
    {0x08C4, 1, 1},
    {0x08C5, 1, 1},
    {0x08CC, 4, 2},  // the upgrade to 0x10250506 forces 3 (not in list B) to 2
    // value arrays and flags
    {0x26D4, 4, 15},
    {0x26D8, 4, 15},
    {0x26DD, 1, 6},
    {0x26DE, 1, 3},
    {0x26DF, 1, 3},
    {0x26E0, 4, 120},
    {0x26E4, 4, 120},  // 12 in tenths
    {0x276A, 1, 1},
    {0x276B, 4, 1024},
    {0x276F, 4, 0xFFFFFFFF},
    {0x27B3, 4, 1},
    {0x28B7, 4, 20},
    {0x28BB, 1, 1},
    {0x28BC, 1, 1},
    {0x28BD, 1, 1},
    {0x28BE, 1, 1},
    {0x28C0, 1, 1},
    {0x28C2, 1, 1},
    // small values
    {0x2A4C, 1, 26},
    {0x2A4F, 1, 1},
    {0x2A54, 4, 5000},
    {0x2A58, 1, 1},
    {0x2A59, 1, 3},
    {0x31A4, 1, 6},  // syslog level
    {0x3678, 4, 1},
    {0x3B7C, 4, 42},
    {0x3B80, 4, 50},
    {0x3B84, 4, 500},
    {0x3B88, 4, 50},
    {0x3B8C, 4, 10},
    {0x3B90, 4, 10},
    {0x3B94, 4, 10},
    {0x3B98, 4, 10},
    {0x3BA0, 4, 3},
    {0x3BA4, 4, 500},
    {0x3BAC, 4, 1},
    // code block
    {0x3C7C, 4, 1},
    {0x3C94, 4, 1000},
    {0x3C98, 4, 5},
    // audio values: the seven levels A1, L2, A2, L1, L2, A1, 15 with A1 13, A2 14, L1 10 (levels 10 and
    // 8 differ by 2), L2 15
    {0x3CA0, 4, 4},
    {0x3CA4, 4, 15},
    {0x3CA8, 4, 13},
    {0x3CAC, 4, 15},
    {0x3CB0, 4, 14},
    {0x3CB4, 4, 10},
    {0x3CB8, 4, 15},
    {0x3CBC, 4, 13},
    {0x3CC0, 4, 15},
    {0x3CC5, 1, 63},
    {0x3CCC, 4, 10},
    // model block
    {0x3D64, 1, 1},
    // small values, nine u16 and three u8
    {0x3D6C, 4, 1},  // code 1 at rate 8000 stays 1
    {0x3D70, 4, 15},
    {0x3D74, 1, 1},
    {0x3D75, 2, 1022},
    {0x3D77, 2, 2214},
    {0x3D79, 2, 2725},
    {0x3D7B, 2, 1874},
    {0x3D7D, 1, 200},
    {0x3D7F, 2, 220},
    {0x3D81, 2, 220},
    {0x3D83, 2, 60},
    {0x3D85, 2, 120},
    {0x3D87, 2, 8},
    {0x3D89, 2, 300},
    {0x3D8B, 2, 330},
    {0x3D8D, 2, 250},
    {0x3D8F, 2, 250},
    {0x3D92, 1, 6},
    // flags and the date-range schedule
    {0x45D5, 1, 3},
    {0x45D6, 1, 3},
    {0x45D9, 1, 1},
    {0x45DD, 1, 1},
    {0x45E1, 1, 1},
    {0x45E4, 4, 1712880000},
    {0x45E8, 4, 1744416000},
    {0x45F6, 1, 1},
    {0x45F7, 1, 1},
    {0x45F8, 1, 1},
    {0x45F9, 1, 1},
    {0x45FA, 1, 1},
    {0x45FB, 1, 1},
    {0x45FC, 1, 1},
    // ports
    {0x4784, 2, 554},
    {0x4786, 2, 80},
    {0x4788, 2, 443},
    {0x478A, 2, 161},
    // derived values: 100 / 20 from both structures A
    {0x478C, 1, 5},
    {0x478D, 1, 5},
    {0x478E, 1, 5},
    {0x478F, 1, 5},
    {0x4790, 1, 1},
    {0x4791, 1, 1},
    {0x4792, 1, 1},
    // two small structures
    {0x4A9D, 1, 1},
    {0x4AA2, 4, -76},
    {0x4AAE, 4, -76},
    // five flags
    {0x4AB8, 1, 1},
    {0x4AB9, 1, 1},
    {0x4ABA, 1, 1},
    {0x4ABB, 1, 1},
    {0x4ABC, 1, 1},
};

struct TextField {
  uint32_t offset;
  uint32_t size;
  const char* text;
};

// Every text field, with its whole size: the text, its NUL and a zero tail.
const TextField kTexts[] = {
    {0x0000, 513, ""},
    {0x0201, 513, ""},
    {0x041D, 1024, defaults::kEchoCancellerJson},
    {0x08D4, 1536, defaults::kScriptA},
    {0x0ED4, 1536, defaults::kScriptB},
    {0x14D4, 1536, defaults::kScriptC},
    {0x1AD4, 1536, defaults::kScriptD},
    {0x20D4, 1536, defaults::kScriptSlot5},
    {0x2877, 64, ""},
    {0x28C5, 256, ""},
    {0x29C9, 64, ""},
    {0x2A09, 64, ""},
    {0x2A60, 256, ""},
    {0x2B60, 32, ""},
    {0x2B80, 32, ""},
    {0x2BA0, 256, ""},
    {0x2CA0, 1024, defaults::kPhotoEventsJson},
    {0x30A0, 256, ""},
    {0x31A0, 4, "udp"},
    {0x31A8, 256, ""},
    {0x32A8, 32, ""},
    {0x32C8, 32, ""},
    {0x32E8, 256, ""},
    {0x33E8, 64, ""},
    {0x3428, 256, ""},
    {0x3528, 32, ""},
    {0x3548, 32, ""},
    {0x3568, 256, ""},
    {0x367C, 256, ""},
    {0x377C, 256, ""},
    {0x3A7C, 256, ""},
    {0x3C80, 17, "5190"},
    {0x3CD6, 129, "KT-5810"},
    {0x4601, 67, ""},
    {0x4644, 256, steps::kStunServerUri.data()},
    {0x4744, 32, ""},
    {0x4764, 32, ""},
    {0x4AC0, 64, ""},
};

// The 100 bytes at 0x3C16: a copy, made by the step to 0x10230327, of the 100 bytes that followed the
// 101-byte area then: 2 padding bytes, the code u32 1 and its 17-byte text "5190", 3 padding bytes, the
// u32 0, 4 and 15, and the start of the second audio profile of that layout (A 14, level 8, C 0, D 2, the
// flag 0 and the first 45 bytes of the echo-canceller text).
std::vector<uint8_t> CodeCopy() {
  std::vector<uint8_t> b(100, 0);
  util::WriteU32Le(b, 2, 1);
  std::memcpy(b.data() + 6, "5190", 4);
  util::WriteU32Le(b, 30, 4);
  util::WriteU32Le(b, 34, 15);
  util::WriteU32Le(b, 38, 14);
  util::WriteU32Le(b, 42, 8);
  util::WriteU32Le(b, 50, 2);
  std::memcpy(b.data() + 55, defaults::kEchoCancellerJson, 45);
  return b;
}

TEST(FactoryRecord, MatchesTheCurrentLayoutFieldByField) {
  const std::vector<uint8_t> r = FactoryRecord();
  ASSERT_EQ(r.size(), 19200u);
  std::vector<bool> checked(r.size(), false);
  auto mark = [&](uint32_t off, uint32_t len) {
    for (uint32_t i = off; i < off + len; ++i) {
      ASSERT_FALSE(checked[i]) << std::hex << "0x" << i << " listed twice";
      checked[i] = true;
    }
  };

  for (const Number& n : kNumbers) {
    uint64_t got = 0;
    for (int i = 0; i < n.width; ++i)
      got |= uint64_t{r[n.offset + i]} << (8 * i);
    const uint64_t want =
        static_cast<uint64_t>(n.value) & (n.width == 8 ? ~0ull : (1ull << (8 * n.width)) - 1);
    EXPECT_EQ(got, want) << std::hex << "number at 0x" << n.offset;
    mark(n.offset, n.width);
  }
  for (const TextField& t : kTexts) {
    std::vector<uint8_t> want(t.size, 0);
    ASSERT_LT(std::strlen(t.text), t.size);
    std::memcpy(want.data(), t.text, std::strlen(t.text));
    EXPECT_TRUE(std::equal(want.begin(), want.end(), r.begin() + t.offset))
        << std::hex << "text at 0x" << t.offset << ": \""
        << util::ReadField(std::span<const uint8_t>(r).subspan(t.offset, t.size)) << "\"";
    mark(t.offset, t.size);
  }

  const std::vector<uint8_t> copy = CodeCopy();
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), r.begin() + 0x3C16)) << "copy at 0x3C16";
  mark(0x3C16, 100);

  // Number tables from the range 1 to 100 and table mode 0: all eight 10x10 blocks and the 15x17 table.
  for (uint32_t k = 0; k < 8; ++k) {
    for (uint32_t i = 0; i < 10; ++i) {
      for (uint32_t j = 0; j < 10; ++j) {
        const uint32_t index = 10 * i + j, off = 0x3D94 + 200 * k + 2 * index;
        const uint32_t want = index == 0 ? 100 * k + 100 : 100 * k + 10 * j + i;
        EXPECT_EQ(util::ReadU16Le(r, off), want) << "block " << k << " index " << index;
        mark(off, 2);
      }
    }
  }
  for (uint32_t i = 0; i < 15; ++i) {
    for (uint32_t j = 0; j < 17; ++j) {
      const uint32_t off = 0x43D4 + 2 * (17 * i + j);
      EXPECT_EQ(util::ReadU16Le(r, off), 1 + 15 * j + i) << "15x17 index " << 17 * i + j;
      mark(off, 2);
    }
  }

  // Everything else is a zero field, padding or reserved.
  for (size_t i = 0; i < r.size(); ++i) {
    if (!checked[i]) {
      EXPECT_EQ(r[i], 0) << std::hex << "byte 0x" << i << " not documented as nonzero";
    }
  }
}

TEST(FactoryRecord, IsTheSameOnEveryRun) {
  EXPECT_EQ(FactoryRecord(), FactoryRecord());
}

}  // namespace
}  // namespace settings
