#!/usr/bin/env bash
# Reads every manual page in folder $1 with man's warnings on: a page with a warning, or fewer pages than
# $2, fails. Each page must have the sections that engineers look for.
set -u
dir=$1 want=$2
fail=0
count=0
for page in "$dir"/*.[18]; do
  [ -e "$page" ] || continue
  count=$((count + 1))
  warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "FAIL: $page: $warnings"
    fail=1
  fi
  text=$(MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null)
  # help2man makes the help's "Exit status:" a subsection; the process's page has a section of its own.
  for heading in NAME SYNOPSIS DESCRIPTION "(EXIT STATUS|   Exit status:)"; do
    grep -qE "^$heading$" <<<"$text" || {
      echo "FAIL: $page has no heading $heading"
      fail=1
    }
  done
done
[ "$count" -ge "$want" ] || { echo "FAIL: $count pages in $dir, expected $want"; fail=1; }
[ $fail = 0 ] && echo "PASS: $count pages"
exit $fail
