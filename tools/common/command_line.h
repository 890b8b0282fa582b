#pragma once
// The command-line conventions every host tool shares: options parsed by getopt_long (`--opt value` and
// `--opt=value`, options and words in any order, `--` ends the options), -h/--help on standard output with
// exit status 0 (anywhere on the line), --version standing alone (`TOOL --version` or `TOOL WORD --version`:
// beside anything else, or with a value, it is wrong usage, so that a script written when a tool's value
// option had that name fails instead of "succeeding"; no tool option takes either name), and wrong usage as
// one line on standard error ending in "(try 'TOOL --help')" with exit status 2; a prefix of several long
// names is named ambiguous. Thread-bound: getopt_long keeps process-wide state, so parse on one thread only.

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace tools {

class CommandLine {
 public:
  static constexpr int kExitUsage = 2;
  // Ids from here up are long options without a short letter; an id below 128 that is a letter or a digit is
  // also that short option (-h is help's).
  static constexpr int kLongOnly = 256;

  struct Option {
    const char* name;  // the long name, without "--"
    bool hasValue;
    int id;
  };
  // Takes one option (its value is null without one); false with `error` set refuses it as wrong usage.
  using Taker = std::function<bool(int id, const char* value, std::string& error)>;

  // `help` is printed as it is by --help; it should name every option with its default and the exit statuses.
  CommandLine(const char* program, const char* help);

  // Parses the options of argv[1] to argv[argc - 1] (argv[0] is the program or the command word) and hands
  // each to `take`, in order; -h/--help and --version are answered here. Returns none to go on, with the
  // other words in `words`, or the exit status to end with: 0 after help or version, kExitUsage after a
  // usage error (printed). With `stopAtFirstWord` the first word ends the options (a tool's command word).
  std::optional<int> Parse(int argc, char** argv, const std::vector<Option>& options, const Taker& take,
                           std::vector<char*>& words, bool stopAtFirstWord = false) const;
  std::optional<int> Parse(int argc, char** argv, std::initializer_list<Option> options, const Taker& take,
                           std::vector<char*>& words, bool stopAtFirstWord = false) const {
    return Parse(argc, argv, std::vector<Option>(options), take, words, stopAtFirstWord);
  }

  // A tool with command words: the options before the command word (only help and version), then the
  // command word and its arguments in `words`. Returns none to go on, or the exit status to end with; no
  // command word is a usage error saying `missing`.
  std::optional<int> ParseCommandWord(int argc, char** argv, std::vector<char*>& words,
                                      const std::string& missing) const;

  int Help() const;     // the help text on standard output; 0
  int Version() const;  // "TOOL (updater) VERSION" on standard output; 0
  // "TOOL: MESSAGE (try 'TOOL --help')" on standard error; kExitUsage.
  int UsageError(const std::string& message) const;
  // "TOOL: MESSAGE" on standard error; `status`.
  int Fail(int status, const std::string& message) const;

  const char* Program() const { return program_; }

 private:
  const char* program_;
  const char* help_;
};

// The build's version: project(VERSION) and the git description of the sources (util/build_version.h).
const char* ProjectVersion();

}  // namespace tools
