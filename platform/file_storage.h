#pragma once
// Persistent storage of named records: one file per name in the storage folder, each holding the record's
// bytes together with the version they were stored with.
//
// File format (little-endian), 20-byte header then the bytes:
//   0  magic "UPST"
//   4  format of this file (1)
//   8  version the bytes were stored with
//   12 length of the bytes
//   16 CRC-32 over bytes 4..15 of the header and then the bytes
// A store is atomic: the file is written under a temporary name of its own in the same folder (".NAME." and
// six unique characters, created exclusively), synced, renamed over the old one and the folder is synced, so
// after a power cut the name holds the old record or the new one, never a mix. A torn, truncated or corrupted file, or one asked for with another version or length than it holds,
// reads as failure, never as good data.
//
// Only regular files are read, never through a link and without blocking on a FIFO; a file that is anything
// else, or whose declared length exceeds kMaxStoredLength, reads as absent.
//
// Names must stay inside the folder: an empty name, one containing '/' or starting with '.' (which covers "."
// and "..", and keeps the temporary files out of the record namespace) is refused.
//
// A store that is cut off (power cut, killed process) may leave its temporary file behind; it is a hidden
// name, never read as a record.
//
// Thread-safe, also across processes: concurrent stores of one name leave one of them whole; reads need no
// lock. `SetFileStorageFolder` is meant for start-up (tools, tests) and must not race with the other calls.

#include <cstdint>
#include <string>

namespace platform {

// The longest record a file may hold (header not counted): room for a blob of several records of the
// largest settings layout (the settings' version table checks that), and a bound on what a hostile file in
// the folder can make a reader allocate.
inline constexpr uint32_t kMaxStoredLength = 1u << 20;

// Filled by `GetFileStorageInfo`, in this order.
struct StorageInfo {
  uint32_t present;  // nonzero when a record with a sound header is stored under the name
  uint32_t size;     // its length in bytes
  uint32_t version;  // the version it was stored with
};

// The folder that holds the records; by default the build setting UPDATER_STORAGE_DIR.
void SetFileStorageFolder(const std::string& folder);
const std::string& FileStorageFolder();

// True when `name` may name a record (see above).
[[nodiscard]] bool IsSafeStorageName(const char* name);

// Fills `info` for the record under `name` from its header; a missing, unreadable or malformed file (bad
// magic, unknown format, file length that disagrees with the header) and an unsafe name report present = 0.
// Returns `info->present`. `flags` is reserved and must be 0.
int GetFileStorageInfo(const char* name, StorageInfo* info, int flags);

// Reads the bytes stored under `name` into `buffer`. Returns nonzero on success; 0 when the name is unsafe,
// the file is missing or malformed, its checksum does not match, or it holds another version or length than
// asked. On failure the buffer's contents are unspecified. `flags` is reserved and must be 0.
int ReadFromFileStorage(uint32_t version, const char* name, uint8_t* buffer, uint32_t size, int flags);

// Stores `size` bytes under `name` with `version`, replacing what was there atomically. Returns nonzero on
// success; 0 when the name is unsafe, the data pointer is null with a nonzero size, or a step of the write
// failed. A failure before the rename leaves the old record as it was; one after it (syncing the folder)
// leaves the new record in place, perhaps not yet durable. `flags` is reserved and must be 0.
int StoreToFileStorage(uint32_t version, const char* name, const uint8_t* data, uint32_t size, int flags);

// Points inside a store where a test may stop the process to show what a power cut leaves behind.
enum class StoreStep {
  kHeaderWritten,  // the temporary file holds only the header
  kTempSynced,     // the temporary file is complete and synced, not yet renamed
  kRenamed,        // renamed over the old record, folder not yet synced
};
using StoreStepHook = void (*)(StoreStep step);
// Installs a hook called at each of the steps above (null removes it). For tests only.
void SetStoreStepHookForTesting(StoreStepHook hook);

}  // namespace platform
