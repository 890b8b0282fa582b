#pragma once
// The bus set-up of the device, generated from the local account table: a random credential per account
// (platform/mqtt_credentials.h), and a mosquitto configuration with its password file (salted hashes of the
// credentials) and access-control file. Reentrant.
//
// Layout under a root folder ROOT ("/" on the device, an image or box folder elsewhere), CRED being the
// build's credential folder (UPDATER_BUS_CREDENTIAL_DIR, /etc/updater/bus by default):
//   ROOT/CRED/<Account>              the account's credential: root-owned, group = the group named after the
//                                    account in lower case (e.g. "updater", "panelapi") where it exists,
//                                    mode 0440 then, 0400 otherwise; one link, no extended ACL, the
//                                    account's own text
//   ROOT/CRED/broker/mosquitto.conf  the broker configuration (0644, owned by the tool's user), naming the
//                                    two files below by their device paths (CRED/broker/...)
//   ROOT/CRED/broker/passwd          user name and $7$ hash per account (0600, owned by the broker user)
//   ROOT/CRED/broker/acl             the access lists (0600, owned by the broker user)
// ROOT/CRED and ROOT/CRED/broker are 0755, owned by the tool's user (root on a panel), without extended ACLs;
// the folders between them and the first one below ROOT (e.g. ROOT/etc/updater) are the tool user's and not
// writable by group or others; ROOT itself and that first folder (ROOT/etc) are not writable by others.
// Groups and the broker user are looked up in ROOT/etc/group and ROOT/etc/passwd (the system's own when ROOT
// is "/"), read without following a link; provision writes nothing when they cannot be read.

#include <cstddef>
#include <string>
#include <vector>

#include "bus/local_accounts.h"

namespace busctl {

// Iterations of PBKDF2-HMAC-SHA512 in generated password hashes (the broker's own tool uses the same count).
inline constexpr int kPbkdf2Iterations = 101;

// One password-file entry value in the broker's own hash format: "$7$ITER$SALT$HASH", SALT and HASH in
// standard base64, HASH = PBKDF2-HMAC-SHA512(password, salt, ITER iterations, 64 bytes). Empty on failure.
std::string PasswordHash(const std::string& password, const std::string& salt, int iterations);

// The same with a fresh 12-byte random salt. Empty on failure.
std::string PasswordHash(const std::string& password);

// Characters of a credential: 256 random bits in unpadded base64url.
inline constexpr size_t kCredentialLength = 43;

// Whether `text` is a credential as Provision writes it: kCredentialLength characters of base64url encoding
// 256 bits, optionally ending in a newline.
bool CredentialWellFormed(const std::string& text);

// Whether `entry` ("$7$ITER$SALT$HASH") is a hash of `password`.
bool HashMatches(const std::string& entry, const std::string& password);

// The access lines of one account as the broker must read them: the table's lines without their trailing
// blank.
std::string AccessLines(const bus::account::LocalAccount& row);

// The whole access-control file: one "user NAME" block per account in table order, blocks apart by a blank
// line.
std::string AclFile();

// The configuration: localhost port 1883 only, no anonymous clients, the two files in `dir`, broker user
// `user`, and the limits on what one client can make the broker hold.
std::string ConfigFile(const std::string& dir, const std::string& user);

// Creates every missing credential under `root` with its owner and mode and replaces, with a new random
// credential, every one that may be known beyond its account: not a regular file (a link or FIFO is
// replaced, never followed or opened), malformed (not CredentialWellFormed, empty included), of another
// owner or mode, with an extended ACL, with a second link (hard-linked under two accounts or anywhere else),
// or the same text as another account's; what to replace is decided before anything is written. Puts right
// the owner and mode of the credential and broker folders (removing their extended ACLs) and of the
// package's folders above them, as in the layout above, and refuses when ROOT or ROOT/etc is writable by
// others or the accounts cannot be read. Writes the broker's files where their content, owner, ACL or link
// count would change (the password file is kept while every entry matches its account's credential). The
// folders below `root` are reached one name at a time and never through a symbolic link (that is an error:
// nothing is written anywhere); a FIFO or device is looked at, never opened. One line per change goes to
// `changes`. Empty on success, otherwise the reason.
std::string Provision(const std::string& root, const std::string& brokerUser,
                      std::vector<std::string>* changes);

// What `Provision` would have to change or refuses under `root`: one line per missing, malformed, badly
// owned, linked, ACL-carrying or shared file or folder and per stale password entry, reached as Provision
// reaches them. Empty when all is in order.
std::vector<std::string> Check(const std::string& root, const std::string& brokerUser);

// Writes mosquitto.conf, passwd and acl into `dir` (created if missing) from the credentials in the
// credential folder of this system, as Provision does for its broker folder. Empty on success, otherwise the
// reason.
std::string WriteBrokerConfig(const std::string& dir, const std::string& user);

}  // namespace busctl
