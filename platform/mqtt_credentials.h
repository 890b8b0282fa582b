#pragma once

namespace platform {

// How the logins of the local broker accounts are made (the public call is BuildMqttLocalAccountCredentials
// in platform/mqtt_client.h). Reentrant.
//
// User name: the account name. Password: HMAC-SHA256 keyed with the device's bus secret (every byte of the
// secret file) over the account name followed by the account suffix, written as 43 characters of unpadded
// base64url. Nobody without the secret can compute a password; the broker set-up stores only salted hashes of
// them.

// Path of the root-only file that holds the per-device bus secret (a build-time setting).
const char* BusSecretPath();

// BuildMqttLocalAccountCredentials with the secret read from `secretPath`. Nonzero on success; 0 when the
// name is empty or longer than 63 characters, the suffix is empty, or the file is missing, unreadable, empty
// or larger than 4096 bytes. On failure both buffers are left zero-filled.
int BuildMqttCredentialsWithSecretFile(const char* secretPath, const char* accountName,
                                       const char* accountSuffix, char* userName, char* password);

}  // namespace platform
