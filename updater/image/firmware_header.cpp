/*
 * Loads the header at the start of a firmware partition, decodes its fields and makes version
 * texts from them. For the running firmware the partition's path comes from the kernel command
 * line. A FirmwareHeader holds its own copy of the bytes and decodes little-endian values when
 * asked. The version texts live in two static buffers: the running one is made once and kept, the
 * other is rewritten by each call.
 */
#include "updater/image/firmware_header.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <memory>

#include "log/log.h"
#include "updater/image/boot_params.h"
#include "updater/image/geometry.h"
#include "util/byte_codec.h"

namespace image {

namespace {

constexpr size_t kRunningBlock = kBlockSize;  // the running partition must hold at least one whole block
constexpr size_t kVersionText = 64;
constexpr size_t kVersionTextLimit = 63;  // snprintf size, as for every version text

char g_running_version[kVersionText];
char g_header_version[kVersionText];

// Pads the minor number to two digits: 1, 2 and 3 give "1.02.3". Three numbers of ten digits and
// two dots make 32 characters, well within the limit.
void FormatVersion(char* buf, const FirmwareHeader& h) {
  std::snprintf(buf, kVersionTextLimit, "%u.%02u.%u", h.versionMajor(), h.versionMinor(), h.versionPatch());
}

}  // namespace

FirmwareHeader::FirmwareHeader(std::span<const uint8_t, kSize> bytes) {
  std::memcpy(bytes_.data(), bytes.data(), kSize);
}

uint32_t FirmwareHeader::U32(size_t offset) const {
  return util::ReadU32Le(bytes_, offset);
}

uint64_t FirmwareHeader::imageCrc64() const {
  return util::ReadU64Le(bytes_, kImageCrc64Offset);
}

uint32_t FirmwareHeader::dataVersion(size_t index) const {
  assert(index < kDataVersionCount);
  return U32(kDataVersionsOffset + 4 * index);
}

// Changes only the copy in this object: neither the partition nor the stored CRC field follows.
void FirmwareHeader::setSequence(uint32_t sequence) {
  util::WriteU32Le(bytes_, kSequenceOffset, sequence);
}

bool ReadRunningHeader(const char* cmdlinePath, FirmwareHeader& out) {
  char path[kPartitionPathCapacity];
  if (!ReadBootParameter(cmdlinePath, kHeaderWord, path, sizeof path)) {
    LOG_E("FirmwareHeader. Can't find current header in cmdline!");
    return false;
  }
  return ReadHeaderOf(path, out);
}

bool ReadHeaderOf(const char* partitionPath, FirmwareHeader& out) {
  FILE* file = std::fopen(partitionPath, "rb");
  if (!file)
    return false;
  auto block = std::make_unique<uint8_t[]>(kRunningBlock);
  const size_t got = std::fread(block.get(), 1, kRunningBlock, file);
  std::fclose(file);
  // A short read fails before `out` is assigned, so the caller's header stays as it was.
  if (got < kRunningBlock)
    return false;
  out = FirmwareHeader(std::span<const uint8_t, FirmwareHeader::kSize>(block.get(), FirmwareHeader::kSize));
  return true;
}

const char* CurrentSoftwareVersion(const char* cmdlinePath) {
  // A formatted version starts with a digit, so an empty text means none was made yet. Later calls
  // get the first result whatever path they pass, including 0.00.0 after a failed read.
  if (g_running_version[0] != '\0')
    return g_running_version;
  FirmwareHeader running;  // zero bytes if it cannot be read: 0.00.0
  if (!ReadRunningHeader(cmdlinePath, running))
    running = FirmwareHeader();
  FormatVersion(g_running_version, running);
  return g_running_version;
}

void ForgetCurrentSoftwareVersionForTesting() {
  g_running_version[0] = '\0';
}

// The next call overwrites the text, so a caller comparing two headers must copy the first result.
const char* SoftwareVersionText(const FirmwareHeader& header) {
  FormatVersion(g_header_version, header);
  return g_header_version;
}

}  // namespace image
