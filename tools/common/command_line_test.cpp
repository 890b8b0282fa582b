#include "tools/common/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using tools::CommandLine;

constexpr int kOptSequence = CommandLine::kLongOnly;
constexpr int kOptSeed = CommandLine::kLongOnly + 1;
constexpr int kOptQuiet = 'q';

struct Outcome {
  std::optional<int> done;
  std::string out;
  std::string err;
  std::vector<std::string> words;
  int taken = 0;
};

// Parses `line` (the words after the program's name) as fwimage-like tool "tool" does: the command word
// first (only help and version before it), then that command's options.
Outcome ParseLine(std::vector<std::string> line) {
  const CommandLine cli("tool", "Usage: tool\n");
  line.insert(line.begin(), "tool");
  std::vector<char*> argv;
  for (std::string& word : line)
    argv.push_back(word.data());
  Outcome o;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::vector<char*> words;
  o.done = cli.ParseCommandWord(static_cast<int>(argv.size()), argv.data(), words, "no command given");
  if (!o.done) {
    const auto take = [&](int, const char*, std::string&) { return ++o.taken, true; };
    std::vector<char*> rest;
    o.done =
        cli.Parse(static_cast<int>(words.size()), words.data(),
                  {{"sequence", true, kOptSequence}, {"seed", true, kOptSeed}, {"quiet", false, kOptQuiet}},
                  take, rest);
    for (char* w : rest)
      o.words.emplace_back(w);
  }
  o.out = testing::internal::GetCapturedStdout();
  o.err = testing::internal::GetCapturedStderr();
  return o;
}

// --version prints the version only when it stands alone, before or after the command word: given with a
// value or beside other words (a script's `--version 2.6.0` of a renamed value option), it is wrong usage and
// the line does nothing; --help anywhere is help.
TEST(CommandLine, VersionStandsAlone) {
  struct Case {
    std::vector<std::string> line;
    int status;
    const char* text;  // the start of standard output (status 0) or standard error (status 2)
  };
  const std::string stray = "tool: --version takes no value and stands alone (try 'tool --help')\n";
  const Case cases[] = {
      {{"--version"}, 0, "tool (updater) "},
      {{"make", "--version"}, 0, "tool (updater) "},
      {{"make", "--vers"}, 0, "tool (updater) "},
      {{"--version", "make"}, 0, "tool (updater) "},
      {{"make", "x.img", "--version", "2.6.0"}, 2, stray.c_str()},
      {{"make", "--version", "2.6.0", "x.img"}, 2, stray.c_str()},
      {{"make", "--version=2.6.0"}, 2, stray.c_str()},
      {{"--version", "make", "x.img"}, 2, stray.c_str()},
      {{"--version", "--version"}, 2, stray.c_str()},
      {{"make", "--version", "--sequence"}, 2, stray.c_str()},  // the first error is the version's
      {{"make", "--vers", "2.5.3"}, 2, "tool: option '--vers' is --version, which takes no value"},
      {{"make", "--vers=2.5.3"}, 2, "tool: option '--vers' is --version, which takes no value"},
      {{"make", "--version", "2.6.0", "--help"}, 0, "Usage: tool\n"},
      {{"--version", "--help"}, 0, "Usage: tool\n"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.line)
      line += w + " ";
    SCOPED_TRACE(line);
    const Outcome o = ParseLine(c.line);
    ASSERT_TRUE(o.done.has_value());
    EXPECT_EQ(*o.done, c.status);
    const std::string& shown = c.status == 0 ? o.out : o.err;
    EXPECT_EQ(shown.rfind(c.text, 0), 0U) << shown;
    EXPECT_TRUE((c.status == 0 ? o.err : o.out).empty());
  }
}

TEST(CommandLine, UsageErrorsNameTheMistake) {
  const struct {
    std::vector<std::string> line;
    const char* message;
  } cases[] = {
      {{"make", "--se", "1"}, "option '--se' is ambiguous: --sequence, --seed"},
      {{"make", "--se=1"}, "option '--se' is ambiguous: --sequence, --seed"},
      {{"make", "--size", "1"}, "unknown option '--size'"},
      {{"make", "--seq"}, "option '--seq' needs a value"},
      {{"make", "--qu=1"}, "option '--qu' takes no value"},
      {{"make", "-q=1"}, "option '-q' takes no value"},
      {{"--seed", "1", "make"}, "option '--seed' before the command word"},
      {{}, "no command given"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome o = ParseLine(c.line);
    EXPECT_EQ(o.done, CommandLine::kExitUsage);
    EXPECT_EQ(o.err.rfind(std::string("tool: ") + c.message, 0), 0U) << o.err;
    EXPECT_EQ(o.err.find("(try 'tool --help')\n"), o.err.size() - 20) << o.err;
    EXPECT_TRUE(o.out.empty());
  }
}

TEST(CommandLine, OptionsAndWordsInAnyOrder) {
  const Outcome o = ParseLine({"make", "--seq", "3", "x.img", "--seed=4", "-q", "--", "--quiet"});
  EXPECT_FALSE(o.done.has_value()) << o.err;
  EXPECT_EQ(o.taken, 3);
  EXPECT_EQ(o.words, (std::vector<std::string>{"x.img", "--quiet"}));
}

}  // namespace
