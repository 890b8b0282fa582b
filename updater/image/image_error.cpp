#include "updater/image/image_error.h"

namespace image {

const char* ReasonText(ImageError error) {
  switch (error) {
    case ImageError::kNone:
      return "";
    case ImageError::kBadChunkSize:
      return "Bad chunk size!";
    case ImageError::kOutOfRange:
      return "Out of range!";
    case ImageError::kBlockInvalid:
      return "Block is invalid!";
    case ImageError::kReflash:
      return "Couldn't reflash block! Possible reason: firmware file is invalid.";
    case ImageError::kFinalize:
      return "Couldn't finalize update!";
    case ImageError::kBadCrc:
      return "Bad firmware crc!";
    case ImageError::kBadSignature:
      return "Bad firmware signature!";
    case ImageError::kNotAllowed:
      return "Firmware version not allowed!";
  }
  return "";
}

}  // namespace image
