/*
 * Runs ReadBootParameter on a command line file in a temporary directory, so the results do not
 * depend on how the machine was booted. The fixture creates the file empty, each case rewrites it,
 * and Read folds the returned flag and the copied value into one string to compare.
 */
#include "updater/image/boot_params.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "tests/support/scoped_temp_dir.h"

namespace image {
namespace {

class BootParameter : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Valid());
    path_ = temp_.Join("cmdline");
    ASSERT_TRUE(std::ofstream(path_).good());  // the command line exists, empty
  }

  // Opening the stream truncates the file, so nothing of a longer earlier case is left. The
  // temporary stream is closed at the end of the statement, which puts the text in the file before
  // Read opens it.
  void WriteCmdline(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

  // The value, or "<none>" when not found; checks that `out` is untouched on failure.
  std::string Read(const char* key, size_t capacity) {
    // Larger than every capacity the cases pass, so the limit under test is the argument and not
    // the array.
    char out[4096];
    std::memset(out, '#', sizeof out);
    if (!ReadBootParameter(path_.c_str(), key, out, capacity)) {
      EXPECT_EQ(out[0], '#') << "out changed on failure";
      // Differs from the empty string, which is what a word found with an empty value gives.
      return "<none>";
    }
    return out;
  }

  testsupport::ScopedTempDir temp_{"cmdline-"};
  std::string path_;
};

TEST_F(BootParameter, Cases) {
  // With capacity 128, 127 characters and the NUL just fit, while 128 characters would need 129
  // bytes.
  const std::string v200(200, 'p'), v127(127, 'q'), v128(128, 'r');
  // In the 2047 character case the 2040 fill characters and " header" use up the whole limit, so
  // the "=" is cut off and the key does not occur in what was read.
  struct Case {
    const char* name;
    std::string cmdline;
    const char* key;
    size_t capacity;
    std::string expected;
  } cases[] = {
      {"header", "console=ttyS0 header=/dev/hdr0 fallback=/dev/fb1 quiet\n", "header=", 128, "/dev/hdr0"},
      {"fallback", "console=ttyS0 header=/dev/hdr0 fallback=/dev/fb1 quiet\n", "fallback=", 256, "/dev/fb1"},
      {"last word is never found", "console=ttyS0 header=/dev/hdr0 fallback=/dev/fb1\n", "fallback=", 256,
       "<none>"},
      {"missing word", "console=ttyS0 quiet\n", "header=", 128, "<none>"},
      {"plain substring match", "xheader=/dev/x header=/dev/hdr0 quiet\n", "header=", 128, "/dev/x"},
      {"empty value", "header= quiet\n", "header=", 128, ""},
      {"200 characters, capacity 256", "fallback=" + v200 + " quiet\n", "fallback=", 256, v200},
      {"200 characters, capacity 128", "fallback=" + v200 + " quiet\n", "fallback=", 128, "<none>"},
      {"capacity - 1 characters fit", "header=" + v127 + " quiet\n", "header=", 128, v127},
      {"capacity characters do not", "header=" + v128 + " quiet\n", "header=", 128, "<none>"},
      {"only the first line", "console=ttyS0\nheader=/dev/hdr0 quiet\n", "header=", 128, "<none>"},
      {"only 2047 characters", std::string(2040, 'c') + " header=/dev/hdr0 quiet\n", "header=", 128,
       "<none>"},
      {"empty file", "", "header=", 128, "<none>"},
  };
  for (const Case& c : cases) {
    WriteCmdline(c.cmdline);
    EXPECT_EQ(Read(c.key, c.capacity), c.expected) << c.name;
  }
}

TEST_F(BootParameter, UnreadableCommandLineIsNotFound) {
  char out[16] = "unchanged";
  EXPECT_FALSE(ReadBootParameter("/nonexistent/cmdline", "header=", out, sizeof out));
  EXPECT_STREQ(out, "unchanged");
}

}  // namespace
}  // namespace image
