#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings/steps/initial_defaults.h"

namespace settings::steps {
namespace {

// The first record, written out independently of the converter: every non-zero field at its 0x4167 offset.
std::vector<uint8_t> ExpectedFirstRecord() {
  std::vector<uint8_t> r(0x3FF4, 0);
  auto u8 = [&](uint32_t off, uint8_t v) { r[off] = v; };
  auto u16 = [&](uint32_t off, uint16_t v) { r[off] = v & 0xFF, r[off + 1] = v >> 8; };
  auto u32s = [&](uint32_t off, std::initializer_list<uint32_t> vs) {
    for (uint32_t v : vs) {
      for (int i = 0; i < 4; ++i)
        r[off + i] = static_cast<uint8_t>(v >> (8 * i));
      off += 4;
    }
  };
  auto str = [&](uint32_t off, const std::string& s) { std::memcpy(r.data() + off, s.data(), s.size()); };
  const std::string echo =
      R"({"s8CngMode":1,"s8NearAllPassEnergy":1,"s8NearCleanSupEnergy":1,"s16DTHnlSortQTh":16384,)"
      R"("s16EchoBandLow":10,"s16EchoBandHigh":41,"s16EchoBandLow2":47,"s16EchoBandHigh2":63,)"
      R"("s16ERLBand":[4,6,36,49,50,51],"s16ERL":[7,10,16,10,18,18,18],"s16VioceProtectFreqL":3,)"
      R"("s16VioceProtectFreqL1":6})";
  const std::string tail =
      "void unlock_command(){relay(0);wait(3000);relay(1);}void lock_command(){relay(1);}"
      "void extrem_sit_command(){relay(0);}";
  u32s(0x0104, {13, 5, 0, 2});
  str(0x0115, echo);
  u32s(0x0518, {4});
  u8(0x051C, 180);
  u8(0x051D, 220);
  u32s(0x0520, {4, 1});
  u32s(0x052C, {4, 2});
  u8(0x0534, 1);
  u32s(0x0538, {4, 6});
  u32s(0x0544, {4, 10});
  str(0x0550,
      "void system_run(){relay(1);}void system_fault(){relay(0);}"
      "void input_a_closed(){signal(4);relay(0);signal(1);wait(3000);relay(1);}" +
          tail);
  str(0x0B50,
      "void system_run(){relay(1);}void system_fault(){relay(0);}"
      "void input_b_closed(){signal(4);relay(0);signal(1);wait(3000);relay(1);}" +
          tail);
  str(0x1150, "void input_c_closed(){signal(2);}void input_c_opened(){wait(50000);signal(9);}");
  str(0x1750,
      "void unlock_command(){sound(2);}void lock_command(){sound(0);}"
      "void extrem_sit_command(){loop(3);sound(9);wait(20000);}void input_a_closed(){sound(2);}");
  u32s(0x1D50, {15, 15, 12, 12, 3});
  u8(0x1DE5, 1);
  u16(0x1DE6, 3);
  u16(0x1DEA, 1024);
  u16(0x1DEE, 0xFFFF);
  u16(0x1DF0, 0xFFFF);
  u8(0x1EF2, 1);
  u8(0x1EF3, 20);
  u32s(0x200C, {100, 1000, 50, 26, 5000});
  u8(0x2020, 1);
  u8(0x2021, 3);
  str(0x21A4, R"({"photoEvents":[100,101,201,401,400,202,600,105,108,104,700,703,704,705,200,302]})");
  str(0x2604, "udp");
  str(0x2848, "Velmora");
  u32s(0x2A48, {42, 50, 500, 50, 10, 10, 10, 10, 10, 3, 500, 0});
  u32s(0x2AE0, {1});
  str(0x2AE4, "5190");
  u32s(0x2AFC, {4, 15, 14, 3, 0, 2});
  str(0x2B15, echo);
  EXPECT_EQ(echo.size(), 285u);
  return r;
}

TEST(FirstRecord, MatchesTheDefaultsByteForByte) {
  std::vector<uint8_t> rec(kInitialSize, 0xEE);  // the engine does not clear the buffer
  Upgrade_001(rec.data(), nullptr);
  const std::vector<uint8_t> want = ExpectedFirstRecord();
  ASSERT_EQ(rec.size(), 16372u);
  for (size_t i = 0; i < rec.size(); ++i)
    ASSERT_EQ(rec[i], want[i]) << "at 0x" << std::hex << i;
}

TEST(FirstRecord, ListedZeroBytesAndTextEnds) {
  std::vector<uint8_t> rec(kInitialSize, 0xEE);
  Upgrade_001(rec.data(), nullptr);
  for (uint32_t off : {0x0114u, 0x0528u, 0x0540u, 0x054Cu, 0x2B14u})
    EXPECT_EQ(rec[off], 0) << std::hex << off;
  for (uint32_t off = 0x25A4; off < 0x2604; ++off)
    ASSERT_EQ(rec[off], 0) << "syslog server " << std::hex << off;
  // Texts end with their NUL inside their fields: scripts A and B take 249 bytes, the echo texts 286.
  EXPECT_EQ(strnlen(reinterpret_cast<char*>(&rec[0x0550]), 1536) + 1, 249u);
  EXPECT_EQ(strnlen(reinterpret_cast<char*>(&rec[0x0B50]), 1536) + 1, 249u);
  EXPECT_EQ(strnlen(reinterpret_cast<char*>(&rec[0x0115]), 1024) + 1, 286u);
  EXPECT_EQ(strnlen(reinterpret_cast<char*>(&rec[0x2B15]), 1024) + 1, 286u);
}

TEST(FirstRecord, IgnoresTheOlderArgument) {
  std::vector<uint8_t> a(kInitialSize), b(kInitialSize);
  std::vector<uint8_t> junk(kInitialSize, 0x5A);
  Upgrade_001(a.data(), nullptr);
  Upgrade_001(b.data(), junk.data());
  EXPECT_EQ(a, b);
  EXPECT_EQ(junk, std::vector<uint8_t>(kInitialSize, 0x5A));
}

}  // namespace
}  // namespace settings::steps
