#include "tools/busctl/broker_setup.h"

#include <fcntl.h>
#include <grp.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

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

std::string ErrnoText(const std::string& what, int error = errno) {
  return what + ": " + std::strerror(error);
}

// An open descriptor, closed with the object.
struct ScopedFd {
  int fd = -1;
  ScopedFd() = default;
  explicit ScopedFd(int f) : fd(f) {}
  ScopedFd(ScopedFd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  ScopedFd& operator=(ScopedFd&& other) noexcept {
    if (this != &other) {
      if (fd >= 0)
        close(fd);
      fd = std::exchange(other.fd, -1);
    }
    return *this;
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() {
    if (fd >= 0)
      close(fd);
  }
};

// An open folder and its path as the messages name it. A folder that is not open (fd -1) holds nothing.
struct Folder {
  ScopedFd fd;
  std::string path;
};

// Who a written file is handed over to.
struct FileOwner {
  uid_t uid;
  gid_t gid;
};

// What is under one name of a folder, read without following a link and without waiting: a FIFO or a
// device is looked at (lstat), never opened.
struct Entry {
  bool exists = false;   // something has that name
  bool regular = false;  // a regular file, opened and read: `text`
  int error = 0;         // errno when it exists but could not be looked at or read
  bool acl = false;      // a regular file with an access ACL beyond its mode bits
  struct stat st {};
  std::string text;
};

// The extended ACLs of a file or folder: the kernel's attribute names for the access list and for the
// default list a folder hands down to what is created in it.
constexpr const char* kAclNames[] = {"system.posix_acl_access", "system.posix_acl_default"};

// Whether the open file `fd` carries the ACL `name` (a file system without ACLs carries none).
bool HasAcl(int fd, const char* name) {
  return fgetxattr(fd, name, nullptr, 0) >= 0 || (errno != ENODATA && errno != ENOTSUP);
}

// Reads `name` in `dir`: at most `limit` bytes of a regular file (one more when it has more, so that a
// longer text shows).
Entry ReadEntry(const Folder& dir, const std::string& name, size_t limit) {
  Entry e;
  if (dir.fd.fd < 0)
    return e;
  if (fstatat(dir.fd.fd, name.c_str(), &e.st, AT_SYMLINK_NOFOLLOW) != 0) {
    e.exists = errno != ENOENT;
    e.error = e.exists ? errno : 0;
    return e;
  }
  e.exists = true;
  if (!S_ISREG(e.st.st_mode))
    return e;
  // O_NONBLOCK: the name may have become a FIFO since the look.
  ScopedFd fd(openat(dir.fd.fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (fd.fd < 0 || fstat(fd.fd, &e.st) != 0) {
    e.error = errno;
    return e;
  }
  if (!S_ISREG(e.st.st_mode))
    return e;
  e.regular = true;
  e.acl = HasAcl(fd.fd, kAclNames[0]);
  char buffer[4096];
  while (e.text.size() <= limit) {
    ssize_t n = read(fd.fd, buffer, std::min(sizeof buffer, limit + 1 - e.text.size()));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      e.error = errno;
      e.regular = false;
      break;
    }
    if (n == 0)
      break;
    e.text.append(buffer, static_cast<size_t>(n));
  }
  OPENSSL_cleanse(buffer, sizeof buffer);
  return e;
}

// Wipes a text that may hold a credential.
void Wipe(std::string& text) {
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

// Writes `text` to dir/name through a temporary file created with `mode`, handed over to `owner` when given,
// and renamed over whatever has the name (a link is replaced, never followed).
std::string WriteFile(const Folder& dir, const std::string& name, const std::string& text, mode_t mode,
                      const std::optional<FileOwner>& owner) {
  const std::string temp = name + ".tmp";
  const std::string tempPath = dir.path + "/" + temp;
  unlinkat(dir.fd.fd, temp.c_str(), 0);
  ScopedFd fd(openat(dir.fd.fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.fd < 0)
    return ErrnoText("cannot create " + tempPath);
  std::string error;
  if (fchmod(fd.fd, mode) != 0)
    error = ErrnoText("cannot set the mode of " + tempPath);
  if (error.empty() && owner && fchown(fd.fd, owner->uid, owner->gid) != 0)
    error = ErrnoText("cannot hand " + tempPath + " over");
  size_t done = 0;
  while (error.empty() && done < text.size()) {
    ssize_t n = write(fd.fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      error = ErrnoText("cannot write " + tempPath);
    if (n > 0)
      done += static_cast<size_t>(n);
  }
  if (error.empty() && fsync(fd.fd) != 0)
    error = ErrnoText("cannot sync " + tempPath);
  if (close(std::exchange(fd.fd, -1)) != 0 && error.empty())
    error = ErrnoText("cannot close " + tempPath);
  if (error.empty() && renameat(dir.fd.fd, temp.c_str(), dir.fd.fd, name.c_str()) != 0)
    error = ErrnoText("cannot rename " + tempPath);
  if (!error.empty())
    unlinkat(dir.fd.fd, temp.c_str(), 0);
  return error;
}

// `devicePath` as seen under `root`.
std::string Rooted(const std::string& root, const std::string& devicePath) {
  std::string r = root;
  while (!r.empty() && r.back() == '/')
    r.pop_back();
  return r + devicePath;
}

// Opens the root folder itself (a link there is the caller's choice and is followed).
std::string OpenRoot(const std::string& root, Folder* out) {
  out->path = Rooted(root, "");
  out->fd = ScopedFd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return out->fd.fd < 0 ? ErrnoText("cannot open the root folder " + root) : std::string();
}

enum class Reach { kOpen, kMissing, kRefused };

// Opens the folder `relative` (names apart by '/') below `base`, one name at a time and never through a
// symbolic link, so that nothing below the root can lead out of it; with `create`, missing folders are made
// (mode 0755). kMissing: a folder is missing and `create` is off; kRefused: one is a link,
// not a folder, or cannot be opened or made. `problem` says which and why.
Reach OpenBelow(const Folder& base, const std::string& relative, bool create, Folder* out,
                std::string* problem) {
  ScopedFd at(fcntl(base.fd.fd, F_DUPFD_CLOEXEC, 0));
  std::string path = base.path;
  if (at.fd < 0) {
    *problem = ErrnoText("cannot open " + path);
    return Reach::kRefused;
  }
  size_t from = 0;
  while (from < relative.size()) {
    size_t end = relative.find('/', from);
    if (end == std::string::npos)
      end = relative.size();
    const std::string name = relative.substr(from, end - from);
    from = end + 1;
    if (name.empty() || name == ".")
      continue;
    path += "/" + name;
    if (name == "..") {
      *problem = path + ": '..' may lead out of the root";
      return Reach::kRefused;
    }
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(at.fd, name.c_str(), flags);
    if (fd < 0 && errno == ENOENT && create) {
      const bool made = mkdirat(at.fd, name.c_str(), 0755) == 0;
      if (!made && errno != EEXIST) {
        *problem = ErrnoText("cannot create " + path);
        return Reach::kRefused;
      }
      fd = openat(at.fd, name.c_str(), flags);
      // 0755 whatever the umask: the accounts' users pass through to their credentials.
      if (fd >= 0 && made && fchmod(fd, 0755) != 0) {
        *problem = ErrnoText("cannot set the mode of " + path);
        close(fd);
        return Reach::kRefused;
      }
    }
    if (fd < 0) {
      const int error = errno;
      struct stat st;
      if (error == ENOENT) {
        *problem = path + ": missing";
        return Reach::kMissing;
      }
      if ((error == ELOOP || error == ENOTDIR) && fstatat(at.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        *problem = path + (S_ISLNK(st.st_mode) ? ": a symbolic link (never followed below the root)"
                                               : ": not a folder");
      else
        *problem = ErrnoText("cannot open " + path, error);
      return Reach::kRefused;
    }
    at = ScopedFd(fd);
  }
  out->fd = std::move(at);
  out->path = path;
  return Reach::kOpen;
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

// The longest account database (etc/group, etc/passwd) worth reading.
constexpr size_t kDatabaseLimit = 1 << 22;

// Reads the account database ROOT/etc/`name` without following a link: "" with its text in `text`, otherwise
// why it cannot be read safely (then no account can be looked up in it).
std::string ReadDatabase(const Folder& root, const char* name, std::string* text) {
  const std::string prefix = "cannot look up the accounts: ";
  Folder etc;
  std::string problem;
  if (OpenBelow(root, "etc", false, &etc, &problem) != Reach::kOpen)
    return prefix + problem;
  Entry file = ReadEntry(etc, name, kDatabaseLimit);
  const std::string path = etc.path + "/" + name;
  if (!file.exists)
    problem = path + ": missing";
  else if (file.error != 0)
    problem = ErrnoText("cannot read " + path, file.error);
  else if (S_ISLNK(file.st.st_mode))
    problem = path + ": a symbolic link (never followed below the root)";
  else if (!file.regular)
    problem = path + ": not a regular file";
  else if (file.text.size() > kDatabaseLimit)
    problem = path + ": larger than 4 MiB";
  if (!problem.empty())
    return prefix + problem;
  *text = std::move(file.text);
  return {};
}

// The fields of the line of database `text` (NAME:FIELD:...) whose first field is `name`; none when no line
// has it.
std::vector<std::string> FindRecord(const std::string& text, const std::string& name) {
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.compare(0, name.size() + 1, name + ":") != 0)
      continue;
    std::vector<std::string> fields;
    for (size_t from = 0;;) {
      const size_t colon = line.find(':', from);
      fields.push_back(line.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
      if (colon == std::string::npos)
        return fields;
      from = colon + 1;
    }
  }
  return {};
}

// A user or group id as a database writes it (decimal digits), if `field` is one.
std::optional<unsigned> ParseId(const std::string& field) {
  if (field.empty() || field.size() > 10 || field.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const unsigned long id = std::strtoul(field.c_str(), nullptr, 10);
  return id <= 0xFFFFFFFEul ? std::optional<unsigned>(static_cast<unsigned>(id)) : std::nullopt;
}

// The groups of the accounts under a root: the system's own when the root is "/", otherwise the root's
// etc/group.
struct Groups {
  bool system = false;
  std::string text;  // the root's etc/group
};

// Loads the groups of `root`: "" on success, otherwise why they cannot be known.
std::string LoadGroups(const Folder& root, Groups* out) {
  out->system = root.path.empty();
  return out->system ? std::string() : ReadDatabase(root, "group", &out->text);
}

// The group that may read `account`'s credential, if there is one.
std::optional<gid_t> AccountGroup(const Groups& groups, const char* account) {
  const std::string name = Lower(account);
  if (groups.system) {
    struct group* g = getgrnam(name.c_str());
    return g != nullptr ? std::optional<gid_t>(g->gr_gid) : std::nullopt;
  }
  // NAME:PASSWORD:GID:MEMBERS
  const std::vector<std::string> fields = FindRecord(groups.text, name);
  return fields.size() >= 3 ? ParseId(fields[2]) : std::nullopt;
}

// Owner and mode a credential file must have.
struct Expected {
  FileOwner owner;
  mode_t mode;
};
Expected CredentialExpected(const Groups& groups, const char* account) {
  std::optional<gid_t> group = AccountGroup(groups, account);
  return group ? Expected{{0, *group}, 0440} : Expected{{0, 0}, 0400};
}

// What is wrong with the file `path`, of status `st`, against `expected` ("" when nothing). The file's one
// name is its only way in: a second link (in another account's name, or anywhere else) is a problem. With
// `anyGroup` only the user is compared (a tool not run as root owns what it writes). An access ACL (`acl`)
// grants beyond the mode bits: a problem too.
std::string Exposure(const std::string& path, const struct stat& st, bool acl, const Expected& expected,
                     bool anyGroup = false) {
  char text[160];
  if (st.st_uid != expected.owner.uid || (!anyGroup && st.st_gid != expected.owner.gid)) {
    std::snprintf(text, sizeof text, ": owned by %u:%u, wants %u:%u", static_cast<unsigned>(st.st_uid),
                  static_cast<unsigned>(st.st_gid), static_cast<unsigned>(expected.owner.uid),
                  static_cast<unsigned>(anyGroup ? st.st_gid : expected.owner.gid));
    return path + text;
  }
  if ((st.st_mode & 07777) != expected.mode) {
    std::snprintf(text, sizeof text, ": mode %04o, wants %04o", static_cast<unsigned>(st.st_mode & 07777),
                  static_cast<unsigned>(expected.mode));
    return path + text;
  }
  if (st.st_nlink != 1) {
    std::snprintf(text, sizeof text, ": %lu links, wants 1", static_cast<unsigned long>(st.st_nlink));
    return path + text;
  }
  if (acl)
    return path + ": an extended ACL (" + kAclNames[0] + ")";
  return {};
}

// What is wrong with dir/name against `expected` ("" when nothing); a folder that is not open holds nothing.
std::string FileProblem(const Folder& dir, const std::string& name, const Expected& expected) {
  const std::string path = dir.path + "/" + name;
  Entry e = ReadEntry(dir, name, 0);
  Wipe(e.text);
  if (!e.exists)
    return path + ": missing";
  if (e.error != 0 && !S_ISREG(e.st.st_mode))
    return ErrnoText("cannot look at " + path, e.error);
  if (S_ISLNK(e.st.st_mode))
    return path + ": a symbolic link";
  if (!S_ISREG(e.st.st_mode))
    return path + ": not a regular file";
  return Exposure(path, e.st, e.acl, expected);
}

// A folder on the way from the root to the credentials: the root and the system's folder below it (`etc`)
// must not be writable by others; the package's folders between that and the credential folder must be the
// tool user's (root on a panel) and writable by it alone; the credential folder and the broker folder,
// which provision owns, also have exactly mode 0755 (the accounts' users pass through to their credentials)
// and no extended ACL.
enum class Role { kSystem, kPackage, kOwn };

// What is wrong with the open folder `dir` in `role`, one line per problem; none when nothing.
std::vector<std::string> FolderProblems(const Folder& dir, Role role) {
  const std::string path = dir.path.empty() ? "/" : dir.path;
  struct stat st;
  if (fstat(dir.fd.fd, &st) != 0)
    return {ErrnoText("cannot look at " + path)};
  const auto mode = static_cast<unsigned>(st.st_mode & 07777);
  char text[160];
  std::vector<std::string> out;
  if (role == Role::kSystem) {
    if ((mode & 002) != 0) {
      std::snprintf(text, sizeof text, ": mode %04o, writable by others", mode);
      out.push_back(path + text);
    }
    return out;
  }
  if (st.st_uid != geteuid()) {
    std::snprintf(text, sizeof text, ": owned by %u, wants %u", static_cast<unsigned>(st.st_uid),
                  static_cast<unsigned>(geteuid()));
    out.push_back(path + text);
  }
  if (role == Role::kPackage && (mode & 022) != 0) {
    std::snprintf(text, sizeof text, ": mode %04o, writable by group or others", mode);
    out.push_back(path + text);
  }
  if (role == Role::kOwn && mode != 0755) {
    std::snprintf(text, sizeof text, ": mode %04o, wants 0755", mode);
    out.push_back(path + text);
  }
  if (role == Role::kOwn) {
    for (const char* acl : kAclNames) {
      if (HasAcl(dir.fd.fd, acl))
        out.push_back(path + ": an extended ACL (" + acl + ")");
    }
  }
  return out;
}

// Puts right the owner and mode of the open folder `dir` in `role` and removes its extended ACLs (a folder
// of the system's is only refused when others may write it).
std::string PutFolderRight(const Folder& dir, Role role, std::vector<std::string>* changes) {
  const std::vector<std::string> problems = FolderProblems(dir, role);
  if (problems.empty())
    return {};
  if (role == Role::kSystem)
    return problems.front();
  // The owner first: a folder that is not the tool user's is not its to change.
  struct stat st;
  if (fstat(dir.fd.fd, &st) != 0)
    return ErrnoText("cannot look at " + dir.path);
  const mode_t mode = role == Role::kOwn ? 0755 : st.st_mode & 07755;
  const bool fix = st.st_uid != geteuid() || (st.st_mode & 07777) != mode;
  if (st.st_uid != geteuid() && fchown(dir.fd.fd, geteuid(), getegid()) != 0)
    return ErrnoText("cannot put right the owner of " + dir.path);
  bool acls = false;
  for (const char* acl : kAclNames) {
    if (role == Role::kOwn && HasAcl(dir.fd.fd, acl)) {
      if (fremovexattr(dir.fd.fd, acl) != 0 && errno != ENODATA)
        return ErrnoText("cannot remove the extended ACL " + std::string(acl) + " of " + dir.path);
      acls = true;
    }
  }
  // After the ACLs: removing the access ACL leaves its mask as the group's bits.
  if (fstat(dir.fd.fd, &st) != 0 || ((st.st_mode & 07777) != mode && fchmod(dir.fd.fd, mode) != 0))
    return ErrnoText("cannot put right the mode of " + dir.path);
  if (changes != nullptr && acls)
    changes->push_back("removed the extended ACLs of " + dir.path);
  if (changes != nullptr && fix)
    changes->push_back("set owner and mode of " + dir.path);
  return {};
}

// The names of the folders from the root to the credential folder, the credential folder's last.
std::vector<std::string> CredentialPath() {
  std::vector<std::string> names;
  const std::string dir = platform::BusCredentialDir();
  for (size_t from = 0; from < dir.size();) {
    size_t end = dir.find('/', from);
    if (end == std::string::npos)
      end = dir.size();
    if (end > from)
      names.push_back(dir.substr(from, end - from));
    from = end + 1;
  }
  return names;
}

Role RoleOf(size_t index, size_t count) {
  return index + 1 == count ? Role::kOwn : index == 0 ? Role::kSystem : Role::kPackage;
}

// The longest credential file text worth reading: a credential and its newline, and one more byte.
constexpr size_t kCredentialReadLimit = kCredentialLength + 2;

// A credential file's text without its one trailing newline, or "" when it is not a credential.
std::string CredentialText(const Entry& e) {
  if (!e.regular || e.error != 0 || !CredentialWellFormed(e.text))
    return {};
  std::string out = e.text;
  if (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

// The credentials of every account in `credDir`, in table order; a missing or malformed one is empty.
std::vector<std::string> ReadCredentials(const Folder& credDir) {
  std::vector<std::string> out;
  for (const bus::account::LocalAccount* row : bus::account::kTable) {
    Entry e = ReadEntry(credDir, row->name, kCredentialReadLimit);
    out.push_back(CredentialText(e));
    Wipe(e.text);
  }
  return out;
}

// For each account, the first other account whose credential is the same file or the same text, or -1.
std::vector<int> SharedWith(const std::vector<Entry>& entries, const std::vector<std::string>& texts) {
  std::vector<int> out(entries.size(), -1);
  for (size_t i = 0; i < entries.size(); ++i) {
    for (size_t j = 0; j < entries.size() && out[i] < 0; ++j) {
      if (i == j || !entries[i].regular || !entries[j].regular)
        continue;
      const bool sameFile =
          entries[i].st.st_dev == entries[j].st.st_dev && entries[i].st.st_ino == entries[j].st.st_ino;
      const bool sameText = !texts[i].empty() && texts[i].size() == texts[j].size() &&
                            CRYPTO_memcmp(texts[i].data(), texts[j].data(), texts[i].size()) == 0;
      if (sameFile || sameText)
        out[i] = static_cast<int>(j);
    }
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

// The broker user's owner under `root`, when files are handed over to it (running as root, user not root):
// the system's own user when the root is "/", otherwise the root's etc/passwd.
std::string BrokerOwner(const Folder& root, const std::string& user, std::optional<FileOwner>* owner) {
  owner->reset();
  if (geteuid() != 0 || user == "root")
    return {};
  if (root.path.empty()) {
    struct passwd* pw = getpwnam(user.c_str());
    if (pw == nullptr)
      return "no such broker user: " + user;
    *owner = FileOwner{pw->pw_uid, pw->pw_gid};
    return {};
  }
  std::string text;
  if (std::string e = ReadDatabase(root, "passwd", &text); !e.empty())
    return e;
  // NAME:PASSWORD:UID:GID:...
  const std::vector<std::string> fields = FindRecord(text, user);
  const std::optional<unsigned> uid = fields.size() >= 4 ? ParseId(fields[2]) : std::nullopt;
  const std::optional<unsigned> gid = fields.size() >= 4 ? ParseId(fields[3]) : std::nullopt;
  if (!uid || !gid)
    return "no such broker user in " + root.path + "/etc/passwd: " + user;
  *owner = FileOwner{*uid, *gid};
  return {};
}

// The longest broker file worth reading.
constexpr size_t kBrokerFileLimit = 1 << 20;

// Writes `text` as dir/name unless the file holds it already with that owner and mode and one link.
std::string Refresh(const Folder& dir, const std::string& name, const std::string& text, mode_t mode,
                    const std::optional<FileOwner>& owner, std::vector<std::string>* changes) {
  const Entry e = ReadEntry(dir, name, kBrokerFileLimit);
  const bool same = e.regular && e.error == 0 && !e.acl && e.text == text && (e.st.st_mode & 07777) == mode &&
                    e.st.st_nlink == 1 &&
                    (!owner || (e.st.st_uid == owner->uid && e.st.st_gid == owner->gid));
  if (same)
    return {};
  if (changes != nullptr)
    changes->push_back("wrote " + dir.path + "/" + name);
  return WriteFile(dir, name, text, mode, owner);
}

// Writes the broker's three files into `dir`, the configuration naming `fileDir` as their folder and `user`
// as the broker's, the password file and access list handed over to `owner` when given.
std::string WriteBrokerFiles(const Folder& dir, const std::string& fileDir, const std::string& user,
                             const std::optional<FileOwner>& owner,
                             const std::vector<std::string>& credentials, std::vector<std::string>* changes) {
  for (size_t i = 0; i < credentials.size(); ++i) {
    if (credentials[i].empty())
      return std::string("no usable credential for ") + bus::account::kTable[i]->name;
  }
  const Entry existing = ReadEntry(dir, "passwd", kBrokerFileLimit);
  std::string passwd = existing.text;
  if (!existing.regular || existing.error != 0 || !PasswdMatches(passwd, credentials)) {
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
  Folder rootDir;
  if (std::string e = OpenRoot(root, &rootDir); !e.empty())
    return e;
  // The accounts are known before anything is written.
  Groups groups;
  if (std::string e = LoadGroups(rootDir, &groups); !e.empty())
    return e;
  std::optional<FileOwner> brokerOwner;
  if (std::string e = BrokerOwner(rootDir, brokerUser, &brokerOwner); !e.empty())
    return e;
  if (std::string e = PutFolderRight(rootDir, Role::kSystem, changes); !e.empty())
    return e;
  // Down to the credential folder one folder at a time, each put right before the next is opened.
  Folder credDir;
  std::string problem;
  if (OpenBelow(rootDir, "", false, &credDir, &problem) != Reach::kOpen)
    return problem;
  const std::vector<std::string> names = CredentialPath();
  for (size_t i = 0; i < names.size(); ++i) {
    Folder next;
    if (OpenBelow(credDir, names[i], true, &next, &problem) != Reach::kOpen)
      return problem;
    if (std::string e = PutFolderRight(next, RoleOf(i, names.size()), changes); !e.empty())
      return e;
    credDir = std::move(next);
  }
  Folder brokerDir;
  if (OpenBelow(credDir, "broker", true, &brokerDir, &problem) != Reach::kOpen)
    return problem;
  if (std::string e = PutFolderRight(brokerDir, Role::kOwn, changes); !e.empty())
    return e;
  const bool asRoot = geteuid() == 0;
  const size_t count = static_cast<size_t>(bus::account::kCount);

  // Every credential is looked at before any is written: a file linked under two names is seen by both.
  // One entry per account, assigned in place (no reallocation).
  std::vector<Entry> entries(static_cast<size_t>(bus::account::kCount));
  std::vector<std::string> texts;
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i] = ReadEntry(credDir, bus::account::kTable[i]->name, kCredentialReadLimit);
    texts.push_back(CredentialText(entries[i]));
    Wipe(entries[i].text);
  }
  const std::vector<int> shared = SharedWith(entries, texts);
  std::vector<bool> wellFormed;
  for (std::string& t : texts) {
    wellFormed.push_back(!t.empty());
    Wipe(t);
  }

  // Why each account gets a new credential, "" when its file is kept: all decided before the first is
  // written, so that a credential that cannot be put right leaves every file as it was. A credential that
  // others could read or that another name shares may be known to them: it is replaced, never merely handed
  // back. Whatever is not a regular file is replaced by one (the new file is renamed over the name; a link is
  // never followed).
  std::vector<std::string> why(count);
  std::vector<Expected> expected;
  for (size_t i = 0; i < count; ++i) {
    const char* name = bus::account::kTable[i]->name;
    const Entry& e = entries[i];
    const std::string path = credDir.path + "/" + name;
    expected.push_back(CredentialExpected(groups, name));
    if (!e.exists) {
      why[i] = "created " + path;
    } else if (e.error != 0) {
      return ErrnoText("cannot read " + path, e.error);
    } else if (S_ISDIR(e.st.st_mode)) {
      return path + " is a folder, not a credential";
    } else if (S_ISLNK(e.st.st_mode)) {
      why[i] = "replaced " + path + ": a symbolic link";
    } else if (!S_ISREG(e.st.st_mode)) {
      why[i] = "replaced " + path + ": not a regular file";
    } else if (!wellFormed[i]) {
      why[i] = "replaced malformed " + path;
    } else if (std::string p = asRoot ? Exposure(path, e.st, e.acl, expected[i])
                                      : Exposure(path, e.st, e.acl, {{geteuid(), 0}, expected[i].mode}, true);
               !p.empty()) {
      why[i] = "replaced " + p;
    } else if (shared[i] >= 0) {
      why[i] = "replaced " + path + ": the same credential as " + bus::account::kTable[shared[i]]->name;
    }
  }

  for (size_t i = 0; i < count; ++i) {
    if (why[i].empty())
      continue;
    unsigned char random[32];
    if (RAND_bytes(random, sizeof random) != 1)
      return "no random bytes for a credential";
    std::string text = Base64Url(random, sizeof random) + "\n";
    OPENSSL_cleanse(random, sizeof random);
    std::string error = WriteFile(credDir, bus::account::kTable[i]->name, text, expected[i].mode,
                                  asRoot ? std::optional<FileOwner>(expected[i].owner) : std::nullopt);
    Wipe(text);
    if (!error.empty())
      return error;
    if (changes != nullptr)
      changes->push_back(why[i]);
  }
  std::vector<std::string> credentials = ReadCredentials(credDir);
  std::string error =
      WriteBrokerFiles(brokerDir, BrokerDevicePath(), brokerUser, brokerOwner, credentials, changes);
  for (std::string& c : credentials)
    Wipe(c);
  return error;
}

std::vector<std::string> Check(const std::string& root, const std::string& brokerUser) {
  Folder rootDir;
  if (std::string e = OpenRoot(root, &rootDir); !e.empty())
    return {e};
  Groups groups;
  if (std::string e = LoadGroups(rootDir, &groups); !e.empty())
    return {e};
  std::vector<std::string> problems = FolderProblems(rootDir, Role::kSystem);
  // A missing folder holds nothing: each of its files is reported missing. One that is a link is not
  // looked into.
  Folder credDir;
  Folder brokerDir;
  std::string problem;
  Reach reach = OpenBelow(rootDir, "", false, &credDir, &problem);
  const std::vector<std::string> names = CredentialPath();
  for (size_t i = 0; i < names.size() && reach == Reach::kOpen; ++i) {
    Folder next;
    reach = OpenBelow(credDir, names[i], false, &next, &problem);
    if (reach == Reach::kOpen) {
      for (std::string& p : FolderProblems(next, RoleOf(i, names.size())))
        problems.push_back(std::move(p));
    }
    credDir = std::move(next);
  }
  if (reach == Reach::kRefused)
    return {problem};
  credDir.path = Rooted(root, platform::BusCredentialDir());
  if (reach == Reach::kOpen)
    reach = OpenBelow(credDir, "broker", false, &brokerDir, &problem);
  if (reach == Reach::kRefused)
    return {problem};
  brokerDir.path = credDir.path + "/broker";
  for (const Folder* dir : {&credDir, &brokerDir}) {
    if (dir->fd.fd < 0)
      problems.push_back(dir->path + ": missing");
  }
  if (brokerDir.fd.fd >= 0) {
    for (std::string& p : FolderProblems(brokerDir, Role::kOwn))
      problems.push_back(std::move(p));
  }

  // One entry per account, assigned in place (no reallocation).
  std::vector<Entry> entries(static_cast<size_t>(bus::account::kCount));
  std::vector<std::string> credentials;
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i] = ReadEntry(credDir, bus::account::kTable[i]->name, kCredentialReadLimit);
    credentials.push_back(CredentialText(entries[i]));
    Wipe(entries[i].text);
  }
  const std::vector<int> shared = SharedWith(entries, credentials);
  for (size_t i = 0; i < entries.size(); ++i) {
    const char* name = bus::account::kTable[i]->name;
    const std::string path = credDir.path + "/" + name;
    std::string p = FileProblem(credDir, name, CredentialExpected(groups, name));
    if (p.empty() && entries[i].error != 0)
      p = ErrnoText(path + ": cannot read", entries[i].error);
    if (p.empty() && credentials[i].empty())
      p = path + ": malformed (one line of 43 characters of base64url, 256 bits)";
    if (p.empty() && shared[i] >= 0)
      p = path + ": the same credential as " + bus::account::kTable[shared[i]]->name;
    if (!p.empty())
      problems.push_back(p);
  }

  std::optional<FileOwner> owner;
  if (std::string e = BrokerOwner(rootDir, brokerUser, &owner); !e.empty()) {
    problems.push_back(e);
  } else {
    const Expected brokerFile{owner.value_or(FileOwner{geteuid(), getegid()}), 0600};
    for (const char* name : {"passwd", "acl"}) {
      if (std::string p = FileProblem(brokerDir, name, brokerFile); !p.empty())
        problems.push_back(p);
    }
    const Entry passwd = ReadEntry(brokerDir, "passwd", kBrokerFileLimit);
    if (passwd.regular && !PasswdMatches(passwd.text, credentials))
      problems.push_back(brokerDir.path + "/passwd: does not hold exactly the current credentials");
    if (const Entry acl = ReadEntry(brokerDir, "acl", kBrokerFileLimit); acl.regular && acl.text != AclFile())
      problems.push_back(brokerDir.path + "/acl: not the account table's access lists");
    if (std::string p = FileProblem(brokerDir, "mosquitto.conf", {{geteuid(), getegid()}, 0644}); !p.empty())
      problems.push_back(p);
    const Entry conf = ReadEntry(brokerDir, "mosquitto.conf", kBrokerFileLimit);
    if (conf.regular && conf.text != ConfigFile(BrokerDevicePath(), brokerUser))
      problems.push_back(brokerDir.path + "/mosquitto.conf: not the generated configuration");
  }
  for (std::string& c : credentials)
    Wipe(c);
  return problems;
}

std::string WriteBrokerConfig(const std::string& dirArg, const std::string& user) {
  if (mkdir(dirArg.c_str(), 0755) != 0 && errno != EEXIST)
    return ErrnoText("cannot create " + dirArg);
  char resolved[PATH_MAX];
  if (realpath(dirArg.c_str(), resolved) == nullptr)
    return ErrnoText("cannot resolve " + dirArg);
  Folder dir;
  if (std::string e = OpenRoot(resolved, &dir); !e.empty())
    return e;
  dir.path = resolved;
  // This system's own credentials, reached from "/" as provision reaches them.
  Folder system;
  Folder credDir;
  std::string problem;
  if (std::string e = OpenRoot("/", &system); !e.empty())
    return e;
  if (OpenBelow(system, platform::BusCredentialDir(), false, &credDir, &problem) == Reach::kRefused)
    return problem;
  std::optional<FileOwner> owner;
  if (std::string e = BrokerOwner(system, user, &owner); !e.empty())
    return e;
  std::vector<std::string> credentials = ReadCredentials(credDir);
  std::string error = WriteBrokerFiles(dir, resolved, user, owner, credentials, nullptr);
  for (std::string& c : credentials)
    Wipe(c);
  if (error.rfind("no usable credential", 0) == 0)
    error += " in " + std::string(platform::BusCredentialDir()) + " (updater-busctl provision /)";
  return error;
}

}  // namespace busctl
