// fwimage: writes and inspects full-partition firmware images; kHelp below is the reference for its
// commands, options and exit statuses.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/command_line.h"
#include "tools/fwimage/fw_image.h"
#include "tools/fwimage/image_signing.h"
#include "updater/image/boot_contract.h"
#include "updater/image/image_trust.h"

namespace {

constexpr int kExitMismatch = 1;

constexpr int kExitUsage = tools::CommandLine::kExitUsage;

constexpr char kHelp[] =
    "Usage: fwimage make [OPTION]... OUT\n"
    "  or:  fwimage info [--pub PUBLIC_KEY] FILE\n"
    "  or:  fwimage keygen OUT\n"
    "  or:  fwimage sign --key KEY [--security-version N] IMAGE\n"
    "  or:  fwimage crc [--forge-crc HEX [--at OFFSET]] IMAGE\n"
    "  or:  fwimage boot-choice [OPTION]... LAST_BOOTED OTHER\n"
    "Write and inspect full-partition firmware images (@SIZE@ bytes: the 116-byte firmware header, the\n"
    "payload, then 0xFF up to the end, with the header's CRC-64 over the whole image).\n"
    "\n"
    "  make OUT     write a new image to OUT and print its header\n"
    "  info FILE    print the header of FILE, whether its CRC-64 matches, its digests and signature trailer\n"
    "               (with --pub: whether the signature verifies against PUBLIC_KEY)\n"
    "  keygen OUT   a new Ed25519 key pair: OUT (private, mode 0600) and OUT.pub\n"
    "  sign IMAGE   write the signature trailer into the last 128 bytes of IMAGE (0xFF, or an earlier\n"
    "               trailer), then store its CRC-64\n"
    "  crc IMAGE    store IMAGE's CRC-64 in its header (after editing it by hand); with --forge-crc, first\n"
    "               set 8 of its bytes so that its CRC-64 is HEX\n"
    "  boot-choice LAST_BOOTED OTHER\n"
    "               the boot loader's step: apply the boot contract (docs/integration.md) to two partitions\n"
    "               (files or devices) and print which boots next: last-booted, other or neither\n"
    "\n"
    "Options of make:\n"
    "      --release-version MAJOR.MINOR.PATCH\n"
    "                                   the release version (default: 2.6.0)\n"
    "      --sequence N                 the update sequence number, 32 bits (default: 0)\n"
    "      --data-version NAME=VALUE    one data-section version, 32 bits; repeatable (default: all 0)\n"
    "      --payload FILE               the payload after the header (default: content generated from the "
    "seed)\n"
    "      --seed N                     the seed of the generated content (default: 0)\n"
    "      --sign KEY                   sign the new image with the private key KEY (default: unsigned)\n"
    "      --security-version N         make, sign: the trailer's security version, 32 bits (default: 0)\n"
    "      --forge-crc HEX              an unsigned image whose CRC-64 is HEX (its last 8 bytes are set for\n"
    "                                   it), as the identity of a known release (default: off)\n"
    "Numbers are decimal, or hexadecimal with 0x. Data-version names, in header order:\n"
    "@NAMES@\n"
    "\n"
    "Example: an image the updater answers with \"Restart\" (a data version not 0 and below this build's\n"
    "threshold asks the panel to bring its data down; the settings threshold is 0x10250506):\n"
    "  fwimage make old.img --release-version 2.5.3 --data-version settings=0x10250505\n"
    "\n"
    "Options of info and sign:\n"
    "      --pub PUBLIC_KEY             info: check the signature against this public key (default: none)\n"
    "      --key KEY                    sign: the private key (required)\n"
    "\n"
    "Options of crc (for tests: an image that another identity names, its other bytes unchanged):\n"
    "      --forge-crc HEX              set the 8 bytes at OFFSET so that the CRC-64 is HEX (default: off)\n"
    "      --at OFFSET                  their offset in the partition, past the header (default: last 8)\n"
    "\n"
    "Options of boot-choice (the device's trust files, as the updater reads them: root's, not writable by\n"
    "others):\n"
    "      --image-key FILE             the image key file: only signed or pinned images are bootable\n"
    "                                   (default: none, every image with a matching CRC-64 is)\n"
    "      --rollback-floor FILE        the rollback floor file; needs --image-key (default: none)\n"
    "      --ties RULE                  last-booted (the contract's) or other: how a tie is broken\n"
    "                                   (default: last-booted)\n"
    "      --json                       one JSON object: the choice, the rule and both partitions\n"
    "\n"
    "Other options:\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  done (info: the stored CRC-64 matches and, with --pub, the signature verifies)\n"
    "  1  info: the stored CRC-64 does not match the image, or the signature does not verify\n"
    "     (boot-choice: 0 whatever it chose)\n"
    "  2  wrong usage, or a file that cannot be read or written, or a payload that does not fit\n";

// The help with the data-version names filled in.
std::string HelpText() {
  std::string names, line = " ";
  for (const char* n : fwimage::kDataVersionNames) {
    if (line.size() + std::strlen(n) > 100) {
      names += line + "\n";
      line = " ";
    }
    line += std::string(" ") + n;
  }
  names += line;
  std::string help = kHelp;
  help.replace(help.find("@NAMES@"), 7, names);
  help.replace(help.find("@SIZE@"), 6, std::to_string(fwimage::kPartitionSize));
  return help;
}

const std::string kHelpText = HelpText();
const tools::CommandLine kCli("fwimage", kHelpText.c_str());

int Fail(const std::string& message) {
  return kCli.Fail(kExitUsage, message);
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

enum OptionId {
  kOptReleaseVersion = tools::CommandLine::kLongOnly,
  kOptSequence,
  kOptSeed,
  kOptPayload,
  kOptDataVersion,
  kOptSign,
  kOptSecurityVersion,
  kOptForgeCrc,
  kOptPub,
  kOptKey,
  kOptAt,
  kOptImageKey,
  kOptRollbackFloor,
  kOptTies,
  kOptJson
};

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

// argv[0] is the command word.
int Make(int argc, char** argv) {
  fwimage::ImageSpec request;
  const char* payloadPath = nullptr;
  const char* signKey = nullptr;
  uint32_t securityVersion = 0;
  std::optional<uint64_t> forgeCrc;
  auto take = [&](int id, const char* text, std::string& error) {
    std::string_view value = text;
    switch (id) {
      case kOptReleaseVersion:
        if (!ParseVersion(value, request))
          error = "--release-version wants MAJOR.MINOR.PATCH, not '" + std::string(value) + "'";
        break;
      case kOptSequence:
        if (!ParseNumber(value, request.sequence))
          error = "--sequence wants a 32-bit number, not '" + std::string(value) + "'";
        break;
      case kOptSeed:
        if (!ParseNumber(value, request.seed))
          error = "--seed wants a number, not '" + std::string(value) + "'";
        break;
      case kOptPayload:
        payloadPath = text;
        break;
      case kOptSign:
        signKey = text;
        break;
      case kOptSecurityVersion:
        if (!ParseNumber(value, securityVersion))
          error = "--security-version wants a 32-bit number, not '" + std::string(value) + "'";
        break;
      case kOptForgeCrc: {
        uint64_t crc = 0;
        if (!ParseNumber(value, crc))
          error = "--forge-crc wants a 64-bit number, not '" + std::string(value) + "'";
        forgeCrc = crc;
        break;
      }
      case kOptDataVersion: {
        size_t eq = value.find('=');
        auto index =
            eq == std::string_view::npos ? std::nullopt : fwimage::DataVersionIndex(value.substr(0, eq));
        if (eq == std::string_view::npos) {
          error = "--data-version wants NAME=VALUE, not '" + std::string(value) + "'";
        } else if (!index) {
          error = "unknown data-version name '" + std::string(value.substr(0, eq)) + "'";
        } else if (!ParseNumber(value.substr(eq + 1), request.dataVersions[*index])) {
          error = "--data-version " + std::string(value.substr(0, eq)) + " wants a 32-bit number, not '" +
                  std::string(value.substr(eq + 1)) + "'";
        }
        break;
      }
    }
    return error.empty();
  };
  std::vector<char*> words;
  if (auto done = kCli.Parse(argc, argv,
                             {{"release-version", true, kOptReleaseVersion},
                              {"sequence", true, kOptSequence},
                              {"seed", true, kOptSeed},
                              {"payload", true, kOptPayload},
                              {"data-version", true, kOptDataVersion},
                              {"sign", true, kOptSign},
                              {"security-version", true, kOptSecurityVersion},
                              {"forge-crc", true, kOptForgeCrc}},
                             take, words)) {
    return *done;
  }
  if (words.size() != 1)
    return kCli.UsageError(words.empty() ? "make needs the output file" : "make takes one output file");
  const char* out = words[0];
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

// argv[0] is the command word.
int Info(int argc, char** argv) {
  const char* pubPath = nullptr;
  auto take = [&](int, const char* value, std::string&) {
    pubPath = value;
    return true;
  };
  std::vector<char*> words;
  if (auto done = kCli.Parse(argc, argv, {{"pub", true, kOptPub}}, take, words))
    return *done;
  if (words.size() != 1)
    return kCli.UsageError("info takes one image file");
  const char* path = words[0];
  std::optional<fwimage::PublicKey> pub;
  std::string error;
  if (pubPath != nullptr) {
    fwimage::PublicKey key;
    if (!fwimage::ReadPublicKeyFile(pubPath, key, error))
      return Fail(error);
    pub = key;
  }
  std::vector<uint8_t> image;
  if (!ReadFile(path, image, error))
    return Fail(error);
  if (image.size() < fwimage::kHeaderSize) {
    return Fail(std::string(path) + " holds " + std::to_string(image.size()) + " bytes, less than a " +
                std::to_string(fwimage::kHeaderSize) + "-byte header");
  }
  bool matches = false;
  std::fputs(fwimage::DescribeImage(image, matches).c_str(), stdout);
  bool verifies = false;
  std::fputs(fwimage::DescribeSignature(image, pub, verifies).c_str(), stdout);
  return matches && (!pub || verifies) ? 0 : kExitMismatch;
}

// argv[0] is the command word.
int Keygen(int argc, char** argv) {
  std::vector<char*> words;
  if (auto done = kCli.Parse(
          argc, argv, {}, [](int, const char*, std::string&) { return false; }, words))
    return *done;
  if (words.size() != 1)
    return kCli.UsageError("keygen takes one output file");
  fwimage::PublicKey pub;
  std::string error;
  if (!fwimage::WriteNewKeyPair(words[0], pub, error))
    return Fail(error);
  std::printf("private key: %s\npublic key:  %s.pub\nkey id:      %s\n", words[0], words[0],
              fwimage::Hex(image::ImageTrust::KeyIdOf(pub)).c_str());
  return 0;
}

// argv[0] is the command word.
int Sign(int argc, char** argv) {
  const char* key = nullptr;
  uint32_t securityVersion = 0;
  auto take = [&](int id, const char* value, std::string& error) {
    if (id == kOptKey) {
      key = value;
    } else if (!ParseNumber(std::string_view(value), securityVersion)) {
      error = "--security-version wants a 32-bit number, not '" + std::string(value) + "'";
    }
    return error.empty();
  };
  std::vector<char*> words;
  if (auto done = kCli.Parse(
          argc, argv, {{"key", true, kOptKey}, {"security-version", true, kOptSecurityVersion}}, take, words))
    return *done;
  if (words.size() != 1)
    return kCli.UsageError("sign takes one image file");
  if (key == nullptr)
    return kCli.UsageError("sign needs --key KEY");
  const char* path = words[0];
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

// argv[0] is the command word.
int Crc(int argc, char** argv) {
  std::optional<uint64_t> forgeCrc;
  std::optional<size_t> at;
  auto take = [&](int id, const char* text, std::string& error) {
    uint64_t value = 0;
    if (!ParseNumber(std::string_view(text), value))
      error = std::string(id == kOptAt ? "--at" : "--forge-crc") + " wants a number, not '" + text + "'";
    else if (id == kOptAt)
      at = static_cast<size_t>(value);
    else
      forgeCrc = value;
    return error.empty();
  };
  std::vector<char*> words;
  if (auto done =
          kCli.Parse(argc, argv, {{"forge-crc", true, kOptForgeCrc}, {"at", true, kOptAt}}, take, words))
    return *done;
  if (words.size() != 1)
    return kCli.UsageError("crc takes one image file");
  if (at && !forgeCrc)
    return kCli.UsageError("--at needs --forge-crc");
  const char* path = words[0];
  std::vector<uint8_t> image;
  std::string error;
  if (!ReadFile(path, image, error))
    return Fail(error);
  if (image.size() < fwimage::kHeaderSize)
    return Fail(std::string(path) + " is shorter than a header");
  if (forgeCrc && !(at ? fwimage::ForgeCrc(image, *forgeCrc, *at) : fwimage::ForgeCrc(image, *forgeCrc)))
    return Fail("cannot forge the CRC-64 there: the 8 bytes must lie after the header and inside the image");
  const uint64_t crc = fwimage::ImageCrc64(image);
  std::FILE* f = std::fopen(path, "r+b");
  bool ok = f != nullptr;
  if (forgeCrc) {
    ok = ok && std::fwrite(image.data(), 1, image.size(), f) == image.size();
  } else {
    uint8_t stored[8];
    for (int i = 0; i < 8; ++i)
      stored[i] = static_cast<uint8_t>(crc >> (8 * i));
    ok = ok && std::fseek(f, static_cast<long>(image::FirmwareHeader::kImageCrc64Offset), SEEK_SET) == 0 &&
         std::fwrite(stored, 1, sizeof stored, f) == sizeof stored;
  }
  ok = f && std::fclose(f) == 0 && ok;
  if (!ok)
    return Fail(std::string("cannot write ") + path);
  std::printf("imageCrc64:     0x%016llX\n", static_cast<unsigned long long>(crc));
  return 0;
}

// argv[0] is the command word.
int BootChoice(int argc, char** argv) {
  const char* keysPath = nullptr;
  const char* floorPath = nullptr;
  image::TieRule ties = image::TieRule::kLastBooted;
  bool json = false;
  auto take = [&](int id, const char* value, std::string& error) {
    switch (id) {
      case kOptImageKey:
        keysPath = value;
        break;
      case kOptRollbackFloor:
        floorPath = value;
        break;
      case kOptTies:
        if (std::string_view(value) == "last-booted")
          ties = image::TieRule::kLastBooted;
        else if (std::string_view(value) == "other")
          ties = image::TieRule::kOther;
        else
          error = std::string("--ties wants last-booted or other, not '") + value + "'";
        break;
      case kOptJson:
        json = true;
        break;
    }
    return error.empty();
  };
  std::vector<char*> words;
  if (auto done = kCli.Parse(argc, argv,
                             {{"image-key", true, kOptImageKey},
                              {"rollback-floor", true, kOptRollbackFloor},
                              {"ties", true, kOptTies},
                              {"json", false, kOptJson}},
                             take, words))
    return *done;
  if (words.size() != 2)
    return kCli.UsageError("boot-choice takes two partitions: LAST_BOOTED OTHER");
  if (floorPath != nullptr && keysPath == nullptr)
    return kCli.UsageError("--rollback-floor needs --image-key: without keys there is no floor");
  // A partition that cannot be opened would count as not bootable: here it is a mistake of the caller.
  for (const char* path : words) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
      return Fail(std::string("cannot open ") + path + ": " + std::strerror(errno));
    std::fclose(f);
  }
  const image::ImageTrust trust =
      keysPath ? image::ImageTrust::Load(keysPath, floorPath ? floorPath : "") : image::ImageTrust();
  const image::BootCandidate last = image::ExaminePartitionFile(words[0], trust);
  const image::BootCandidate other = image::ExaminePartitionFile(words[1], trust);
  const image::BootChoice choice = image::ChooseBoot(last, other, ties);
  const char* word = choice == image::BootChoice::kLastBooted ? "last-booted"
                     : choice == image::BootChoice::kOther    ? "other"
                                                              : "neither";
  if (!json) {
    std::printf("%s\n", word);
    return 0;
  }
  auto part = [](const image::BootCandidate& c) {
    return std::string("{\"bootable\":") + (c.bootable ? "true" : "false") +
           ",\"sequence\":" + std::to_string(c.sequence) + "}";
  };
  std::printf("{\"choice\":\"%s\",\"ties\":\"%s\",\"last_booted\":%s,\"other\":%s}\n", word,
              ties == image::TieRule::kOther ? "other" : "last-booted", part(last).c_str(),
              part(other).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> words;
  if (auto done = kCli.ParseCommandWord(argc, argv, words,
                                        "no command given (make, info, keygen, sign, crc or boot-choice)"))
    return *done;
  const int rest = static_cast<int>(words.size());
  std::string_view cmd = words[0];
  if (cmd == "make")
    return Make(rest, words.data());
  if (cmd == "info")
    return Info(rest, words.data());
  if (cmd == "keygen")
    return Keygen(rest, words.data());
  if (cmd == "sign")
    return Sign(rest, words.data());
  if (cmd == "crc")
    return Crc(rest, words.data());
  if (cmd == "boot-choice")
    return BootChoice(rest, words.data());
  return kCli.UsageError("unknown command '" + std::string(cmd) + "'");
}
