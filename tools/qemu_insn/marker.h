#pragma once
// Windows of a program's own work for the qemu_insn plugin, which counts the guest instructions that each
// thread executes between the two marks of a window. A mark is a getpid system call with two extra
// arguments, which the kernel ignores: a program run without the plugin (or on the device itself) only pays
// for the call.
//
//   qemu_insn_open(3);
//   work();
//   qemu_insn_close(3);   // the plugin adds this thread's instructions since the open to tag 3
//
// Tags are 0 to QEMU_INSN_TAGS - 1. A thread has at most one window open; windows of different threads may
// overlap and are counted apart. Usable from C++ and from C with the GNU or default extensions (syscall).

#include <sys/syscall.h>
#include <unistd.h>

// The first argument of a mark: "INSN" in ASCII, below 2^31 so that a 32-bit guest's register reaches the
// plugin with the same value however it is widened.
#define QEMU_INSN_MAGIC 0x494e534eu
#define QEMU_INSN_TAGS 64u

// The second argument: the tag shifted left by one, and 1 for an open, 0 for a close.
static inline void qemu_insn_open(unsigned tag) {
  syscall(SYS_getpid, QEMU_INSN_MAGIC, tag << 1 | 1u);
}
static inline void qemu_insn_close(unsigned tag) {
  syscall(SYS_getpid, QEMU_INSN_MAGIC, tag << 1);
}
