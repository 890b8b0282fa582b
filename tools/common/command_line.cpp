#include "tools/common/command_line.h"

#include <getopt.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "util/build_version.h"

namespace tools {

namespace {

constexpr int kHelpId = 'h';
constexpr int kVersionId = 0x7FFF;

bool IsShort(int id) {
  return id > 0 && id < 128 && std::isalnum(id) != 0;
}

}  // namespace

const char* ProjectVersion() {
  return util::BuildVersion();
}

CommandLine::CommandLine(const char* program, const char* help) : program_(program), help_(help) {}

std::optional<int> CommandLine::Parse(int argc, char** argv, const std::vector<Option>& options,
                                      const Taker& take, std::vector<char*>& words,
                                      bool stopAtFirstWord) const {
  // --help and --version come first: getopt_long takes the first entry of a name, so they mean the same in
  // every tool and after every command word, and a tool's own option never takes their names.
  std::vector<option> table = {{"help", no_argument, nullptr, kHelpId},
                               {"version", no_argument, nullptr, kVersionId}};
  // '+' stops at the first word; ':' reports a missing value apart from an unknown option.
  std::string shortOptions = stopAtFirstWord ? "+:h" : ":h";
  for (const Option& o : options) {
    table.push_back({o.name, o.hasValue ? required_argument : no_argument, nullptr, o.id});
    if (IsShort(o.id)) {
      shortOptions += static_cast<char>(o.id);
      if (o.hasValue)
        shortOptions += ':';
    }
  }
  table.push_back({nullptr, 0, nullptr, 0});

  opterr = 0;
  optind = 0;         // 0, not 1: glibc starts over, forgetting an earlier vector's permutation
  int lastShort = 0;  // the one-letter option just taken: "-q=1" reaches '=' right after it
  std::optional<std::string> strayVersion;  // the error of a --version given beside other words
  for (;;) {
    int longIndex = -1;
    const int c = getopt_long(argc, argv, shortOptions.c_str(), table.data(), &longIndex);
    if (c == -1)
      break;
    // The word that held the faulty option: long options are named as written, short ones by their letter.
    const char* written = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    const bool isLong = std::strncmp(written, "--", 2) == 0;
    const std::string name = isLong ? std::string(written).substr(0, std::strcspn(written, "="))
                                    : std::string("-") + static_cast<char>(optopt);
    // A --version that does not stand alone was meant as a value option (an old script's `--version 2.6.0`):
    // the first usage error met after it names that instead, so the line never succeeds; --help still helps.
    const auto usage = [&](const std::string& message) { return UsageError(strayVersion.value_or(message)); };
    const std::string versionError =
        (name == "--version" ? std::string("--version") : "option '" + name + "' is --version, which") +
        " takes no value and stands alone";
    // getopt_long names an option given a value it does not take by its id (optopt), an unknown one by 0.
    if (c == '?' && isLong && optopt == kVersionId)
      return UsageError(versionError);
    // Before the command word only --help and --version are known: every other option belongs after it.
    if (stopAtFirstWord && (c == ':' || c == '?'))
      return usage("option '" + name + "' before the command word: options go after the command word");
    if (c == ':')
      return usage("option '" + name + "' needs a value");
    if (c == '?') {
      if (optopt == '=' && lastShort != 0)  // optopt is a letter here: long ones have ids, not '='
        return usage(std::string("option '-") + static_cast<char>(lastShort) + "' takes no value");
      if (isLong && std::strchr(written, '=') != nullptr) {
        for (const option& o : table) {
          if (o.name != nullptr && o.has_arg == no_argument && optopt != 0 && o.val == optopt)
            return usage("option '" + name + "' takes no value");
        }
      }
      if (isLong && name.size() > 2) {
        // getopt_long reports a prefix of several names as it reports an unknown one: tell them apart.
        std::string candidates;
        for (const option& o : table) {
          if (o.name != nullptr && std::string("--") + o.name != name &&
              std::strncmp(o.name, name.c_str() + 2, name.size() - 2) == 0)
            candidates += std::string(candidates.empty() ? "" : ", ") + "--" + o.name;
        }
        if (candidates.find(',') != std::string::npos)
          return usage("option '" + name + "' is ambiguous: " + candidates);
      }
      return usage("unknown option '" + (isLong ? std::string(written) : name) + "'");
    }
    lastShort = longIndex < 0 ? c : 0;
    if (c == kHelpId)
      return Help();
    if (c == kVersionId) {
      // It stands alone when it is the only word here, or, before the command word, beside only that word.
      const bool alone = argc == 2 || (stopAtFirstWord && argc == 3 && optind == 2 && argv[2][0] != '-');
      if (alone)
        return Version();
      if (!strayVersion)
        strayVersion = versionError;
      continue;
    }
    std::string error;
    if (!take(c, optarg, error))
      return usage(error);
  }
  if (strayVersion)
    return UsageError(*strayVersion);
  words.assign(argv + optind, argv + argc);
  return std::nullopt;
}

std::optional<int> CommandLine::ParseCommandWord(int argc, char** argv, std::vector<char*>& words,
                                                 const std::string& missing) const {
  const auto none = [](int, const char*, std::string&) { return false; };
  if (auto done = Parse(argc, argv, {}, none, words, /*stopAtFirstWord=*/true))
    return done;
  if (words.empty())
    return UsageError(missing);
  return std::nullopt;
}

int CommandLine::Help() const {
  std::fputs(help_, stdout);
  std::fflush(stdout);
  return 0;
}

int CommandLine::Version() const {
  std::printf("%s (updater) %s\n", program_, ProjectVersion());
  std::fflush(stdout);
  return 0;
}

int CommandLine::UsageError(const std::string& message) const {
  std::fprintf(stderr, "%s: %s (try '%s --help')\n", program_, message.c_str(), program_);
  return kExitUsage;
}

int CommandLine::Fail(int status, const std::string& message) const {
  std::fprintf(stderr, "%s: %s\n", program_, message.c_str());
  return status;
}

}  // namespace tools
