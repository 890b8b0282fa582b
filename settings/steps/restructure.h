#pragma once
// Hand-written converters of the settings record: the layout steps whose way up reshapes values rather than
// moving bytes (and both ways of 0x10241007). The step files step_063, step_065, step_069 and step_074 hold
// the checked descriptions of the same steps (their regular downgrades among them) and put these functions
// into the version table.
//
// Each is a converter of the migration table, called as (newer-layout record, older-layout record); an
// upgrade fills `newer` from `older`, a downgrade fills `older` from `newer`. Each zero-fills its whole
// output first, never changes its input, reads and writes only within the two layouts' sizes and returns 1.
// Reentrant.

#include <cstdint>

namespace settings::steps {

// Record sizes of the layouts these steps join.
inline constexpr uint32_t kSize10240503 = 0x40D8;
inline constexpr uint32_t kSize10240514 = 0x3CDC;
inline constexpr uint32_t kSize10240606 = 0x3CE4;
inline constexpr uint32_t kSize10240717 = 0x4524;
inline constexpr uint32_t kSize10241004 = 0x4548;
inline constexpr uint32_t kSize10241007 = 0x45EC;
inline constexpr uint32_t kSize10250318 = 0x4B00;
inline constexpr uint32_t kSize10250506 = 0x4B00;

// 0x10240503 -> 0x10240514: the two audio profiles become one plus seven derived levels; code/rate pair.
int Upgrade10240514(uint8_t* newer, uint8_t* older);

// 0x10240606 -> 0x10240717: the number range becomes the number tables.
int Upgrade10240717(uint8_t* newer, uint8_t* older);

// 0x10241004 <-> 0x10241007: the model text is re-encoded, two values scaled by 1/20, ports and options
// added.
int Upgrade10241007(uint8_t* newer, uint8_t* older);
int Downgrade10241007(uint8_t* newer, uint8_t* older);

// 0x10250318 -> 0x10250506: the four kind values are forced into their allowed lists, three option bytes.
int Upgrade10250506(uint8_t* newer, uint8_t* older);

}  // namespace settings::steps
