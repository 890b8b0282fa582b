#include "updater/image/image_check.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "updater/image/geometry.h"
#include "util/crc64.h"

namespace image {
namespace {

constexpr uint8_t kErased[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
static_assert(kCrcMasked.end - kCrcMasked.begin == sizeof kErased);

// Copies the part of [begin, begin + size) that falls into [at, at + out.size()) into `out`.
template <size_t N>
void Keep(std::array<uint8_t, N>& out, uint64_t at, const uint8_t* data, uint64_t begin, size_t size) {
  const uint64_t end = begin + size;
  if (begin >= at + N || end <= at)
    return;
  const uint64_t from = std::max(begin, at), to = std::min(end, at + N);
  std::memcpy(out.data() + (from - at), data + (from - begin), static_cast<size_t>(to - from));
}

}  // namespace

ImageCheck::ImageCheck(const ImageTrust& trust) : trust_(trust), digesting_(trust.Installed()) {}

ImageCheck ImageCheck::WithDigest(const ImageTrust& trust) {
  ImageCheck check(trust);
  check.digesting_ = true;
  return check;
}

ImageCheck ImageCheck::CrcOnly(const ImageTrust& trust) {
  ImageCheck check(trust);
  check.digesting_ = false;
  return check;
}

void ImageCheck::Update(const uint8_t* data, size_t size) {
  const uint64_t begin = position_, end = begin + size;
  Keep(headerBytes_, 0, data, begin, size);
  Keep(trailer_, kTrailerOffset, data, begin, size);
  if (begin < FirmwareHeader::kSize && end >= FirmwareHeader::kSize)
    header_ = FirmwareHeader(headerBytes_);
  if (digesting_)
    digest_.Update(data, size);
  // The CRC-64 in pieces: the masked range as 0xFF.
  uint64_t at = begin;
  if (at < kCrcMasked.end && end > kCrcMasked.begin) {
    if (at < kCrcMasked.begin) {
      crc_ = util::Crc64Update(data, static_cast<size_t>(kCrcMasked.begin - at), crc_);
      at = kCrcMasked.begin;
    }
    const uint64_t maskedEnd = std::min(end, kCrcMasked.end);
    crc_ = util::Crc64Update(kErased, static_cast<size_t>(maskedEnd - at), crc_);
    at = maskedEnd;
  }
  if (at < end)
    crc_ = util::Crc64Update(data + (at - begin), static_cast<size_t>(end - at), crc_);
  position_ = end;
}

uint64_t ImageCheck::Crc64() const {
  return util::Crc64Final(crc_);
}

std::optional<SignatureTrailer> ImageCheck::Trailer() const {
  if (position_ < kPartitionSize)
    return std::nullopt;
  return SignatureTrailer::Decode(trailer_);
}

const ImageDigest::Digests& ImageCheck::Digests() {
  if (!digests_)
    digests_ = digest_.Final();
  return *digests_;
}

ImageError ImageCheck::Finish() {
  if (position_ < kMinSize || Crc64() != header_.imageCrc64())
    return ImageError::kBadCrc;
  if (!trust_.Installed())
    return ImageError::kNone;
  return trust_.Check({header_.imageCrc64(), Digests(), Trailer()});
}

std::optional<ImageError> ImageCheck::FinishWith(ImageCheck& received) {
  if (position_ < kMinSize || Crc64() != header_.imageCrc64())
    return ImageError::kBadCrc;
  if (!trust_.Installed())
    return ImageError::kNone;
  // Every byte the digests count is either inside the CRC-64 or in the header's range that only the digests
  // count: the CRC-64s and that range agreeing, the received digests are the partition's.
  constexpr auto kDigestOnly = static_cast<std::ptrdiff_t>(kDigestMasked.end);
  constexpr auto kDigestOnlyEnd = static_cast<std::ptrdiff_t>(kCrcMasked.end);
  static_assert(kDigestOnlyEnd <= FirmwareHeader::kSize);
  if (!received.digesting_ || received.position_ != position_ || received.Crc64() != Crc64() ||
      !std::equal(headerBytes_.begin() + kDigestOnly, headerBytes_.begin() + kDigestOnlyEnd,
                  received.headerBytes_.begin() + kDigestOnly))
    return std::nullopt;
  return trust_.Check({header_.imageCrc64(), received.Digests(), Trailer()});
}

}  // namespace image
