#pragma once
// Where the logins of the local broker accounts come from (the public call is
// BuildMqttLocalAccountCredentials in platform/mqtt_client.h). Reentrant.
//
// Every account has a credential of its own: a random text (busctl provision writes 43 characters of
// base64url, 256 bits) in the file CREDENTIAL_DIR/<account name>, owned by root, readable by root and by
// the group of the user its process runs as (mode 0440, or 0400 where there is no such group). A process
// reads only its own file; nothing in one file says anything about another account's password. The broker
// holds only salted hashes of them.
//
// User name: the account name. Password: the file's text without one trailing newline, passed on as it is
// (never logged or printed). A file whose text is empty, longer than 63 characters or holds a NUL, a
// carriage return or a second line is refused.

#include <string>

namespace platform {

// The folder of the account credentials (a build-time setting, UPDATER_BUS_CREDENTIAL_DIR).
const char* BusCredentialDir();

// The credential file of `accountName` in `dir`: "dir/accountName".
std::string BusCredentialPath(const char* dir, const char* accountName);

// BuildMqttLocalAccountCredentials with the credential read from `dir`. Nonzero on success; 0 when the name
// is empty, longer than 63 characters or holds a '/', the suffix is empty, or the file is missing,
// unreadable or malformed. On failure both buffers are left zero-filled and, when `error` is not null, it
// receives the errno of the failure (EINVAL for a malformed file or a bad name).
int BuildMqttCredentialsFromDir(const char* dir, const char* accountName, const char* accountSuffix,
                                char* userName, char* password, int* error = nullptr);

// Why the login of `accountName` cannot be built from BusCredentialDir(), as one line that names the file
// ("cannot read the bus credential '/etc/updater/bus/Updater': No such file or directory", "the bus
// credential '...' is refused: owned by another user"); empty when it can. The file is read only when it is
// a regular file owned by root or the process's own user and not writable by others (ReadLocalFile).
std::string DescribeBusCredentialProblem(const char* accountName);
// The same for the credential in `dir`.
std::string DescribeBusCredentialProblem(const char* dir, const char* accountName);

}  // namespace platform
