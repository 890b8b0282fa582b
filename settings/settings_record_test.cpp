#include "settings/settings_record.h"

#include <gtest/gtest.h>

namespace settings::record {
namespace {

TEST(SettingsRecordLayout, RegionsTileTheRecordExactly) {
  uint32_t next = 0;
  for (const Region& r : kRegions) {
    EXPECT_EQ(r.offset, next) << r.name;
    EXPECT_GT(r.size, 0u) << r.name;
    next = r.offset + r.size;
  }
  EXPECT_EQ(next, 19200u);
  EXPECT_EQ(std::size(kRegions), 29u);
}

}  // namespace
}  // namespace settings::record
