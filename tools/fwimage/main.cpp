// fwimage: writes and inspects full-partition firmware images.
//
//   fwimage make OUT [--version MAJOR.MINOR.PATCH] [--sequence N] [--data-version NAME=VALUE ...]
//                    [--payload FILE] [--seed N] [--sign KEY [--security-version N] | --forge-crc HEX]
//   fwimage info FILE [--pub PUBLIC_KEY]
//   fwimage keygen OUT                   a new Ed25519 key pair: OUT (private, mode 0600) and OUT.pub
//   fwimage sign IMAGE --key KEY [--security-version N]
//   fwimage crc IMAGE                    stores IMAGE's CRC-64 in its header (after editing it by hand)
//
// make --sign signs the new image as `sign` does; --forge-crc makes an unsigned image whose CRC-64 is HEX
// (its last 8 bytes are set for it), as the identity of a known release. sign writes the signature trailer
// into the last 128 bytes of IMAGE (which must be 0xFF, or an earlier trailer) and then stores the CRC-64.
// info also prints the image digest and the trailer, and with --pub whether the signature verifies.
//
// Exit status: 0 done (info: the stored CRC-64 matches and, with --pub, the signature verifies), 1 info: the
// CRC-64 does not match or the signature does not verify, 2 bad arguments or files.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/fwimage/fw_image.h"
#include "tools/fwimage/image_signing.h"

namespace {

constexpr int kExitMismatch = 1;
constexpr int kExitUsage = 2;

int Usage() {
  std::fprintf(
      stderr,
      "usage: fwimage make OUT [--version MAJOR.MINOR.PATCH] [--sequence N] [--data-version NAME=VALUE ...]\n"
      "                        [--payload FILE] [--seed N] [--sign KEY [--security-version N] | --forge-crc "
      "HEX]\n"
      "       fwimage info FILE [--pub PUBLIC_KEY]\n"
      "       fwimage keygen OUT\n"
      "       fwimage sign IMAGE --key KEY [--security-version N]\n"
      "       fwimage crc IMAGE\n"
      "data-version names:");
  for (const char* n : fwimage::kDataVersionNames)
    std::fprintf(stderr, " %s", n);
  std::fprintf(stderr, "\n");
  return kExitUsage;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "fwimage: %s\n", message.c_str());
  return kExitUsage;
}

// Decimal, or hexadecimal with 0x; the whole text must be the number.
template <typename T>
bool ParseNumber(std::string_view text, T& out) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty())
    return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc() && end == text.data() + text.size();
}

bool ParseVersion(std::string_view text, fwimage::ImageSpec& request) {
  size_t a = text.find('.');
  if (a == std::string_view::npos)
    return false;
  size_t b = text.find('.', a + 1);
  if (b == std::string_view::npos)
    return false;
  auto digits = [](std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == s.npos; };
  std::string_view ma = text.substr(0, a), mi = text.substr(a + 1, b - a - 1), pa = text.substr(b + 1);
  return digits(ma) && digits(mi) && digits(pa) && ParseNumber(ma, request.versionMajor) &&
         ParseNumber(mi, request.versionMinor) && ParseNumber(pa, request.versionPatch);
}

bool ReadFile(const char* path, std::vector<uint8_t>& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::string("cannot open ") + path + ": " + std::strerror(errno);
    return false;
  }
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = std::string("cannot read ") + path;
    return false;
  }
  return true;
}

// The signing steps of `make`: --sign KEY or --forge-crc HEX (not both). 0 when done.
int SignOrForge(std::vector<uint8_t>& image, const char* signKey, uint32_t securityVersion,
                const std::optional<uint64_t>& forgeCrc) {
  if (signKey && forgeCrc)
    return Fail("--sign and --forge-crc exclude each other: a forged CRC-64 does not survive signing");
  std::string error;
  if (forgeCrc && !fwimage::ForgeCrc(image, *forgeCrc))
    return Fail("cannot forge the CRC-64");
  if (signKey) {
    fwimage::Seed seed;
    if (!fwimage::ReadSeedFile(signKey, seed, error) ||
        !fwimage::SignImage(image, seed, securityVersion, error))
      return Fail(error);
  }
  return 0;
}

int Make(int argc, char** argv) {
  if (argc < 1 || argv[0][0] == '-')
    return Usage();
  const char* out = argv[0];
  fwimage::ImageSpec request;
  const char* payloadPath = nullptr;
  const char* signKey = nullptr;
  uint32_t securityVersion = 0;
  std::optional<uint64_t> forgeCrc;
  for (int i = 1; i < argc; ++i) {
    std::string_view opt = argv[i];
    if (i + 1 >= argc)
      return Fail("option " + std::string(opt) + " needs a value");
    std::string_view value = argv[++i];
    if (opt == "--version") {
      if (!ParseVersion(value, request))
        return Fail("--version wants MAJOR.MINOR.PATCH, not '" + std::string(value) + "'");
    } else if (opt == "--sequence") {
      if (!ParseNumber(value, request.sequence))
        return Fail("--sequence wants a 32-bit number, not '" + std::string(value) + "'");
    } else if (opt == "--seed") {
      if (!ParseNumber(value, request.seed))
        return Fail("--seed wants a number, not '" + std::string(value) + "'");
    } else if (opt == "--sign") {
      signKey = argv[i];
    } else if (opt == "--security-version") {
      if (!ParseNumber(value, securityVersion))
        return Fail("--security-version wants a 32-bit number, not '" + std::string(value) + "'");
    } else if (opt == "--forge-crc") {
      uint64_t crc = 0;
      if (!ParseNumber(value, crc))
        return Fail("--forge-crc wants a 64-bit number, not '" + std::string(value) + "'");
      forgeCrc = crc;
    } else if (opt == "--payload") {
      payloadPath = argv[i];
    } else if (opt == "--data-version") {
      size_t eq = value.find('=');
      if (eq == std::string_view::npos)
        return Fail("--data-version wants NAME=VALUE, not '" + std::string(value) + "'");
      auto index = fwimage::DataVersionIndex(value.substr(0, eq));
      if (!index)
        return Fail("unknown data-version name '" + std::string(value.substr(0, eq)) + "'");
      if (!ParseNumber(value.substr(eq + 1), request.dataVersions[*index])) {
        return Fail("--data-version " + std::string(value.substr(0, eq)) + " wants a 32-bit number, not '" +
                    std::string(value.substr(eq + 1)) + "'");
      }
    } else {
      return Fail("unknown option '" + std::string(opt) + "'");
    }
  }
  std::string error;
  if (payloadPath) {
    std::vector<uint8_t> payload;
    if (!ReadFile(payloadPath, payload, error))
      return Fail(error);
    request.payload = std::move(payload);
  }
  std::vector<uint8_t> image;
  if (!fwimage::MakeImage(request, image, error))
    return Fail(error);
  if (const int rc = SignOrForge(image, signKey, securityVersion, forgeCrc); rc != 0)
    return rc;
  std::FILE* f = std::fopen(out, "wb");
  if (!f)
    return Fail(std::string("cannot create ") + out + ": " + std::strerror(errno));
  bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
  ok = (std::fclose(f) == 0) && ok;
  if (!ok)
    return Fail(std::string("cannot write ") + out);
  bool matches = false;
  std::fputs(fwimage::DescribeImage(image, matches).c_str(), stdout);
  return 0;
}

int Keygen(int argc, char** argv) {
  if (argc != 1 || argv[0][0] == '-')
    return Usage();
  fwimage::PublicKey pub;
  std::string error;
  if (!fwimage::WriteNewKeyPair(argv[0], pub, error))
    return Fail(error);
  std::printf("private key: %s\npublic key:  %s.pub\nkey id:      %s\n", argv[0], argv[0],
              fwimage::Hex(updater::ImageTrust::KeyIdOf(pub)).c_str());
  return 0;
}

int Sign(int argc, char** argv) {
  if (argc < 1 || argv[0][0] == '-')
    return Usage();
  const char* path = argv[0];
  const char* key = nullptr;
  uint32_t securityVersion = 0;
  for (int i = 1; i < argc; i += 2) {
    const std::string_view opt = argv[i];
    if (i + 1 >= argc)
      return Fail("option " + std::string(opt) + " needs a value");
    if (opt == "--key") {
      key = argv[i + 1];
    } else if (opt == "--security-version") {
      if (!ParseNumber(std::string_view(argv[i + 1]), securityVersion))
        return Fail("--security-version wants a 32-bit number, not '" + std::string(argv[i + 1]) + "'");
    } else {
      return Fail("unknown option '" + std::string(opt) + "'");
    }
  }
  if (!key)
    return Fail("sign needs --key KEY");
  std::vector<uint8_t> image;
  std::string error;
  fwimage::Seed seed;
  if (!ReadFile(path, image, error) || !fwimage::ReadSeedFile(key, seed, error) ||
      !fwimage::SignImage(image, seed, securityVersion, error))
    return Fail(error);
  std::FILE* f = std::fopen(path, "wb");
  bool ok = f && std::fwrite(image.data(), 1, image.size(), f) == image.size();
  ok = f && std::fclose(f) == 0 && ok;
  if (!ok)
    return Fail(std::string("cannot write ") + path);
  bool verifies = false;
  std::fputs(fwimage::DescribeSignature(image, std::nullopt, verifies).c_str(), stdout);
  return 0;
}

int Crc(int argc, char** argv) {
  if (argc != 1 || argv[0][0] == '-')
    return Usage();
  std::vector<uint8_t> image;
  std::string error;
  if (!ReadFile(argv[0], image, error))
    return Fail(error);
  if (image.size() < fwimage::kHeaderSize)
    return Fail(std::string(argv[0]) + " is shorter than a header");
  const uint64_t crc = fwimage::ImageCrc64(image);
  uint8_t stored[8];
  for (int i = 0; i < 8; ++i)
    stored[i] = static_cast<uint8_t>(crc >> (8 * i));
  std::FILE* f = std::fopen(argv[0], "r+b");
  bool ok = f &&
            std::fseek(f, static_cast<long>(updater::FirmwareHeader::kImageCrc64Offset), SEEK_SET) == 0 &&
            std::fwrite(stored, 1, sizeof stored, f) == sizeof stored;
  ok = f && std::fclose(f) == 0 && ok;
  if (!ok)
    return Fail(std::string("cannot write ") + argv[0]);
  std::printf("imageCrc64:     0x%016llX\n", static_cast<unsigned long long>(crc));
  return 0;
}

int Info(int argc, char** argv) {
  std::optional<fwimage::PublicKey> pub;
  if (argc == 3 && std::string_view(argv[1]) == "--pub") {
    fwimage::PublicKey key;
    std::string error;
    if (!fwimage::ReadPublicKeyFile(argv[2], key, error))
      return Fail(error);
    pub = key;
    argc = 1;
  }
  if (argc != 1)
    return Usage();
  std::vector<uint8_t> image;
  std::string error;
  if (!ReadFile(argv[0], image, error))
    return Fail(error);
  if (image.size() < fwimage::kHeaderSize) {
    return Fail(std::string(argv[0]) + " holds " + std::to_string(image.size()) + " bytes, less than a " +
                std::to_string(fwimage::kHeaderSize) + "-byte header");
  }
  bool matches = false;
  std::fputs(fwimage::DescribeImage(image, matches).c_str(), stdout);
  bool verifies = false;
  std::fputs(fwimage::DescribeSignature(image, pub, verifies).c_str(), stdout);
  return matches && (!pub || verifies) ? 0 : kExitMismatch;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2)
    return Usage();
  std::string_view cmd = argv[1];
  if (cmd == "make")
    return Make(argc - 2, argv + 2);
  if (cmd == "info")
    return Info(argc - 2, argv + 2);
  if (cmd == "keygen")
    return Keygen(argc - 2, argv + 2);
  if (cmd == "sign")
    return Sign(argc - 2, argv + 2);
  if (cmd == "crc")
    return Crc(argc - 2, argv + 2);
  return Usage();
}
