#pragma once
// Small configuration files that decide what the process trusts (the image keys, the rollback floor, the
// bus credential), read without trusting the file system: opened without following a link and without
// blocking (a FIFO or a device never holds the process up), then judged on the open file: a regular file,
// owned by root (or, where the caller allows it, by the process's own user), not writable by others, and not
// larger than the caller's limit. Reentrant.

#include <cstddef>
#include <string>

namespace platform {

enum class LocalFileRefusal {
  kNone,
  kMissing,     // no such file (ENOENT)
  kLink,        // a symbolic link
  kNotRegular,  // a directory, FIFO, device or socket
  kOwner,       // owned by another user
  kWritable,    // writable by others
  kTooLarge,    // more bytes than the limit
  kUnreadable,  // any other failure to open or read
};

enum class OwnerRule {
  kRoot,        // root only
  kRootOrSelf,  // root or the process's effective user
};

// Reads the whole file at `path` into `out` when it passes the checks above and holds at most `maxBytes`
// bytes. `out` is cleared on any refusal; after kUnreadable errno tells why.
LocalFileRefusal ReadLocalFile(const char* path, size_t maxBytes, OwnerRule owner, std::string& out);

// A few words for a refusal, for a log line ("a symbolic link", "writable by others", ...).
const char* LocalFileRefusalText(LocalFileRefusal refusal);

}  // namespace platform
