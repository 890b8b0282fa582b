/*
 * Turns the bytes of a partition into a boot candidate and picks between two of them. Both examine
 * functions feed their bytes to an ImageCheck, finish it and leave the result to CandidateOf, so a
 * span and a file are judged alike. ChooseBoot works on the two candidates alone and reads no
 * partition.
 */
#include "updater/image/boot_contract.h"

#include <cstdio>
#include <memory>

#include "updater/image/geometry.h"
#include "updater/image/image_check.h"

namespace image {

BootCandidate ExaminePartition(std::span<const uint8_t> partition, const ImageTrust& trust) {
  ImageCheck check(trust);
  check.Update(partition.data(), partition.size());
  return CandidateOf(check, check.Finish());
}

BootCandidate ExaminePartitionFile(const char* path, const ImageTrust& trust) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr)
    return {};
  ImageCheck check(trust);
  auto buffer = std::make_unique<uint8_t[]>(kBlockSize);
  // A read error ends the loop just as the end of the file does; the verdict then covers only the
  // bytes fed so far.
  for (size_t n; (n = std::fread(buffer.get(), 1, kBlockSize, f)) > 0;)
    check.Update(buffer.get(), n);
  std::fclose(f);
  return CandidateOf(check, check.Finish());
}

BootCandidate CandidateOf(const ImageCheck& check, ImageError verdict) {
  // The header is all zero until its bytes were fed: a partition shorter than it has no magic.
  const bool magic = check.Header().magic() == FirmwareHeader::kMagic;
  return {magic && verdict == ImageError::kNone, check.Header().sequence()};
}

BootChoice ChooseBoot(const BootCandidate& lastBooted, const BootCandidate& other, TieRule ties) {
  if (!lastBooted.bootable && !other.bootable)
    return BootChoice::kNeither;
  if (!other.bootable)
    return BootChoice::kLastBooted;
  if (!lastBooted.bootable)
    return BootChoice::kOther;
  // Sequences 0 and 0x80000000 differ by INT32_MIN in both directions, so neither test holds and
  // the tie rule decides, as for equal ones.
  if (SequenceNewer(other.sequence, lastBooted.sequence))
    return BootChoice::kOther;
  if (SequenceNewer(lastBooted.sequence, other.sequence))
    return BootChoice::kLastBooted;
  return ties == TieRule::kOther ? BootChoice::kOther : BootChoice::kLastBooted;
}

}  // namespace image
