// The record built from defaults and walked through the whole chain, field by field against the current
// layout: each field's value when it was added, with the conversions that later steps apply to it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings/settings_record.h"
#include "settings/steps/step_walk.h"
#include "util/byte_codec.h"
#include "util/text_copy.h"

namespace settings::testing_steps {
namespace {

// The expected image: every byte 0 unless a field below says otherwise.
class Image {
 public:
  Image() : r_(record::kSize, 0) {}
  void U8(uint32_t off, std::initializer_list<uint8_t> vs) {
    for (uint8_t v : vs)
      r_[off++] = v;
  }
  void U16(uint32_t off, std::initializer_list<uint16_t> vs) {
    for (uint16_t v : vs)
      util::WriteU16Le(r_, (off += 2) - 2, v);
  }
  void U32(uint32_t off, std::initializer_list<uint32_t> vs) {
    for (uint32_t v : vs)
      util::WriteU32Le(r_, (off += 4) - 4, v);
  }
  void I32(uint32_t off, std::initializer_list<int32_t> vs) {
    for (int32_t v : vs)
      util::WriteI32Le(r_, (off += 4) - 4, v);
  }
  void Text(uint32_t off, const std::string& s) { std::memcpy(r_.data() + off, s.data(), s.size()); }
  void Bytes(uint32_t off, const std::vector<uint8_t>& b) {
    std::memcpy(r_.data() + off, b.data(), b.size());
  }
  const Record& bytes() const { return r_; }

 private:
  Record r_;
};

const std::string kEcho =
    R"({"s8CngMode":1,"s8NearAllPassEnergy":1,"s8NearCleanSupEnergy":1,"s16DTHnlSortQTh":16384,)"
    R"("s16EchoBandLow":10,"s16EchoBandHigh":41,"s16EchoBandLow2":47,"s16EchoBandHigh2":63,)"
    R"("s16ERLBand":[4,6,36,49,50,51],"s16ERL":[7,10,16,10,18,18,18],"s16VioceProtectFreqL":3,)"
    R"("s16VioceProtectFreqL1":6})";

void StructureA(Image& m, uint32_t s) {
  m.U32(s, {41, 85, 60, 0, 10});  // 500 x 5 / 60; the flag 1 inverted
  m.U8(s + 20, {0});
  m.U32(s + 21, {450});
  m.U8(s + 28, {0, 50, 50, 50, 50});
  m.U32(s + 33, {0});
  m.U8(s + 37, {70});
  m.U32(s + 38, {1, 0});
  m.U8(s + 46, {30});
}

Record Expected() {
  Image m;
  // first block
  m.U16(0x0402, {5, 60, 5});
  // audio profile: the second older profile is kept (neither D is -1), A = 15, level = the larger of the two
  // rescaled levels (5 -> 8 -> 10 and 3 -> 7 -> 8)
  m.I32(0x040C, {15, 10, 0, 2});
  m.Text(0x041D, kEcho);
  m.U32(0x081D, {16000});
  m.U8(0x0821, {1});
  // value block
  m.U32(0x0824, {4});
  StructureA(m, 0x0828);
  StructureA(m, 0x085C);
  const uint32_t kinds[3] = {7, 6, 3}, v8[3] = {10, 6, 2};
  for (int i = 0; i < 3; ++i) {
    const uint32_t e = 0x0890 + 20 * i;
    m.U32(e, {kinds[i], 4, v8[i]});
    m.U8(e + 12, {static_cast<uint8_t>(i == 2), static_cast<uint8_t>(i == 2)});
  }
  m.U32(0x08CC, {2});  // 3 is not an allowed fourth kind when the u8 at 0x08D0 is 0: the fallback 2
  // script slots
  m.Text(0x08D4,
         "void system_run(){relay(1);}void system_fault(){relay(0);}void input_a_closed(){signal(4);relay(0);"
         "signal(1);wait(3000);relay(1);}void unlock_command(){relay(0);wait(3000);relay(1);}void "
         "lock_command(){relay(1);}void extrem_sit_command(){relay(0);}");
  m.Text(0x0ED4,
         "void system_run(){relay(1);}void system_fault(){relay(0);}void input_b_closed(){signal(4);relay(0);"
         "signal(1);wait(3000);relay(1);}void unlock_command(){relay(0);wait(3000);relay(1);}void "
         "lock_command(){relay(1);}void extrem_sit_command(){relay(0);}");
  m.Text(0x14D4, "void input_c_closed(){signal(2);}void input_c_opened(){wait(50000);signal(9);}");
  m.Text(0x1AD4,
         "void unlock_command(){sound(2);}void lock_command(){sound(0);}void extrem_sit_command(){loop(3);"
         "sound(9);wait(20000);}void input_a_closed(){sound(2);}");
  m.Text(0x20D4,
         "void input_a_closed(){print(\"\xD0\x94\xD0\xB2\xD0\xB5\xD1\x80\xD1\x8C\n"
         "\xD0\xBE\xD1\x82\xD0\xBA\xD1\x80\xD1\x8B\xD1\x82\xD0\xB0\");wait(3000);print(\"\");}");
  // value arrays and flags
  m.U32(0x26D4, {15, 15});
  m.U8(0x26DC, {0, 6, 3, 3});
  m.U32(0x26E0, {120, 120});  // 12 x 10
  m.U8(0x276A, {1});
  m.U32(0x276B, {1024, 0xFFFFFFFF});
  m.U32(0x27B3, {1});
  m.U32(0x28B7, {20});
  m.U8(0x28BB, {1, 1, 1, 1, 0, 1, 0, 1, 0});
  // small values
  m.U8(0x2A4C, {26, 0, 0, 1, 0});
  m.U32(0x2A54, {5000});
  m.U8(0x2A58, {1, 3, 0, 0, 0, 0});
  // text group 1: photo events; syslog section
  m.Text(0x2CA0, R"({"photoEvents":[100,101,201,401,400,202,600,105,108,104,700,703,704,705,200,302]})");
  m.Text(0x31A0, "udp");
  m.U8(0x31A4, {6});
  // text group 3 and the thirteen u32
  m.U32(0x3678, {1});
  m.U32(0x3B7C, {42, 50, 500, 50, 10, 10, 10, 10, 0, 3, 500, 0, 1});
  // code block: the 100 bytes copied by the step to 0x10230327 from what followed them then: 2 padding
  // bytes, the code u32 and text, 3 padding bytes, u32 0, 4, 15 and the start of the older second profile
  // (A 14, level 8, C 0, D 2, its flag and 45 bytes of its echo text)
  {
    Image c;
    c.U32(2, {1});
    c.Text(6, "5190");
    c.U32(26, {0, 4, 15});
    c.I32(38, {14, 8, 0, 2});
    c.Text(55, kEcho.substr(0, 45));
    m.Bytes(0x3C16, std::vector<uint8_t>(c.bytes().begin(), c.bytes().begin() + 100));
  }
  m.U32(0x3C7C, {1});
  m.Text(0x3C80, "5190");
  m.U32(0x3C94, {1000, 5});
  // audio values: A1, L2, A2, L1, L2, A1, 15 with A1 13, A2 14, L1 = table[10 - 8] = 10, L2 = 15
  m.U32(0x3C9C, {0, 4, 15});
  m.I32(0x3CA8, {13, 15, 14, 10, 15, 13, 15});
  m.U8(0x3CC5, {63});
  m.U32(0x3CCC, {10});
  // model block
  m.Text(0x3CD6, "KT-5810");
  m.U8(0x3D64, {1});
  // small values, nine u16 and three u8
  m.U32(0x3D6C, {1, 15});
  m.U8(0x3D74, {1});
  m.U16(0x3D75, {1022, 2214, 2725, 1874});
  m.U8(0x3D7D, {200, 0});
  m.U16(0x3D7F, {220, 220, 60, 120, 8, 300, 330, 250, 250});
  m.U8(0x3D91, {0, 6, 0});
  // number tables from the range 1..100 and the table mode 0 (all eight blocks)
  for (uint16_t k = 0; k < 8; ++k)
    for (uint16_t i = 0; i < 10; ++i)
      for (uint16_t j = 0; j < 10; ++j) {
        const uint16_t v = (i == 0 && j == 0) ? 100 * k + 100 : 100 * k + 10 * j + i;
        m.U16(0x3D94 + 200 * k + 2 * (10 * i + j), {v});
      }
  for (uint16_t i = 0; i < 15; ++i)
    for (uint16_t j = 0; j < 17; ++j)
      m.U16(0x43D4 + 2 * (17 * i + j), {static_cast<uint16_t>(1 + 15 * j + i)});
  // flags and the date-range schedule
  m.U8(0x45D4, {0, 3, 3, 0, 0, 1});
  m.U8(0x45DD, {1});
  m.U8(0x45E1, {1});
  m.U32(0x45E4, {1712880000, 1744416000});
  m.U8(0x45F6, {1, 1, 1, 1, 1, 1, 1});
  // ports, derived values, end blocks
  m.U16(0x4784, {554, 80, 443, 161});
  m.U8(0x478C, {5, 5, 5, 5, 1, 1, 1});
  m.U8(0x4A9D, {1});
  m.I32(0x4AA2, {-76});
  m.I32(0x4AAE, {-76});
  m.U8(0x4AB8, {1, 1, 1, 1, 1});
  return m.bytes();
}

std::string RegionOf(uint32_t off) {
  for (const record::Region& r : record::kRegions)
    if (off >= r.offset && off < r.offset + r.size)
      return r.name;
  return "?";
}

TEST(FactoryRecord, CurrentLayoutFieldByField) {
  const Record got = Factory(static_cast<int>(SettingsMigrationTable().count - 1));
  ASSERT_EQ(got.size(), record::kSize);
  Record want = Expected();
  // The STUN server: "stun:", a host name, ":19302"; the host is the build's choice.
  const std::string stun = util::ReadField(std::span<const uint8_t>(got).subspan(record::kStunServer, 256));
  ASSERT_GT(stun.size(), std::string("stun::19302").size()) << stun;
  EXPECT_EQ(stun.rfind("stun:", 0), 0u) << stun;
  EXPECT_EQ(stun.substr(stun.size() - 6), ":19302") << stun;
  std::memcpy(want.data() + record::kStunServer, stun.data(), stun.size());
  int shown = 0;
  for (uint32_t i = 0; i < record::kSize; ++i) {
    if (got[i] == want[i])
      continue;
    ADD_FAILURE() << "0x" << std::hex << i << " (" << RegionOf(i) << "): got " << int{got[i]} << ", want "
                  << int{want[i]};
    if (++shown == 20)
      break;
  }
}

}  // namespace
}  // namespace settings::testing_steps
