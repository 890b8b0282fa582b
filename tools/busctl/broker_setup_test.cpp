#include "tools/busctl/broker_setup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/mqtt_credentials.h"
#include "tests/support/scoped_temp_dir.h"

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

// An extended ACL as the kernel stores it in its attribute: a version, then one entry per tag (and per named
// user), in the order of their tags.
std::string Acl(std::initializer_list<std::pair<uint16_t, uint16_t>> tagPerms, uint32_t namedUser) {
  std::string out;
  const auto put = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
      out += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  put(2, 4);
  for (const auto& [tag, perm] : tagPerms) {
    put(tag, 2);
    put(perm, 2);
    put(tag == 0x02 ? namedUser : 0xffffffffu, 4);
  }
  return out;
}
constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;

// Whether `path` carries the extended ACL `name`.
bool HasAcl(const std::string& path, const char* name) {
  return getxattr(path.c_str(), name, nullptr, 0) >= 0;
}

// Provision and check on an image root of their own: ROOT/etc/group names the groups of two accounts
// (updater 4101, media 4102); the others have none, so their credentials are root's alone (0400).
class ProvisionTest : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "owners and modes need root";
    ASSERT_TRUE(dir_.Valid());
    MakeRoot();
    ASSERT_EQ(Provision(), "");
  }

  void MakeRoot() const {
    ASSERT_TRUE(std::filesystem::create_directories(Root("/etc")));
    std::ofstream(Root("/etc/group")) << "root:x:0:\nupdater:x:4101:\nmedia:x:4102:\n";
  }

  std::string Root(const std::string& path = "") const { return dir_.Path() + "/root" + path; }
  std::string Cred(const std::string& name = "") const {
    return Root(platform::BusCredentialDir()) + (name.empty() ? "" : "/" + name);
  }
  std::string Outside(const std::string& name = "") const {
    return dir_.Path() + "/outside" + (name.empty() ? "" : "/" + name);
  }
  std::string Provision(std::vector<std::string>* changes = nullptr,
                        const std::string& broker = "root") const {
    return busctl::Provision(Root(), broker, changes);
  }
  std::vector<std::string> Check(const std::string& broker = "root") const {
    return busctl::Check(Root(), broker);
  }
  // The credential folder's parent, the package's own folder.
  std::string PackageFolder() const { return Cred().substr(0, Cred().rfind('/')); }
  static std::string Text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::vector<std::string> Credentials() const {
    std::vector<std::string> out;
    for (const bus::account::LocalAccount* row : bus::account::kTable)
      out.push_back(Text(Cred(row->name)));
    return out;
  }

  testsupport::ScopedTempDir dir_{"busctl-provision."};
};

// A credential that another user owns, that others may read, or that a second name (another account's, or
// any other) also reaches may be known beyond its account: check reports it, and provision gives the account
// a new credential; the others keep theirs.
TEST_F(ProvisionTest, ACredentialOthersMayKnowIsReplaced) {
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::vector<std::string> accounts;  // the credentials provision must replace
    std::vector<std::string> reported;  // what check says (after the folder's path and '/')
  };
  const Case kCases[] = {
      {"another user's 0666 file",
       [&] {
         ASSERT_EQ(chown(Cred("Media").c_str(), 4101, 4101), 0);
         ASSERT_EQ(chmod(Cred("Media").c_str(), 0666), 0);
       },
       {"Media"},
       {"Media: owned by 4101:4101, wants 0:4102"}},
      {"readable by everyone",
       [&] { ASSERT_EQ(chmod(Cred("Updater").c_str(), 0444), 0); },
       {"Updater"},
       {"Updater: mode 0444, wants 0440"}},
      {"the group of another account",
       [&] { ASSERT_EQ(chown(Cred("Media").c_str(), 0, 4101), 0); },
       {"Media"},
       {"Media: owned by 0:4101, wants 0:4102"}},
      // Both accounts want root:root 0400: the link is all that is wrong.
      {"hard-linked under two accounts",
       [&] {
         ASSERT_EQ(unlink(Cred("SystemConfigurator").c_str()), 0);
         ASSERT_EQ(link(Cred("PanelApi").c_str(), Cred("SystemConfigurator").c_str()), 0);
       },
       {"PanelApi", "SystemConfigurator"},
       {"PanelApi: 2 links, wants 1", "SystemConfigurator: 2 links, wants 1"}},
      {"hard-linked elsewhere",
       [&] { ASSERT_EQ(link(Cred("Updater").c_str(), Root("/etc/copy").c_str()), 0); },
       {"Updater"},
       {"Updater: 2 links, wants 1"}},
      // Mode bits 0440 (the mask is the group's read), yet a named user reads it.
      {"an access ACL",
       [&] {
         const std::string acl =
             Acl({{kUserObj, 4}, {kUser, 4}, {kGroupObj, 4}, {kMask, 4}, {kOther, 0}}, 65534);
         ASSERT_EQ(setxattr(Cred("Updater").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0),
                   0);
       },
       {"Updater"},
       {"Updater: an extended ACL (system.posix_acl_access)"}},
      // A credential that cannot be read is replaced like any other; the others' are put right all the same.
      {"a FIFO beside a credential others may read",
       [&] {
         ASSERT_EQ(unlink(Cred("Updater").c_str()), 0);
         ASSERT_EQ(mkfifo(Cred("Updater").c_str(), 0440), 0);
         ASSERT_EQ(chmod(Cred("PanelApp").c_str(), 0444), 0);
       },
       {"Updater", "PanelApp"},
       {"Updater: not a regular file", "PanelApp: mode 0444, wants 0400"}},
      {"a symbolic link",
       [&] {
         ASSERT_EQ(unlink(Cred("PanelApp").c_str()), 0);
         ASSERT_EQ(symlink(Cred("Media").c_str(), Cred("PanelApp").c_str()), 0);
       },
       {"PanelApp"},
       {"PanelApp: a symbolic link"}},
      {"copied to another account",
       [&] { std::ofstream(Cred("SystemConfigurator"), std::ios::trunc) << Text(Cred("PanelApi")); },
       {"PanelApi", "SystemConfigurator"},
       {"PanelApi: the same credential as SystemConfigurator",
        "SystemConfigurator: the same credential as PanelApi"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> before = Credentials();
    c.damage();
    std::set<std::string> reported;
    for (const std::string& line : Check())
      reported.insert(line);
    for (const std::string& line : c.reported)
      EXPECT_EQ(reported.count(Cred() + "/" + line), 1u) << line;

    std::vector<std::string> changes;
    ASSERT_EQ(Provision(&changes), "");
    for (const std::string& line : c.reported)
      EXPECT_NE(std::find(changes.begin(), changes.end(), "replaced " + Cred() + "/" + line), changes.end())
          << line;
    const std::vector<std::string> after = Credentials();
    for (size_t i = 0; i < after.size(); ++i) {
      const std::string name = bus::account::kTable[i]->name;
      const bool replaced = std::find(c.accounts.begin(), c.accounts.end(), name) != c.accounts.end();
      EXPECT_EQ(after[i] != before[i], replaced) << name;
      EXPECT_TRUE(busctl::CredentialWellFormed(after[i])) << name;
    }
    EXPECT_EQ(std::set<std::string>(after.begin(), after.end()).size(), after.size()) << "one secret each";
    EXPECT_EQ(Check(), std::vector<std::string>{});
    changes.clear();
    ASSERT_EQ(Provision(&changes), "");
    EXPECT_EQ(changes, std::vector<std::string>{}) << "a second run changes nothing";
    unlink(Root("/etc/copy").c_str());
  }
}

// A folder below the root that is a symbolic link is never followed, wherever it points: provision refuses
// and writes nothing anywhere, check reports it.
TEST_F(ProvisionTest, NeverWritesThroughALinkBelowTheRoot) {
  const std::string cred = platform::BusCredentialDir();  // "/etc/updater/bus" in a default build
  const std::string parent = cred.substr(0, cred.rfind('/'));
  struct Case {
    const char* name;
    std::string link;    // under the root
    std::string target;  // what it holds
  };
  const Case kCases[] = {
      {"the credential folder's parent, absolute", parent, Outside()},
      {"the credential folder's parent, relative", parent, "../../../../../../../../outside"},
      {"the credential folder", cred, Outside()},
      {"the broker folder", cred + "/broker", Outside()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Root());
    std::filesystem::remove_all(Outside());
    MakeRoot();
    ASSERT_TRUE(std::filesystem::create_directories(Outside()));
    std::filesystem::create_directories(Root(c.link.substr(0, c.link.rfind('/'))));
    ASSERT_EQ(symlink(c.target.c_str(), Root(c.link).c_str()), 0);

    const std::string error = Provision();
    EXPECT_EQ(error, Root(c.link) + ": a symbolic link (never followed below the root)");
    EXPECT_TRUE(std::filesystem::is_empty(Outside())) << "written outside the root";
    EXPECT_EQ(Check(), std::vector<std::string>{error});
    EXPECT_TRUE(std::filesystem::is_empty(Outside()));
  }
}

// A FIFO (or any file that is not regular) in the credential or broker folder is looked at, never opened:
// neither check nor provision waits for a writer. Provision replaces it with a regular file.
TEST_F(ProvisionTest, AFifoDoesNotBlock) {
  struct Case {
    const char* name;
    std::string fifo;
    std::string reported;
    std::string provisioned;  // Provision's result
  };
  const Case kCases[] = {
      {"a credential", Cred("Media"), Cred("Media") + ": not a regular file", ""},
      {"the password file", Cred("broker/passwd"), Cred("broker/passwd") + ": not a regular file", ""},
      {"the access list", Cred("broker/acl"), Cred("broker/acl") + ": not a regular file", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(unlink(c.fifo.c_str()), 0);
    ASSERT_EQ(mkfifo(c.fifo.c_str(), 0600), 0);
    // Run where a wait shows: past the deadline a writer comes and goes, which ends a reader's wait.
    const auto finished = [&](auto work) {
      auto done = std::async(std::launch::async, work);
      bool inTime = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
      while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        int fd = open(c.fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
          close(fd);
      }
      EXPECT_TRUE(inTime) << "waited on the FIFO";
      return done.get();
    };
    std::vector<std::string> problems = finished([&] { return Check(); });
    EXPECT_NE(std::find(problems.begin(), problems.end(), c.reported), problems.end());
    EXPECT_EQ(finished([&] { return Provision(); }), c.provisioned);
    unlink(c.fifo.c_str());
    ASSERT_EQ(Provision(), "");
    EXPECT_EQ(Check(), std::vector<std::string>{});
  }
}

// The folders on the way to the credentials: the credential and broker folders are provision's (mode
// 0755, no extended ACL, so that nothing a former owner set is handed down to new credentials), the
// package's folder above them is root's and writable by it alone; the system's folders (the root, etc) are
// not changed, and provision refuses to write below one that others may write. Check reports each.
TEST_F(ProvisionTest, FoldersOnTheWayArePutRight) {
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::vector<std::string> reported;  // what check says
    std::vector<std::string> changes;   // what provision says, in that order; none when it refuses
    std::string refused;                // provision's error
    std::function<void()> undo;         // after a refusal
  };
  const std::string defaultAcl =
      Acl({{kUserObj, 7}, {kUser, 4}, {kGroupObj, 5}, {kMask, 5}, {kOther, 5}}, 65534);
  const Case kCases[] = {
      // A former owner's default ACL would give every new credential to user 65534.
      {"a default ACL on the credential folder",
       [&] {
         ASSERT_EQ(
             setxattr(Cred().c_str(), "system.posix_acl_default", defaultAcl.data(), defaultAcl.size(), 0),
             0);
         ASSERT_EQ(unlink(Cred("Updater").c_str()), 0);
       },
       {Cred() + ": an extended ACL (system.posix_acl_default)"},
       {"removed the extended ACLs of " + Cred(), "created " + Cred("Updater")},
       "",
       {}},
      {"a default ACL on the broker folder",
       [&] {
         ASSERT_EQ(setxattr(Cred("broker").c_str(), "system.posix_acl_default", defaultAcl.data(),
                            defaultAcl.size(), 0),
                   0);
       },
       {Cred("broker") + ": an extended ACL (system.posix_acl_default)"},
       {"removed the extended ACLs of " + Cred("broker")},
       "",
       {}},
      // The broker's user could not reach its password file.
      {"a locked-out credential folder",
       [&] { ASSERT_EQ(chmod(Cred().c_str(), 0700), 0); },
       {Cred() + ": mode 0700, wants 0755"},
       {"set owner and mode of " + Cred()},
       "",
       {}},
      {"a locked-out broker folder",
       [&] { ASSERT_EQ(chmod(Cred("broker").c_str(), 0750), 0); },
       {Cred("broker") + ": mode 0750, wants 0755"},
       {"set owner and mode of " + Cred("broker")},
       "",
       {}},
      // Whoever may write it can put another credential folder in its place.
      {"the package's folder another user's, open to all",
       [&] {
         ASSERT_EQ(chown(PackageFolder().c_str(), 65534, 65534), 0);
         ASSERT_EQ(chmod(PackageFolder().c_str(), 0777), 0);
       },
       {PackageFolder() + ": owned by 65534, wants 0",
        PackageFolder() + ": mode 0777, writable by group or others"},
       {"set owner and mode of " + PackageFolder()},
       "",
       {}},
      {"the system's folder open to all",
       [&] { ASSERT_EQ(chmod(Root("/etc").c_str(), 0777), 0); },
       {Root("/etc") + ": mode 0777, writable by others"},
       {},
       Root("/etc") + ": mode 0777, writable by others",
       [&] { ASSERT_EQ(chmod(Root("/etc").c_str(), 0755), 0); }},
      {"the root open to all",
       [&] { ASSERT_EQ(chmod(Root().c_str(), 01777), 0); },
       {Root() + ": mode 1777, writable by others"},
       {},
       Root() + ": mode 1777, writable by others",
       [&] { ASSERT_EQ(chmod(Root().c_str(), 0755), 0); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.damage();
    std::set<std::string> reported;
    for (const std::string& line : Check())
      reported.insert(line);
    for (const std::string& line : c.reported)
      EXPECT_EQ(reported.count(line), 1u) << line;

    const std::vector<std::string> before = Credentials();
    std::vector<std::string> changes;
    EXPECT_EQ(Provision(&changes), c.refused);
    std::vector<std::string> folderChanges;
    for (const std::string& line : changes) {
      if (line.rfind("wrote ", 0) != 0)
        folderChanges.push_back(line);
    }
    EXPECT_EQ(folderChanges, c.changes);
    if (!c.refused.empty()) {
      EXPECT_EQ(Credentials(), before) << "nothing written";
      c.undo();
    }
    for (const std::string& folder : {Cred(), Cred("broker")}) {
      struct stat st;
      ASSERT_EQ(stat(folder.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0755u) << folder;
      EXPECT_FALSE(HasAcl(folder, "system.posix_acl_default")) << folder;
      EXPECT_FALSE(HasAcl(folder, "system.posix_acl_access")) << folder;
    }
    struct stat st;
    ASSERT_EQ(stat(PackageFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 022, 0u);
    for (const bus::account::LocalAccount* row : bus::account::kTable)
      EXPECT_FALSE(HasAcl(Cred(row->name), "system.posix_acl_access")) << row->name;
    EXPECT_EQ(Check(), std::vector<std::string>{});
    changes.clear();
    ASSERT_EQ(Provision(&changes), "");
    EXPECT_EQ(changes, std::vector<std::string>{}) << "a second run changes nothing";
  }
}

// The accounts are the root's own: groups from ROOT/etc/group, the broker's user from ROOT/etc/passwd, each
// read without following a link. When either cannot be read, or the broker's user is not in it, provision
// says why and writes nothing (a guess would give the credentials to the wrong owner); check reports it.
TEST_F(ProvisionTest, AccountsComeFromTheRoot) {
  // A user the build machine does not have.
  std::ofstream(Root("/etc/passwd")) << "root:x:0:0::/root:/bin/sh\nbusbroker:x:4103:4104::/:/bin/false\n";
  ASSERT_EQ(Provision(nullptr, "busbroker"), "");
  for (const char* name : {"passwd", "acl"}) {
    struct stat st;
    ASSERT_EQ(stat(Cred(std::string("broker/") + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4103u) << name;
    EXPECT_EQ(st.st_gid, 4104u) << name;
  }
  EXPECT_EQ(Check("busbroker"), std::vector<std::string>{});

  const std::string prefix = "cannot look up the accounts: ";
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::string broker;
    std::string error;
  };
  const Case kCases[] = {
      {"no group file", [&] { ASSERT_EQ(unlink(Root("/etc/group").c_str()), 0); }, "root",
       prefix + Root("/etc/group") + ": missing"},
      {"the group file a link",
       [&] {
         ASSERT_TRUE(std::filesystem::create_directories(Outside()));
         ASSERT_EQ(rename(Root("/etc/group").c_str(), Outside("group").c_str()), 0);
         ASSERT_EQ(symlink(Outside("group").c_str(), Root("/etc/group").c_str()), 0);
       },
       "root", prefix + Root("/etc/group") + ": a symbolic link (never followed below the root)"},
      {"no password file", [&] { ASSERT_EQ(unlink(Root("/etc/passwd").c_str()), 0); }, "busbroker",
       prefix + Root("/etc/passwd") + ": missing"},
      {"the broker's user not in it", [] {}, "nobroker",
       "no such broker user in " + Root() + "/etc/passwd: nobroker"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Root());
    std::filesystem::remove_all(Outside());
    MakeRoot();
    std::ofstream(Root("/etc/passwd")) << "busbroker:x:4103:4104::/:/bin/false\n";
    ASSERT_EQ(Provision(nullptr, "busbroker"), "");
    ASSERT_EQ(unlink(Cred("Updater").c_str()), 0);
    ASSERT_EQ(chmod(Cred().c_str(), 0700), 0);
    c.damage();
    const std::vector<std::string> before = Credentials();

    std::vector<std::string> changes;
    EXPECT_EQ(Provision(&changes, c.broker), c.error);
    EXPECT_EQ(changes, std::vector<std::string>{});
    EXPECT_EQ(Credentials(), before);
    EXPECT_FALSE(std::filesystem::exists(Cred("Updater"))) << "nothing written";
    struct stat st;
    ASSERT_EQ(stat(Cred().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << "nothing changed";
    const std::vector<std::string> problems = Check(c.broker);
    EXPECT_NE(std::find(problems.begin(), problems.end(), c.error), problems.end());
  }
}

}  // namespace
