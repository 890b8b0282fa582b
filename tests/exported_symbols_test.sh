#!/usr/bin/env bash
# The updater executable defines crc32 and CalcCrc32 as functions in its dynamic symbol table.
set -u
bin=$1
syms=$(nm -D --defined-only "$bin") || { echo "nm failed on $bin"; exit 1; }
fail=0
for name in crc32 CalcCrc32; do
  if ! grep -qE "^[0-9a-f]+ T ${name}\$" <<<"$syms"; then
    echo "missing exported function: $name"; fail=1
  else
    echo "exported: $(grep -E " T ${name}\$" <<<"$syms")"
  fi
done
exit $fail
