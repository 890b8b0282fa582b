#include "updater/image_digest.h"

#include <algorithm>
#include <cstring>

#include "updater/firmware_header.h"

namespace updater {
namespace {

struct Range {
  uint64_t begin, end;
};
// The spans taken as 0xFF, in order.
constexpr Range kMasked[] = {
    {FirmwareHeader::kCrcBlankBegin, FirmwareHeader::kCrcBlankEnd},
    {SignatureTrailer::kOffset + SignatureTrailer::kSignatureOffset,
     SignatureTrailer::kOffset + SignatureTrailer::kSignatureOffset + SignatureTrailer::kSignatureSize},
};
constexpr uint8_t kErased[64] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
static_assert(FirmwareHeader::kCrcBlankEnd - FirmwareHeader::kCrcBlankBegin <= sizeof kErased);
static_assert(SignatureTrailer::kSignatureSize <= sizeof kErased);

}  // namespace

void ImageDigest::Update(const uint8_t* data, size_t size) {
  const uint64_t begin = position_, end = position_ + size;
  // The trailer's bytes as they are, for Trailer().
  constexpr uint64_t kTrailerBegin = SignatureTrailer::kOffset;
  constexpr uint64_t kTrailerEnd = kTrailerBegin + SignatureTrailer::kSize;
  if (begin < kTrailerEnd && end > kTrailerBegin) {
    const uint64_t from = std::max(begin, kTrailerBegin), to = std::min(end, kTrailerEnd);
    std::memcpy(trailer_.data() + (from - kTrailerBegin), data + (from - begin),
                static_cast<size_t>(to - from));
  }
  // The bytes in pieces: unmasked runs as they are, masked runs as 0xFF.
  uint64_t at = begin;
  for (const Range& m : kMasked) {
    if (m.end <= at || m.begin >= end)
      continue;
    if (m.begin > at)
      sha_.Update(data + (at - begin), static_cast<size_t>(m.begin - at));
    const uint64_t maskedEnd = std::min(m.end, end);
    sha_.Update(kErased, static_cast<size_t>(maskedEnd - std::max(m.begin, at)));
    at = maskedEnd;
  }
  if (at < end)
    sha_.Update(data + (at - begin), static_cast<size_t>(end - at));
  position_ = end;
}

ImageDigest::Digest ImageDigest::Final() {
  Digest d;
  sha_.Final(d);
  return d;
}

std::optional<SignatureTrailer> ImageDigest::Trailer() const {
  if (position_ < SignatureTrailer::kOffset + SignatureTrailer::kSize)
    return std::nullopt;
  return SignatureTrailer::Decode(trailer_);
}

ImageDigest::Digest ImageDigest::Of(std::span<const uint8_t> image) {
  ImageDigest d;
  d.Update(image.data(), image.size());
  return d.Final();
}

}  // namespace updater
