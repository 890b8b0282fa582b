#include "tools/busctl/broker_setup.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

namespace {

// Standard base64 without padding (what a 12-byte salt encodes to).
std::string Decode(const std::string& base64) {
  std::string out(base64.size(), '\0');
  int n =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(base64.data()), static_cast<int>(base64.size()));
  out.resize(n < 0 ? 0 : n);
  return out;
}

// An entry that the broker's own password tool wrote for a throw-away password.
TEST(PasswordHash, MatchesTheBrokersOwnTool) {
  const std::string entry =
      "$7$101$WORz087wVa6CltLu$bwCEOv8NASnhxm6GPhd+guP0x2BU6lL/"
      "I9+Lg7Ycbx3fbQ6fqhH7V0CgViaMZQuQ5XfPGE7p8NIxHBWSYa8wmw==";
  std::string salt = Decode("WORz087wVa6CltLu");
  ASSERT_EQ(salt.size(), 12u);
  EXPECT_EQ(busctl::PasswordHash("dummypass", salt, 101), entry);
  EXPECT_NE(busctl::PasswordHash("dummypasS", salt, 101), entry);
}

TEST(PasswordHash, FreshSaltEveryTime) {
  std::string a = busctl::PasswordHash("secret");
  std::string b = busctl::PasswordHash("secret");
  EXPECT_EQ(a.rfind("$7$101$", 0), 0u) << a;
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find("secret"), std::string::npos);
}

TEST(AccessFile, EveryAccountHasABlockWithoutTrailingBlanks) {
  std::string acl = busctl::AclFile();
  EXPECT_NE(acl.find("\nuser Updater\n"
                     "topic readwrite updater/camera/chunk/response\n"
                     "topic readwrite updater/camera/chunk/put\n"
                     "topic readwrite updater/camera/status\n"
                     "topic write device/hardreset\n"
                     "topic write events/syslog\n"
                     "topic read settings/syslog/get\n"
                     "topic write migration/downgrade/versions\n"),
            std::string::npos)
      << acl;
  EXPECT_EQ(acl.find(" \n"), std::string::npos);
  int users = 0;
  for (size_t at = acl.find("\nuser "); at != std::string::npos; at = acl.find("\nuser ", at + 1))
    ++users;
  EXPECT_EQ(users, bus::account::kCount);
  EXPECT_NE(acl.find("\nuser PanelApi\ntopic write updater/camera/chunk/put\n"
                     "topic read updater/camera/chunk/response\ntopic read updater/camera/status\n"),
            std::string::npos);
}

TEST(ConfigFile, LocalOnlyAuthenticatedAndLargeEnough) {
  std::string conf = busctl::ConfigFile("/box", "mosquitto");
  for (const char* line :
       {"\nlistener 1883 localhost\n", "\nallow_anonymous false\n", "\npassword_file /box/passwd\n",
        "\nacl_file /box/acl\n", "\nset_tcp_nodelay true\n", "\nuser mosquitto\n",
        "\nconnection_messages false\n"}) {
    EXPECT_NE(conf.find(line), std::string::npos) << line;
  }
  size_t at = conf.find("\nmax_packet_size ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_GE(std::stol(conf.substr(at + 17)), 65544 + 1024) << "a chunk with its topic and header";
  EXPECT_EQ(conf.find("listener 1883\n"), std::string::npos) << "no listener on every address";
}

// What provision writes, and what check and provision take for a credential.
TEST(Credential, OnlyTheFormatProvisionWrites) {
  const std::string good = "GyDUUM3VhX2OV4md1hv-AB59SAI8ySdohbJBS3Y_sEI";  // as provision writes it
  ASSERT_EQ(good.size(), busctl::kCredentialLength);
  const struct {
    std::string text;
    bool wellFormed;
  } kCases[] = {
      {good, true},
      {good + "\n", true},
      {"", false},
      {"\n", false},
      {"short", false},
      {good.substr(1), false},  // 42
      {good + "A", false},      // 44
      {good + "\n\n", false},
      {good.substr(0, 42) + "H", false},  // bits beyond 256
      {"+" + good.substr(1), false},      // standard base64, not base64url
      {good.substr(0, 42) + "=", false},
      {good.substr(0, 20) + " " + good.substr(21), false},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(busctl::CredentialWellFormed(c.text), c.wellFormed) << "'" << c.text << "'";
}

}  // namespace
