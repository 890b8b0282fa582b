#!/usr/bin/env bash
# scripts/check-layers on small trees of its own: the test-seam rule of installed code (a ...ForTesting name
# used anywhere but where it is declared or defined, an environment variable no installed binary documents)
# fails where code goes into an installed binary, and passes in tests, benchmarks and tools not installed.
set -u
checker=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-layers
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# The tree every case starts from: a seam declared and defined in util, called by its test; an installed
# tool that reads the one documented variable; and a tool that is not installed.
base() {
  rm -rf "$tmp/tree" && mkdir -p "$tmp/tree"/{util,app,platform,bench,tools/busctl,tools/devbox,tools/scratch}
  cd "$tmp/tree" || exit 1
  printf 'set(UPDATER_DEVICE_TOOLS busctl)\nset(UPDATER_HOST_TOOLS devbox)\n' >tools/CMakeLists.txt
  printf '#pragma once\nnamespace util {\n[[nodiscard]] bool ResetForTesting();\nclass A {\n  static int* countForTesting();\n};\n}\n' >util/a.h
  printf '#include "util/a.h"\nnamespace util {\nbool ResetForTesting() { return true; }\nint* A::countForTesting() { return nullptr; }\n}  // ResetForTesting\n' >util/a.cpp
  printf '#include "util/a.h"\nvoid T() { util::ResetForTesting(); }\n' >util/a_test.cpp
  printf '#include <cstdlib>\nconst char* d = std::getenv("DEVDATA_SHM_DIR");\nconst char* t = "ResetForTesting()";\n' >tools/busctl/main.cpp
  printf '#include "util/a.h"\nvoid B() { util::ResetForTesting(); }\n' >bench/b.cpp
  printf '#include <cstdlib>\n#include "util/a.h"\nvoid S() { util::ResetForTesting(); std::getenv("X"); }\n' >tools/scratch/s.cpp
  git init -q . && git add -A
}

# expected status | file | its code | part of the report
cases=(
  "0|||check-layers: 6 files"
  "1|app/main.cpp|void M() { util::ResetForTesting(); }|uses the test seam util::ResetForTesting"
  "1|app/main.cpp|int* p = util::A::countForTesting();|uses the test seam util::A::countForTesting"
  "1|platform/c.cpp|int C(util::A* a) { return a->countForTesting() != nullptr; }|uses the test seam countForTesting"
  "1|util/d.cpp|int* D() { return util::A::countForTesting(); }|uses the test seam util::A::countForTesting"
  "1|platform/e.cpp|bool idForTesting = false; bool E() { return idForTesting; }|uses the test seam idForTesting"
  "1|tools/busctl/f.cpp|const char* f = std::getenv(\"BUSCTL_CLIENT_ID\");|reads the environment variable BUSCTL_CLIENT_ID"
  "1|tools/busctl/g.cpp|const char* g(const char* n) { return getenv(n); }|by a computed name"
  "0|tools/busctl/h_test.cpp|const char* h = std::getenv(\"BUSCTL_CLIENT_ID\");|files follow"
  "0|app/i.cpp|// util::ResetForTesting() is for tests|files follow"
)
for c in "${cases[@]}"; do
  IFS='|' read -r want file code msg <<<"$c"
  base
  if [ -n "$file" ]; then
    printf '%s\n' "$code" >"$file" && git add -A
  fi
  rc=0
  out=$("$checker" "$tmp/tree" 2>&1) || rc=$?
  [ "$rc" = "$want" ] || fail "${file:-the base tree}: exit $rc, expected $want: $out"
  grep -qF -- "$msg" <<<"$out" || fail "${file:-the base tree}: the report lacks '$msg': $out"
  echo "ok   ${file:-the base tree}: exit $rc"
done
echo PASS
