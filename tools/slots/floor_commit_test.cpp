// Commit's floor file: raised to the running image's security version by a new file renamed into place
// (root's, the old file's mode and group, nothing left beside it), never lowered, nothing without keys, and refusals that leave
// the floor as it was.

#include "tools/slots/floor_commit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ed25519.h"
#include "tests/support/update_test_support.h"
#include "util/byte_codec.h"

namespace slots {
namespace {

using Result = FloorCommit::Result;

std::string Slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class Commit : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "the device takes only root's key and floor files";
    seed_.fill(7);
    ASSERT_TRUE(platform::Ed25519PublicKey(seed_, pub_));
    std::ofstream(keys_) << updtest::Hex(pub_) << "\n";
  }
  // The running image signed with security version `sv` (or unsigned), examined as the tool does.
  FloorCommit::Outcome Run(std::optional<uint32_t> sv) {
    auto img = updtest::MakeImage(1, 41);
    if (sv)
      updtest::SignImage(img, seed_, *sv);
    updtest::WriteFile(panel_.header(), img);
    const image::ImageTrust trust = image::ImageTrust::Load(keys_, floor_);
    return FloorCommit::Run(SlotReport::Examine(panel_.header().string(), trust, floor_), trust.Installed(),
                            floor_);
  }
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(panel_.dir()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  updtest::Panel panel_;
  const std::string keys_ = panel_.Config().imageKeysPath, floor_ = panel_.Config().rollbackFloorPath;
  std::array<uint8_t, 32> seed_, pub_;
};

TEST_F(Commit, RaisesTheFloorByRenameAndNeverLowersIt) {
  std::ofstream(floor_) << "5\n";
  // As the panel keeps it: readable by the updater's group only.
  ASSERT_EQ(chown(floor_.c_str(), 0, 4242), 0);
  ASSERT_EQ(chmod(floor_.c_str(), 0640), 0);
  const auto before = FolderNames();
  // Another name for the old floor file: a file rewritten in place would change under it too.
  const std::string old = panel_.dir().string() + "/old-floor";
  ASSERT_EQ(link(floor_.c_str(), old.c_str()), 0);

  const FloorCommit::Outcome raised = Run(9);
  EXPECT_EQ(raised.result, Result::kRaised) << raised.message;
  EXPECT_EQ(raised.floor, 9u);
  EXPECT_EQ(Slurp(floor_), "9\n");
  EXPECT_EQ(Slurp(old), "5\n");
  struct stat st;
  ASSERT_EQ(stat(floor_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 4242u);
  std::filesystem::remove(old);
  EXPECT_EQ(FolderNames(), before) << "a temporary file was left behind";

  // An image of security version 5 is now refused by the updater's own check.
  const image::ImageTrust trust = image::ImageTrust::Load(keys_, floor_);
  auto five = updtest::MakeImage(2, 42);
  updtest::SignImage(five, seed_, 5);
  image::ImageCheck check(trust);
  check.Update(five.data(), five.size());
  EXPECT_EQ(check.Finish(), image::ImageError::kNotAllowed);

  // Never lowered: a running image below the floor is not bootable, one at it changes nothing.
  EXPECT_EQ(Run(7).result, Result::kRefused);
  const FloorCommit::Outcome same = Run(9);
  EXPECT_EQ(same.result, Result::kUnchanged);
  EXPECT_EQ(Slurp(floor_), "9\n");
}

TEST_F(Commit, WithoutAFloorFileOneIsMade) {
  const mode_t mask = umask(077);  // not the creator's umask: the mode the documentation gives
  EXPECT_EQ(Run(3).result, Result::kRaised);
  umask(mask);
  EXPECT_EQ(Slurp(floor_), "3\n");
  struct stat st;
  ASSERT_EQ(stat(floor_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_gid, 0u);
}

TEST_F(Commit, NoKeysNoCommit) {
  std::filesystem::remove(keys_);
  std::ofstream(floor_) << "5\n";
  EXPECT_EQ(Run(9).result, Result::kNoKeys);
  EXPECT_EQ(Slurp(floor_), "5\n");
}

TEST_F(Commit, RefusalsLeaveTheFloorAsItWas) {
  std::ofstream(floor_) << "5\n";
  const FloorCommit::Outcome unsigned_ = Run(std::nullopt);
  EXPECT_EQ(unsigned_.result, Result::kRefused);
  EXPECT_NE(unsigned_.message.find("not signed"), std::string::npos) << unsigned_.message;
  std::ofstream(floor_, std::ios::trunc) << "nine\n";
  EXPECT_EQ(Run(9).result, Result::kFloorRefused);
  EXPECT_EQ(Slurp(floor_), "nine\n");
}

TEST_F(Commit, AFolderThatCannotBeWrittenIsNamed) {
  const std::string floor = panel_.dir().string() + "/none/rollback-floor";
  auto img = updtest::MakeImage(1, 41);
  updtest::SignImage(img, seed_, 9);
  updtest::WriteFile(panel_.header(), img);
  const image::ImageTrust trust = image::ImageTrust::Load(keys_, floor);
  const FloorCommit::Outcome o =
      FloorCommit::Run(SlotReport::Examine(panel_.header().string(), trust, floor), true, floor);
  EXPECT_EQ(o.result, Result::kIoError);
  EXPECT_NE(o.message.find(panel_.dir().string() + "/none: No such file or directory"), std::string::npos)
      << o.message;
}

}  // namespace
}  // namespace slots
