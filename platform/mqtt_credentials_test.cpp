#include "platform/mqtt_credentials.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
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

  std::string Secret(const std::string& bytes) {
    std::string path = dir_ + "/secret" + std::to_string(++files_);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  struct Login {
    int result;
    std::string user;
    std::string password;
    bool zeroTails;  // every byte after the terminator (or the whole buffer on failure) is zero
  };
  static Login Build(const std::string& path, const char* name, const char* suffix) {
    char user[kMqttCredentialSize] = {};
    char password[kMqttCredentialSize] = {};
    Login login{BuildMqttCredentialsWithSecretFile(path.c_str(), name, suffix, user, password), user,
                password, true};
    for (const char* buffer : {user, password}) {
      for (size_t i = std::string(buffer).size(); i < kMqttCredentialSize; ++i) {
        login.zeroTails = login.zeroTails && buffer[i] == 0;
      }
    }
    return login;
  }

  testsupport::ScopedTempDir temp_{"credentials-"};
  std::string dir_;
  int files_ = 0;
};

// RFC 4231 test case 2: the password is HMAC-SHA256(secret, name + suffix) as unpadded base64url.
TEST_F(CredentialsTest, PasswordIsTheHmacOfNameAndSuffix) {
  Login login = Build(Secret("Jefe"), "what do ya want for nothing", "?");
  ASSERT_EQ(login.result, 1);
  EXPECT_EQ(login.user, "what do ya want for nothing");
  EXPECT_EQ(login.password, "W9zBRr9gdU5qBCQmCJV1x1oAPwidJzmDnexYuWTsOEM");
  EXPECT_TRUE(login.zeroTails);
}

TEST_F(CredentialsTest, EveryInputChangesThePassword) {
  std::string secret = Secret("device secret A");
  std::string base = Build(secret, "Updater", "_lcl").password;
  EXPECT_EQ(Build(secret, "Updater", "_lcl").password, base);
  EXPECT_NE(Build(secret, "PanelApi", "_lcl").password, base);
  EXPECT_NE(Build(secret, "Updater", "_xyz").password, base);
  EXPECT_NE(Build(Secret("device secret B"), "Updater", "_lcl").password, base);
}

TEST_F(CredentialsTest, NameOf63CharactersFitsAnd64DoNot) {
  std::string secret = Secret("s");
  EXPECT_EQ(Build(secret, std::string(63, 'a').c_str(), "_lcl").result, 1);
  Login tooLong = Build(secret, std::string(64, 'a').c_str(), "_lcl");
  EXPECT_EQ(tooLong.result, 0);
  EXPECT_TRUE(tooLong.user.empty() && tooLong.password.empty() && tooLong.zeroTails);
}

TEST_F(CredentialsTest, FailsWithBuffersLeftZero) {
  struct Case {
    const char* what;
    std::string path;
    const char* name;
    const char* suffix;
  };
  const Case cases[] = {
      {"missing secret", dir_ + "/none", "Updater", "_lcl"},
      {"empty secret", Secret(""), "Updater", "_lcl"},
      {"secret over 4096 bytes", Secret(std::string(4097, 'x')), "Updater", "_lcl"},
      {"secret is a folder", dir_, "Updater", "_lcl"},
      {"empty name", Secret("s"), "", "_lcl"},
      {"empty suffix", Secret("s"), "Updater", ""},
  };
  for (const Case& c : cases) {
    Login login = Build(c.path, c.name, c.suffix);
    EXPECT_EQ(login.result, 0) << c.what;
    EXPECT_TRUE(login.user.empty() && login.password.empty() && login.zeroTails) << c.what;
  }
  EXPECT_EQ(Build(Secret(std::string(4096, 'x')), "Updater", "_lcl").result, 1) << "4096 bytes are allowed";
}

}  // namespace

}  // namespace platform
