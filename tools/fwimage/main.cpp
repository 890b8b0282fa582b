// fwimage: writes and inspects full-partition firmware images.
//
//   fwimage make OUT [--version MAJOR.MINOR.PATCH] [--sequence N] [--data-version NAME=VALUE ...]
//                    [--payload FILE] [--seed N]
//   fwimage info FILE
//
// Exit status: 0 done (info: the stored CRC-64 matches), 1 info: the CRC-64 does not match, 2 bad arguments
// or files.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tools/fwimage/fw_image.h"

namespace {

constexpr int kExitMismatch = 1;
constexpr int kExitUsage = 2;

int Usage() {
  std::fprintf(
      stderr,
      "usage: fwimage make OUT [--version MAJOR.MINOR.PATCH] [--sequence N] [--data-version NAME=VALUE ...]\n"
      "                        [--payload FILE] [--seed N]\n"
      "       fwimage info FILE\n"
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

int Make(int argc, char** argv) {
  if (argc < 1 || argv[0][0] == '-')
    return Usage();
  const char* out = argv[0];
  fwimage::ImageSpec request;
  const char* payloadPath = nullptr;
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

int Info(int argc, char** argv) {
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
  return matches ? 0 : kExitMismatch;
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
  return Usage();
}
