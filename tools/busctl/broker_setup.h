#pragma once
// The broker set-up of the device, generated from the local account table and the bus secret: a mosquitto
// configuration, its password file and its access-control file. Reentrant.

#include <string>

#include "bus/local_accounts.h"

namespace busctl {

// Iterations of PBKDF2-HMAC-SHA512 in generated password hashes (the broker's own tool uses the same count).
inline constexpr int kPbkdf2Iterations = 101;

// One password-file entry value in the broker's own hash format: "$7$ITER$SALT$HASH", SALT and HASH in
// standard base64, HASH = PBKDF2-HMAC-SHA512(password, salt, ITER iterations, 64 bytes). Empty on failure.
std::string PasswordHash(const std::string& password, const std::string& salt, int iterations);

// The same with a fresh 12-byte random salt. Empty on failure.
std::string PasswordHash(const std::string& password);

// The access lines of one account as the broker must read them: the table's lines without their trailing
// blank.
std::string AccessLines(const bus::account::LocalAccount& row);

// The whole access-control file: one "user NAME" block per account in table order, blocks apart by a blank
// line.
std::string AclFile();

// The configuration: localhost port 1883 only, no anonymous clients, the two files in `dir`, broker user
// `user`.
std::string ConfigFile(const std::string& dir, const std::string& user);

// Writes mosquitto.conf, passwd and acl into `dir` (created if missing). The password file gets one line per
// account with the hash of the account's derived password; it and the access file are mode 0600 and owned by
// `user` (when run as root), the configuration 0644. Every file is written under a temporary name and
// renamed. Returns an empty text on success, otherwise the reason.
std::string WriteBrokerConfig(const std::string& dir, const std::string& user);

}  // namespace busctl
