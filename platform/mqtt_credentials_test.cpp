#include "platform/mqtt_credentials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/mqtt_client.h"
#include "tests/support/scoped_temp_dir.h"

namespace platform {

namespace {

class CredentialsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Valid());
    dir_ = temp_.Path();
  }

  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }

  struct Login {
    int result;
    int error;
    std::string user;
    std::string password;
    bool zeroTails;  // every byte after the terminator (or the whole buffer on failure) is zero
  };
  Login Build(const char* name, const char* suffix = "_lcl") {
    char user[kMqttCredentialSize] = {};
    char password[kMqttCredentialSize] = {};
    Login login{0, -1, {}, {}, true};
    login.result = BuildMqttCredentialsFromDir(dir_.c_str(), name, suffix, user, password, &login.error);
    login.user = user;
    login.password = password;
    for (const char* buffer : {user, password}) {
      for (size_t i = std::string(buffer).size(); i < kMqttCredentialSize; ++i)
        login.zeroTails = login.zeroTails && buffer[i] == 0;
    }
    return login;
  }

  testsupport::ScopedTempDir temp_{"credentials-"};
  std::string dir_;
};

// The password is the account's own file, as it is; no other account's file is read.
TEST_F(CredentialsTest, PasswordIsTheAccountsOwnFile) {
  Write("Updater", "Zx9-_Q\n");
  Write("PanelApi", "other\n");
  Login login = Build("Updater");
  ASSERT_EQ(login.result, 1);
  EXPECT_EQ(login.error, 0);
  EXPECT_EQ(login.user, "Updater");
  EXPECT_EQ(login.password, "Zx9-_Q");
  EXPECT_TRUE(login.zeroTails);
  EXPECT_EQ(Build("PanelApi").password, "other");
  Write("Media", std::string(63, 'm'));  // no newline, the longest that fits
  EXPECT_EQ(Build("Media").password, std::string(63, 'm'));
}

TEST_F(CredentialsTest, RefusesWithBuffersLeftZero) {
  struct Case {
    const char* what;
    const char* name;
    const char* file;  // null: no file
    std::string bytes;
    const char* suffix;
    int error;
  };
  const Case cases[] = {
      {"missing file", "Updater", nullptr, "", "_lcl", ENOENT},
      {"empty file", "Updater", "Updater", "", "_lcl", EINVAL},
      {"only a newline", "Updater", "Updater", "\n", "_lcl", EINVAL},
      {"64 characters", "Updater", "Updater", std::string(64, 'x') + "\n", "_lcl", EINVAL},
      {"a second line", "Updater", "Updater", "abc\ndef\n", "_lcl", EINVAL},
      {"a carriage return", "Updater", "Updater", "abc\r\n", "_lcl", EINVAL},
      {"a NUL", "Updater", "Updater", std::string("ab\0c\n", 5), "_lcl", EINVAL},
      {"a name with a slash", "../Updater", "Updater", "abc\n", "_lcl", EINVAL},
      {"the name ..", "..", nullptr, "", "_lcl", EINVAL},
      {"an empty name", "", nullptr, "", "_lcl", EINVAL},
      {"a 64-character name", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", nullptr, "",
       "_lcl", EINVAL},
      {"an empty suffix", "Updater", "Updater", "abc\n", "", EINVAL},
  };
  for (const Case& c : cases) {
    SetUp();
    std::remove((dir_ + "/Updater").c_str());
    if (c.file != nullptr)
      Write(c.file, c.bytes);
    Login login = Build(c.name, c.suffix);
    EXPECT_EQ(login.result, 0) << c.what;
    EXPECT_EQ(login.error, c.error) << c.what;
    EXPECT_TRUE(login.user.empty() && login.password.empty() && login.zeroTails) << c.what;
  }
  ASSERT_EQ(mkdir((dir_ + "/Folder").c_str(), 0700), 0);
  EXPECT_EQ(Build("Folder").result, 0) << "a folder is no credential";
}

// A credential that is a link, a FIFO or writable by others is not used, and the problem names the cause.
TEST_F(CredentialsTest, AnUntrustedCredentialIsRefusedWithItsCause) {
  Write("real", "a-credential\n");
  ASSERT_EQ(symlink((dir_ + "/real").c_str(), (dir_ + "/Linked").c_str()), 0);
  ASSERT_EQ(mkfifo((dir_ + "/Fifo").c_str(), 0644), 0);
  Write("Open", "a-credential\n");
  ASSERT_EQ(chmod((dir_ + "/Open").c_str(), 0646), 0);
  struct Case {
    const char* name;
    int error;
    const char* cause;
  };
  for (const Case c : {Case{"Linked", ELOOP, "a symbolic link"}, Case{"Fifo", EINVAL, "not a regular file"},
                       Case{"Open", EPERM, "writable by others"}}) {
    SCOPED_TRACE(c.name);
    const Login login = Build(c.name);
    EXPECT_EQ(login.result, 0);
    EXPECT_EQ(login.error, c.error);
    EXPECT_TRUE(login.zeroTails);
    EXPECT_EQ(DescribeBusCredentialProblem(dir_.c_str(), c.name),
              "the bus credential '" + dir_ + "/" + c.name + "' is refused: " + c.cause);
  }
}

TEST_F(CredentialsTest, PathIsFolderAndAccountName) {
  EXPECT_EQ(BusCredentialPath("/etc/updater/bus", "Updater"), "/etc/updater/bus/Updater");
  EXPECT_EQ(std::string(BusCredentialDir()).rfind('/', 0), 0u) << "an absolute build setting";
}

}  // namespace

}  // namespace platform
