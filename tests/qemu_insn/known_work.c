// Known numbers of instructions for the qemu_insn plugin's test (plugin_test.sh), cross-built for 32-bit ARM.
//   known_work threads      three threads at once, each: 8 windows of 2 x 1,000,000 instructions on its own
//                           tag T, then 8 windows of none on tag T+1 (T = 2, 4, 6)
//   known_work unpaired     a close with no open (tag 10), an open while one is open (tag 11 twice), then
//                           one window of 2 x 1,000 on tag 11
#include <pthread.h>
#include <stdint.h>
#include <string.h>

#include "tools/qemu_insn/marker.h"

// Exactly two instructions per iteration (subs, bne) after the same two (cmp, beq) whatever n is.
__attribute__((noinline)) static void Spin(unsigned n) {
  __asm__ volatile(
      "cmp %0, #0\n\t"
      "beq 2f\n"
      "1:\n\t"
      "subs %0, %0, #1\n\t"
      "bne 1b\n"
      "2:"
      : "+r"(n)
      :
      : "cc");
}

__attribute__((noinline)) static void Window(unsigned tag, unsigned n) {
  qemu_insn_open(tag);
  Spin(n);
  qemu_insn_close(tag);
}

static void* Thread(void* tag) {
  const unsigned t = (unsigned)(uintptr_t)tag;
  for (int i = 0; i < 8; ++i)
    Window(t, 1000000);
  for (int i = 0; i < 8; ++i)
    Window(t + 1, 0);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "threads") == 0) {
    pthread_t others[2];
    for (unsigned i = 0; i < 2; ++i) {
      if (pthread_create(&others[i], NULL, Thread, (void*)(uintptr_t)(4 + 2 * i)) != 0)
        return 1;
    }
    Thread((void*)(uintptr_t)2);
    for (unsigned i = 0; i < 2; ++i)
      pthread_join(others[i], NULL);
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "unpaired") == 0) {
    qemu_insn_close(10);
    qemu_insn_open(11);
    Window(11, 1000);
    return 0;
  }
  return 2;
}
