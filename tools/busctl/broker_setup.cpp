#include "tools/busctl/broker_setup.h"

#include <fcntl.h>
#include <grp.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/mqtt_client.h"
#include "platform/mqtt_credentials.h"

namespace busctl {
namespace {

std::string Base64(const unsigned char* bytes, size_t size) {
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(size));
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

std::string ErrnoText(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Who a written file is handed over to.
struct FileOwner {
  uid_t uid;
  gid_t gid;
};

// Writes `text` to dir/name through a temporary file created with `mode`, handed over to `owner` when given.
std::string WriteFile(const std::string& dir, const std::string& name, const std::string& text, mode_t mode,
                      const std::optional<FileOwner>& owner) {
  std::string path = dir + "/" + name;
  std::string temp = path + ".tmp";
  unlink(temp.c_str());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0)
    return ErrnoText("cannot create " + temp);
  std::string error;
  if (fchmod(fd, mode) != 0)
    error = ErrnoText("cannot set the mode of " + temp);
  if (error.empty() && owner && fchown(fd, owner->uid, owner->gid) != 0)
    error = ErrnoText("cannot hand " + temp + " over");
  size_t done = 0;
  while (error.empty() && done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      error = ErrnoText("cannot write " + temp);
    if (n > 0)
      done += static_cast<size_t>(n);
  }
  if (error.empty() && fsync(fd) != 0)
    error = ErrnoText("cannot sync " + temp);
  if (close(fd) != 0 && error.empty())
    error = ErrnoText("cannot close " + temp);
  if (error.empty() && rename(temp.c_str(), path.c_str()) != 0)
    error = ErrnoText("cannot rename " + temp);
  if (!error.empty())
    unlink(temp.c_str());
  return error;
}

std::string ReadText(const std::string& path, bool* exists) {
  *exists = false;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr)
    return {};
  *exists = true;
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    out.append(buffer, n);
  std::fclose(f);
  return out;
}

// `devicePath` as seen under `root`.
std::string Rooted(const std::string& root, const std::string& devicePath) {
  std::string r = root;
  while (!r.empty() && r.back() == '/')
    r.pop_back();
  return r + devicePath;
}

std::string BrokerDevicePath() {
  return std::string(platform::BusCredentialDir()) + "/broker";
}

// Unpadded base64url: what a credential is written as.
std::string Base64Url(const unsigned char* bytes, size_t size) {
  std::string out = Base64(bytes, size);
  while (!out.empty() && out.back() == '=')
    out.pop_back();
  for (char& c : out)
    c = c == '+' ? '-' : c == '/' ? '_' : c;
  return out;
}

std::string Lower(const char* text) {
  std::string out = text;
  for (char& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The group that may read `account`'s credential under `root`, if there is one.
std::optional<gid_t> AccountGroup(const std::string& root, const char* account) {
  const std::string name = Lower(account);
  if (Rooted(root, "").empty()) {
    struct group* g = getgrnam(name.c_str());
    return g != nullptr ? std::optional<gid_t>(g->gr_gid) : std::nullopt;
  }
  FILE* f = std::fopen(Rooted(root, "/etc/group").c_str(), "r");
  if (f == nullptr)
    return std::nullopt;
  std::optional<gid_t> found;
  while (struct group* g = fgetgrent(f)) {
    if (name == g->gr_name) {
      found = g->gr_gid;
      break;
    }
  }
  std::fclose(f);
  return found;
}

// Owner and mode a credential file must have.
struct Expected {
  FileOwner owner;
  mode_t mode;
};
Expected CredentialExpected(const std::string& root, const char* account) {
  std::optional<gid_t> group = AccountGroup(root, account);
  return group ? Expected{{0, *group}, 0440} : Expected{{0, 0}, 0400};
}

// What is wrong with `path` against `expected` ("" when nothing).
std::string OwnerProblem(const std::string& path, const Expected& expected) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0)
    return path + ": missing";
  if (!S_ISREG(st.st_mode))
    return path + ": not a regular file";
  char text[160];
  if (st.st_uid != expected.owner.uid || st.st_gid != expected.owner.gid) {
    std::snprintf(text, sizeof text, ": owned by %u:%u, wants %u:%u", static_cast<unsigned>(st.st_uid),
                  static_cast<unsigned>(st.st_gid), static_cast<unsigned>(expected.owner.uid),
                  static_cast<unsigned>(expected.owner.gid));
    return path + text;
  }
  if ((st.st_mode & 07777) != expected.mode) {
    std::snprintf(text, sizeof text, ": mode %04o, wants %04o", static_cast<unsigned>(st.st_mode & 07777),
                  static_cast<unsigned>(expected.mode));
    return path + text;
  }
  return {};
}

std::string MakeFolder(const std::string& path, mode_t mode) {
  for (size_t at = 1; at != std::string::npos;) {
    at = path.find('/', at + 1);
    std::string prefix = path.substr(0, at);
    if (mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST)
      return ErrnoText("cannot create " + prefix);
  }
  return {};
}

// What is wrong with the folder `path` (owned by the user running the tool, root on a panel, and writable by
// it alone), "" when nothing.
std::string FolderProblem(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0)
    return path + ": missing";
  if (!S_ISDIR(st.st_mode))
    return path + ": not a folder";
  char text[160];
  if (st.st_uid != geteuid()) {
    std::snprintf(text, sizeof text, ": owned by %u, wants %u", static_cast<unsigned>(st.st_uid),
                  static_cast<unsigned>(geteuid()));
    return path + text;
  }
  if ((st.st_mode & 022) != 0) {
    std::snprintf(text, sizeof text, ": mode %04o, writable by others",
                  static_cast<unsigned>(st.st_mode & 07777));
    return path + text;
  }
  return {};
}

// Creates the folder `path` where missing and puts right its owner and mode.
std::string PutFolderRight(const std::string& path, std::vector<std::string>* changes) {
  if (std::string e = MakeFolder(path, 0755); !e.empty())
    return e;
  if (FolderProblem(path).empty())
    return {};
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return path + " is not a folder";
  if ((st.st_uid != geteuid() && chown(path.c_str(), geteuid(), getegid()) != 0) ||
      chmod(path.c_str(), st.st_mode & 07755) != 0)
    return ErrnoText("cannot put right the owner and mode of " + path);
  if (changes != nullptr)
    changes->push_back("set owner and mode of " + path);
  return {};
}

// The credentials of every account under `root`, in table order; a missing or malformed one is empty.
std::vector<std::string> ReadCredentials(const std::string& credDir) {
  std::vector<std::string> out;
  for (const bus::account::LocalAccount* row : bus::account::kTable) {
    char userName[platform::kMqttCredentialSize] = {};
    char password[platform::kMqttCredentialSize] = {};
    const bool read = platform::BuildMqttCredentialsFromDir(credDir.c_str(), row->name, bus::account::kSuffix,
                                                            userName, password) != 0;
    out.emplace_back(read && CredentialWellFormed(password) ? password : "");
    OPENSSL_cleanse(password, sizeof password);
  }
  return out;
}

// Whether the password file `text` holds exactly one entry per account, each matching its credential.
bool PasswdMatches(const std::string& text, const std::vector<std::string>& credentials) {
  std::vector<bool> seen(credentials.size(), false);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    size_t colon = line.find(':');
    if (colon == std::string::npos)
      return false;
    std::string name = line.substr(0, colon);
    bool known = false;
    for (size_t i = 0; i < credentials.size(); ++i) {
      if (name != bus::account::kTable[i]->name)
        continue;
      if (seen[i] || credentials[i].empty() || !HashMatches(line.substr(colon + 1), credentials[i]))
        return false;
      seen[i] = known = true;
    }
    if (!known)
      return false;
  }
  for (bool s : seen) {
    if (!s)
      return false;
  }
  return true;
}

// The password file for `credentials` (none empty), with fresh salts.
std::string PasswdFile(const std::vector<std::string>& credentials, std::string* error) {
  std::string passwd;
  for (size_t i = 0; i < credentials.size(); ++i) {
    std::string hash = PasswordHash(credentials[i]);
    if (hash.empty()) {
      *error = "cannot hash a password";
      return {};
    }
    passwd += std::string(bus::account::kTable[i]->name) + ":" + hash + "\n";
  }
  return passwd;
}

// The broker user's owner, when files are handed over to it (running as root, user not root).
std::string BrokerOwner(const std::string& user, std::optional<FileOwner>* owner) {
  owner->reset();
  if (geteuid() == 0 && user != "root") {
    struct passwd* pw = getpwnam(user.c_str());
    if (pw == nullptr)
      return "no such broker user: " + user;
    *owner = FileOwner{pw->pw_uid, pw->pw_gid};
  }
  return {};
}

// Writes `text` as dir/name unless the file holds it already with that owner and mode.
std::string Refresh(const std::string& dir, const std::string& name, const std::string& text, mode_t mode,
                    const std::optional<FileOwner>& owner, std::vector<std::string>* changes) {
  std::string path = dir + "/" + name;
  bool exists = false;
  bool same = ReadText(path, &exists) == text && exists;
  if (same) {
    struct stat st;
    same = lstat(path.c_str(), &st) == 0 && (st.st_mode & 07777) == mode &&
           (!owner || (st.st_uid == owner->uid && st.st_gid == owner->gid));
  }
  if (same)
    return {};
  if (changes != nullptr)
    changes->push_back("wrote " + path);
  return WriteFile(dir, name, text, mode, owner);
}

// Writes the broker's three files into `dir`, the configuration naming `fileDir` as their folder.
std::string WriteBrokerFiles(const std::string& dir, const std::string& fileDir, const std::string& user,
                             const std::vector<std::string>& credentials, std::vector<std::string>* changes) {
  std::optional<FileOwner> owner;
  if (std::string e = BrokerOwner(user, &owner); !e.empty())
    return e;
  for (size_t i = 0; i < credentials.size(); ++i) {
    if (credentials[i].empty())
      return std::string("no usable credential for ") + bus::account::kTable[i]->name;
  }
  bool exists = false;
  std::string passwd = ReadText(dir + "/passwd", &exists);
  if (!exists || !PasswdMatches(passwd, credentials)) {
    std::string error;
    passwd = PasswdFile(credentials, &error);
    if (!error.empty())
      return error;
  }
  std::string error = Refresh(dir, "passwd", passwd, 0600, owner, changes);
  if (error.empty())
    error = Refresh(dir, "acl", AclFile(), 0600, owner, changes);
  if (error.empty())
    error = Refresh(dir, "mosquitto.conf", ConfigFile(fileDir, user), 0644, FileOwner{geteuid(), getegid()},
                    changes);
  return error;
}

}  // namespace

std::string PasswordHash(const std::string& password, const std::string& salt, int iterations) {
  unsigned char hash[64];
  if (iterations <= 0 ||
      PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                        iterations, EVP_sha512(), sizeof hash, hash) != 1) {
    return {};
  }
  std::string out = "$7$" + std::to_string(iterations) + "$" +
                    Base64(reinterpret_cast<const unsigned char*>(salt.data()), salt.size()) + "$" +
                    Base64(hash, sizeof hash);
  OPENSSL_cleanse(hash, sizeof hash);
  return out;
}

std::string PasswordHash(const std::string& password) {
  unsigned char salt[12];
  if (RAND_bytes(salt, sizeof salt) != 1)
    return {};
  return PasswordHash(password, std::string(reinterpret_cast<const char*>(salt), sizeof salt),
                      kPbkdf2Iterations);
}

std::string AccessLines(const bus::account::LocalAccount& row) {
  std::string out;
  const char* p = row.accessList;
  while (*p != '\0') {
    const char* end = std::strchr(p, '\n');
    size_t length = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
    size_t kept = length;
    while (kept > 0 && (p[kept - 1] == ' ' || p[kept - 1] == '\t'))
      --kept;
    out.append(p, kept);
    out += '\n';
    p += length;
    if (*p == '\n')
      ++p;
  }
  return out;
}

std::string AclFile() {
  std::string out = "# Access lists of the local accounts, generated by busctl from the account table.\n";
  for (const bus::account::LocalAccount* row : bus::account::kTable) {
    out += "\nuser ";
    out += row->name;
    out += '\n';
    out += AccessLines(*row);
  }
  return out;
}

std::string ConfigFile(const std::string& dir, const std::string& user) {
  return "# The local broker of the panel, generated by busctl from the account table and the credentials.\n"
         "per_listener_settings false\n"
         "listener 1883 localhost\n"
         "allow_anonymous false\n"
         "password_file " +
         dir +
         "/passwd\n"
         "acl_file " +
         dir +
         "/acl\n"
         "# Firmware chunks are 65544 bytes of payload; the limit bounds what one client can make the "
         "broker\n"
         "# hold and disconnects a client that sends a larger packet.\n"
         "max_packet_size 1048576\n"
         "# What one client can make the broker hold for another: a full-speed update has one chunk (64 "
         "KiB)\n"
         "# in flight to the updater and a few short replies to the sender; a client that floods a topic "
         "whose\n"
         "# reader is slow or stalled finds its messages dropped beyond these.\n"
         "max_queued_messages 32\n"
         "max_queued_bytes 4194304\n"
         "max_inflight_messages 20\n"
         "# Request and reply traffic: without it every QoS 1 round trip waits for a delayed ACK.\n"
         "set_tcp_nodelay true\n"
         "persistence false\n"
         "# Connection lines name the client ids, and a client id is all another login needs to end a "
         "session.\n"
         "connection_messages false\n"
         "user " +
         user +
         "\n"
         "log_dest stderr\n"
         "log_type error\n"
         "log_type warning\n"
         "log_type notice\n";
}

bool CredentialWellFormed(const std::string& text) {
  std::string body = text;
  if (!body.empty() && body.back() == '\n')
    body.pop_back();
  if (body.size() != kCredentialLength)
    return false;
  for (char c : body) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
      return false;
  }
  // The last character carries the last 4 of the 256 bits and two zero bits.
  return std::strchr("AEIMQUYcgkosw048", body.back()) != nullptr;
}

bool HashMatches(const std::string& entry, const std::string& password) {
  // $7$ITER$SALT$HASH
  if (entry.rfind("$7$", 0) != 0)
    return false;
  size_t saltAt = entry.find('$', 3);
  size_t hashAt = saltAt == std::string::npos ? saltAt : entry.find('$', saltAt + 1);
  if (hashAt == std::string::npos)
    return false;
  long iterations = std::strtol(entry.c_str() + 3, nullptr, 10);
  std::string saltText = entry.substr(saltAt + 1, hashAt - saltAt - 1);
  if (iterations <= 0 || iterations > 1000000 || saltText.empty() || saltText.size() % 4 != 0)
    return false;
  std::string salt(saltText.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(salt.data()),
                          reinterpret_cast<const unsigned char*>(saltText.data()),
                          static_cast<int>(saltText.size()));
  if (n < 0)
    return false;
  size_t padding = 0;
  for (size_t i = saltText.size(); i > 0 && saltText[i - 1] == '='; --i)
    ++padding;
  salt.resize(static_cast<size_t>(n) - padding);
  std::string computed = PasswordHash(password, salt, static_cast<int>(iterations));
  return !computed.empty() && CRYPTO_memcmp(computed.data(), entry.data(), entry.size()) == 0 &&
         computed.size() == entry.size();
}

std::string Provision(const std::string& root, const std::string& brokerUser,
                      std::vector<std::string>* changes) {
  const std::string credDir = Rooted(root, platform::BusCredentialDir());
  const std::string brokerDir = Rooted(root, BrokerDevicePath());
  if (std::string e = PutFolderRight(credDir, changes); !e.empty())
    return e;
  if (std::string e = PutFolderRight(brokerDir, changes); !e.empty())
    return e;
  const bool asRoot = geteuid() == 0;
  for (const bus::account::LocalAccount* row : bus::account::kTable) {
    const Expected expected = CredentialExpected(root, row->name);
    const std::string path = platform::BusCredentialPath(credDir.c_str(), row->name);
    struct stat st;
    const bool missing = lstat(path.c_str(), &st) != 0;
    bool malformed = false;
    if (!missing && S_ISREG(st.st_mode)) {
      bool exists = false;
      std::string text = ReadText(path, &exists);
      malformed = !CredentialWellFormed(text);
      OPENSSL_cleanse(text.data(), text.size());
    }
    if (missing || malformed) {
      unsigned char random[32];
      if (RAND_bytes(random, sizeof random) != 1)
        return "no random bytes for a credential";
      std::string text = Base64Url(random, sizeof random) + "\n";
      OPENSSL_cleanse(random, sizeof random);
      std::string error = WriteFile(credDir, row->name, text, expected.mode,
                                    asRoot ? std::optional<FileOwner>(expected.owner) : std::nullopt);
      OPENSSL_cleanse(text.data(), text.size());
      if (!error.empty())
        return error;
      if (changes != nullptr)
        changes->push_back((missing ? "created " : "replaced malformed ") + path);
      continue;
    }
    if (!S_ISREG(st.st_mode))
      return path + " is not a regular file";
    if (asRoot && !OwnerProblem(path, expected).empty()) {
      if (chown(path.c_str(), expected.owner.uid, expected.owner.gid) != 0 ||
          chmod(path.c_str(), expected.mode) != 0)
        return ErrnoText("cannot put right the owner and mode of " + path);
      if (changes != nullptr)
        changes->push_back("set owner and mode of " + path);
    }
  }
  return WriteBrokerFiles(brokerDir, BrokerDevicePath(), brokerUser, ReadCredentials(credDir), changes);
}

std::vector<std::string> Check(const std::string& root, const std::string& brokerUser) {
  std::vector<std::string> problems;
  const std::string credDir = Rooted(root, platform::BusCredentialDir());
  const std::string brokerDir = Rooted(root, BrokerDevicePath());
  for (const std::string& dir : {credDir, brokerDir}) {
    if (std::string p = FolderProblem(dir); !p.empty())
      problems.push_back(p);
  }
  std::vector<std::string> credentials = ReadCredentials(credDir);
  for (size_t i = 0; i < credentials.size(); ++i) {
    const char* name = bus::account::kTable[i]->name;
    const std::string path = platform::BusCredentialPath(credDir.c_str(), name);
    std::string problem = OwnerProblem(path, CredentialExpected(root, name));
    if (problem.empty() && credentials[i].empty())
      problem = path + ": malformed (one line of 43 characters of base64url, 256 bits)";
    if (!problem.empty())
      problems.push_back(problem);
  }
  std::optional<FileOwner> owner;
  if (std::string e = BrokerOwner(brokerUser, &owner); !e.empty()) {
    problems.push_back(e);
    return problems;
  }
  const Expected brokerFile{owner.value_or(FileOwner{geteuid(), getegid()}), 0600};
  for (const char* name : {"passwd", "acl"}) {
    if (std::string p = OwnerProblem(brokerDir + "/" + name, brokerFile); !p.empty())
      problems.push_back(p);
  }
  bool exists = false;
  std::string passwd = ReadText(brokerDir + "/passwd", &exists);
  if (exists && !PasswdMatches(passwd, credentials))
    problems.push_back(brokerDir + "/passwd: does not hold exactly the current credentials");
  if (ReadText(brokerDir + "/acl", &exists) != AclFile() && exists)
    problems.push_back(brokerDir + "/acl: not the account table's access lists");
  if (std::string p = OwnerProblem(brokerDir + "/mosquitto.conf", {{geteuid(), getegid()}, 0644}); !p.empty())
    problems.push_back(p);
  std::string conf = ReadText(brokerDir + "/mosquitto.conf", &exists);
  if (exists && conf != ConfigFile(BrokerDevicePath(), brokerUser))
    problems.push_back(brokerDir + "/mosquitto.conf: not the generated configuration");
  return problems;
}

std::string WriteBrokerConfig(const std::string& dirArg, const std::string& user) {
  if (mkdir(dirArg.c_str(), 0755) != 0 && errno != EEXIST)
    return ErrnoText("cannot create " + dirArg);
  char resolved[PATH_MAX];
  if (realpath(dirArg.c_str(), resolved) == nullptr)
    return ErrnoText("cannot resolve " + dirArg);
  std::vector<std::string> credentials = ReadCredentials(platform::BusCredentialDir());
  std::string error = WriteBrokerFiles(resolved, resolved, user, credentials, nullptr);
  for (std::string& c : credentials)
    OPENSSL_cleanse(c.data(), c.size());
  if (error.rfind("no usable credential", 0) == 0)
    error += " in " + std::string(platform::BusCredentialDir()) + " (busctl provision /)";
  return error;
}

}  // namespace busctl
