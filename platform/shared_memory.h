#pragma once
// Named shared-memory segments published by the device's other processes.
//
// This process only reads them: segments are opened read-only and never created. Names must be plain segment
// names (letters, digits, '.', '_', '-'; not "." or ".."; at most 200 bytes); anything else is refused as if
// the segment did not exist. Segment contents are in the device's native byte order. Thread-safe: every call
// works on its own handle.

#include <cstddef>
#include <cstdint>

namespace platform {

// An open segment; 0 is no handle.
using IpcShmHandle = uintptr_t;

// Size of the named segment in bytes, or 0 when it does not exist or the name is refused.
size_t GetSharedMemAllocSize(const char* name);

// Opens the named segment for reading, needing at least `size` bytes of it to exist; 0 on failure.
IpcShmHandle OpenIpcSharedMem(const char* name, size_t size);

// Sets `*address` to the segment's bytes in this process and `*size` to the segment's full size; nonzero on
// success. The bytes are those the segment held at open (a copy in this process, so a publisher that shrinks
// the segment meanwhile cannot make a read fault); they live until CloseIpcSharedMem.
int RetreiveIpcSharedMemAddress(IpcShmHandle handle, const uint8_t** address, size_t* size);

// Releases the handle and its bytes and sets `*handle` to 0. Accepts a 0 handle.
void CloseIpcSharedMem(IpcShmHandle* handle);

}  // namespace platform
