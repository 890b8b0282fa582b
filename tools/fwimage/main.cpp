// fwimage: writes and inspects full-partition firmware images; kHelp below is the reference for its
// commands, options and exit statuses.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/command_line.h"
#include "tools/fwimage/fw_image.h"

namespace {

constexpr int kExitMismatch = 1;

constexpr int kExitUsage = tools::CommandLine::kExitUsage;

constexpr char kHelp[] =
    "Usage: fwimage make [OPTION]... OUT\n"
    "  or:  fwimage info FILE\n"
    "Write and inspect full-partition firmware images (14876672 bytes: the 116-byte firmware header, the\n"
    "payload, then 0xFF up to the end, with the header's CRC-64 over the whole image).\n"
    "\n"
    "  make OUT   write a new image to OUT and print its header\n"
    "  info FILE  print the header of FILE and whether its CRC-64 matches\n"
    "\n"
    "Options of make:\n"
    "      --version MAJOR.MINOR.PATCH  the release version (default: 2.6.0)\n"
    "      --sequence N                 the update sequence number, 32 bits (default: 0)\n"
    "      --data-version NAME=VALUE    one data-section version, 32 bits; repeatable (default: all 0)\n"
    "      --payload FILE               the payload after the header (default: content generated from the "
    "seed)\n"
    "      --seed N                     the seed of the generated content (default: 0)\n"
    "Numbers are decimal, or hexadecimal with 0x. Data-version names, in header order:\n"
    "@NAMES@\n"
    "\n"
    "Example: an image the updater answers with \"Restart\" (a data version not 0 and below this build's\n"
    "threshold asks the panel to bring its data down; the settings threshold is 0x10250506):\n"
    "  fwimage make old.img --version 2.5.3 --data-version settings=0x10250505\n"
    "\n"
    "Other options:\n"
    "  -h, --help     print this help and exit\n"
    "      --version  (before the command) print the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  done (info: the stored CRC-64 matches)\n"
    "  1  info: the stored CRC-64 does not match the image\n"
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
  kOptVersion = tools::CommandLine::kLongOnly,
  kOptSequence,
  kOptSeed,
  kOptPayload,
  kOptDataVersion
};

// argv[0] is the command word.
int Make(int argc, char** argv) {
  fwimage::ImageSpec request;
  const char* payloadPath = nullptr;
  auto take = [&](int id, const char* text, std::string& error) {
    std::string_view value = text;
    switch (id) {
      case kOptVersion:
        if (!ParseVersion(value, request))
          error = "--version wants MAJOR.MINOR.PATCH, not '" + std::string(value) + "'";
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
                             {{"version", true, kOptVersion},
                              {"sequence", true, kOptSequence},
                              {"seed", true, kOptSeed},
                              {"payload", true, kOptPayload},
                              {"data-version", true, kOptDataVersion}},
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
  std::vector<char*> words;
  if (auto done = kCli.Parse(
          argc, argv, {}, [](int, const char*, std::string&) { return false; }, words))
    return *done;
  if (words.size() != 1)
    return kCli.UsageError("info takes one image file");
  argv = words.data();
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
  return matches ? 0 : kExitMismatch;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> words;
  auto none = [](int, const char*, std::string&) { return false; };
  if (auto done = kCli.Parse(argc, argv, {}, none, words, /*stopAtFirstWord=*/true))
    return *done;
  if (words.empty())
    return kCli.UsageError("no command given (make or info)");
  const int rest = static_cast<int>(words.size());
  std::string_view cmd = words[0];
  if (cmd == "make")
    return Make(rest, words.data());
  if (cmd == "info")
    return Info(rest, words.data());
  return kCli.UsageError("unknown command '" + std::string(cmd) + "'");
}
