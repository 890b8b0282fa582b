#pragma once
// Named shared-memory segments published by the device's other processes.
//
// This process only reads them: segments are opened read-only and never created. Names must be plain segment
// names (letters, digits, '.', '_', '-'; not "." or ".."; at most 200 bytes); anything else is refused as if
// the segment did not exist. Segment contents are in the device's native byte order. Thread-safe: every call
// works on its own handle.
//
// A segment is only taken from a regular file of the segment folder that is owned by root (or by this
// process's own user) and not writable by others; it is opened without following a link and without
// blocking, so a FIFO or a device node in its place never stalls the caller. Anything else is refused, with
// the kind of refusal reported to the caller, who decides what to say about it.

#include <cstddef>
#include <cstdint>

namespace platform {

// An open segment; 0 is no handle.
using IpcShmHandle = uintptr_t;

// Why a segment was not opened.
enum class ShmRefusal {
  kNone,              // opened (or, for the size query, found)
  kMissing,           // no such segment, or a refused name
  kLink,              // a symbolic link
  kNotRegular,        // a FIFO, socket, device node or folder
  kWrongOwner,        // owned by another user than root or this process's own
  kWritableByOthers,  // writable by users other than its owner and group
  kUnreadable,        // exists but cannot be opened or read (permissions, I/O)
  kTooSmall,          // shorter than the size asked for
};

// Size of the named segment in bytes, or 0 when it does not exist, the name is refused or the segment is
// refused as above (then `*refusal`, when given, says why).
size_t GetSharedMemAllocSize(const char* name, ShmRefusal* refusal = nullptr);

// Opens the named segment for reading, needing at least `size` bytes of it to exist, and reads those `size`
// bytes (never more, however large the segment claims to be); 0 on failure, with `*refusal`, when given,
// saying why.
IpcShmHandle OpenIpcSharedMem(const char* name, size_t size, ShmRefusal* refusal = nullptr);

// Sets `*address` to the bytes read at open and `*size` to their number (the size asked for at open); nonzero
// on success. The bytes are a copy in this process, so a publisher that shrinks the segment meanwhile cannot
// make a read fault; they live until CloseIpcSharedMem.
int RetreiveIpcSharedMemAddress(IpcShmHandle handle, const uint8_t** address, size_t* size);

// Releases the handle and its bytes and sets `*handle` to 0. Accepts a 0 handle.
void CloseIpcSharedMem(IpcShmHandle* handle);

}  // namespace platform
