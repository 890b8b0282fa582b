#include "updater/image/image_digest.h"

#include <algorithm>

namespace image {
namespace {

constexpr uint8_t kErased[64] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
static_assert(kDigestMasked.end - kDigestMasked.begin <= sizeof kErased);
static_assert(kSignatureField.end - kSignatureField.begin <= sizeof kErased);

}  // namespace

void ImageDigest::Feed(const uint8_t* data, uint64_t begin, uint64_t at, uint64_t to) {
  if (at >= to)
    return;
  const uint8_t* bytes = data + (at - begin);
  const auto size = static_cast<size_t>(to - at);
  if (kDigestMasked.Contains(at)) {
    sha_.Update(kErased, size);  // before the fork: one stream
    return;
  }
  if (kSignatureField.Contains(at)) {
    sha_.Update(kErased, size);
    whole_.Update(bytes, size);
    return;
  }
  sha_.Update(bytes, size);
  if (forked_)
    whole_.Update(bytes, size);
}

void ImageDigest::Update(const uint8_t* data, size_t size) {
  const uint64_t begin = position_, end = position_ + size;
  // Cut at the edges of the masked ranges, so that each piece lies wholly inside or outside one; the whole
  // digest forks off where the signature field begins.
  const uint64_t cuts[] = {kDigestMasked.begin, kDigestMasked.end, kSignatureField.begin, kSignatureField.end,
                           end};
  uint64_t at = begin;
  for (const uint64_t cut : cuts) {
    if (cut <= at)
      continue;
    if (at == kSignatureField.begin && !forked_) {
      whole_ = sha_;
      forked_ = true;
    }
    const uint64_t to = std::min(cut, end);
    Feed(data, begin, at, to);
    at = to;
    if (at == end)
      break;
  }
  position_ = end;
}

ImageDigest::Digests ImageDigest::Final() {
  if (!forked_) {
    whole_ = sha_;  // shorter than the partition: the two are the same
    forked_ = true;
  }
  Digests d;
  sha_.Final(d.signing);
  whole_.Final(d.whole);
  return d;
}

ImageDigest::Digests ImageDigest::Of(std::span<const uint8_t> bytes) {
  ImageDigest d;
  d.Update(bytes.data(), bytes.size());
  return d.Final();
}

}  // namespace image
