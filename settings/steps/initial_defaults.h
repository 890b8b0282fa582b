#pragma once
// Row 1 of the version table (0x4167, the oldest layout, 0x3FF4 bytes): the upgrade builds a complete first
// record from the built-in defaults and ignores its older-record argument (null or anything); the downgrade
// does nothing. Reentrant.

#include <cstdint>

namespace settings::steps {

inline constexpr uint32_t kInitialVersion = 0x4167;
inline constexpr uint32_t kInitialSize = 0x3FF4;  // 16372 bytes

int Upgrade_001(uint8_t* newer, uint8_t* older);
int Downgrade_001(uint8_t* newer, uint8_t* older);

}  // namespace settings::steps
