// qemu_insn: a TCG plugin for qemu user-mode emulation that counts the guest instructions executed, per
// thread, inside the windows a program marks (marker.h), and the whole run's. At the end it writes through
// the emulator's log (run with `-d plugin -D FILE`):
//
//   qemu_insn: insns TOTAL                      every guest instruction of the run, all threads
//   qemu_insn: tag T windows W insns I          per tag used: windows closed, instructions inside them
//   qemu_insn: faults F                         marks that did not pair up (0 when the counts hold)
//
//   qemu-arm -cpu cortex-a7 -plugin build/tools/qemu_insn.so -d plugin -D counts.log PROGRAM ARGS...
//
// Every translated block gets a callback that adds its instruction count to the executing vCPU's counter
// (in user mode one vCPU per guest thread), so threads never share a counter and none is lost. A block is
// counted when it starts; the emulator ends a block at each system call, so a window holds exactly the
// instructions from the one after the opening mark's call to the closing mark's call.
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "marker.h"
#include "plugin_api.h"

QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;

enum { kMaxVcpus = 256 };

// One guest thread's counter and open window, written by that thread only; a line of its own each.
struct vcpu {
  uint64_t insns;
  uint64_t windowStart;
  int openTag;  // -1: no window open
} __attribute__((aligned(64)));

static struct vcpu vcpus[kMaxVcpus];
// Per tag, added to at each close, from whichever thread closes.
static uint64_t tagInsns[QEMU_INSN_TAGS];
static uint64_t tagWindows[QEMU_INSN_TAGS];
// Marks that do not pair up, and threads past the table (their instructions are in no counter).
static uint64_t faults;
static uint64_t uncountedInsns;

static void OnBlock(unsigned int vcpuIndex, void* insns) {
  const uint64_t n = (uint64_t)(uintptr_t)insns;
  if (vcpuIndex < kMaxVcpus)
    vcpus[vcpuIndex].insns += n;
  else
    __atomic_fetch_add(&uncountedInsns, n, __ATOMIC_RELAXED);
}

static void OnTranslate(qemu_plugin_id_t id, struct qemu_plugin_tb* tb) {
  (void)id;
  const uintptr_t n = qemu_plugin_tb_n_insns(tb);
  qemu_plugin_register_vcpu_tb_exec_cb(tb, OnBlock, QEMU_PLUGIN_CB_NO_REGS, (void*)n);
}

static void OnSyscall(qemu_plugin_id_t id, unsigned int vcpuIndex, int64_t num, uint64_t a1, uint64_t a2,
                      uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8) {
  (void)id, (void)num, (void)a3, (void)a4, (void)a5, (void)a6, (void)a7, (void)a8;
  if (a1 != QEMU_INSN_MAGIC)
    return;
  const uint64_t tag = a2 >> 1;
  if (vcpuIndex >= kMaxVcpus || tag >= QEMU_INSN_TAGS) {
    __atomic_fetch_add(&faults, 1, __ATOMIC_RELAXED);
    return;
  }
  struct vcpu* const v = &vcpus[vcpuIndex];
  if (a2 & 1) {
    if (v->openTag >= 0)
      __atomic_fetch_add(&faults, 1, __ATOMIC_RELAXED);  // the earlier window is dropped
    v->openTag = (int)tag;
    v->windowStart = v->insns;
    return;
  }
  if (v->openTag != (int)tag) {
    __atomic_fetch_add(&faults, 1, __ATOMIC_RELAXED);
    v->openTag = -1;
    return;
  }
  v->openTag = -1;
  __atomic_fetch_add(&tagInsns[tag], v->insns - v->windowStart, __ATOMIC_RELAXED);
  __atomic_fetch_add(&tagWindows[tag], 1, __ATOMIC_RELAXED);
}

static void OnExit(qemu_plugin_id_t id, void* userdata) {
  (void)id, (void)userdata;
  char line[128];
  uint64_t total = __atomic_load_n(&uncountedInsns, __ATOMIC_RELAXED);
  uint64_t open = 0;
  for (unsigned i = 0; i < kMaxVcpus; ++i) {
    total += vcpus[i].insns;
    open += vcpus[i].openTag >= 0;
  }
  snprintf(line, sizeof line, "qemu_insn: insns %" PRIu64 "\n", total);
  qemu_plugin_outs(line);
  for (unsigned tag = 0; tag < QEMU_INSN_TAGS; ++tag) {
    const uint64_t windows = __atomic_load_n(&tagWindows[tag], __ATOMIC_RELAXED);
    if (windows == 0)
      continue;
    snprintf(line, sizeof line, "qemu_insn: tag %u windows %" PRIu64 " insns %" PRIu64 "\n", tag, windows,
             __atomic_load_n(&tagInsns[tag], __ATOMIC_RELAXED));
    qemu_plugin_outs(line);
  }
  // A thread still inside a window at the end, or one past the table, also makes the counts incomplete.
  const uint64_t uncounted = __atomic_load_n(&uncountedInsns, __ATOMIC_RELAXED) != 0;
  snprintf(line, sizeof line, "qemu_insn: faults %" PRIu64 "\n",
           __atomic_load_n(&faults, __ATOMIC_RELAXED) + open + uncounted);
  qemu_plugin_outs(line);
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info, int argc,
                                           char** argv) {
  (void)argv;
  if (info->system_emulation) {
    fprintf(stderr, "qemu_insn: user-mode emulation only (qemu-ARCH, not qemu-system-ARCH)\n");
    return 1;
  }
  if (argc != 0) {
    fprintf(stderr, "qemu_insn: takes no arguments\n");
    return 1;
  }
  for (unsigned i = 0; i < kMaxVcpus; ++i)
    vcpus[i].openTag = -1;
  qemu_plugin_register_vcpu_tb_trans_cb(id, OnTranslate);
  qemu_plugin_register_vcpu_syscall_cb(id, OnSyscall);
  qemu_plugin_register_atexit_cb(id, OnExit, NULL);
  return 0;
}
