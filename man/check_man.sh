#!/usr/bin/env bash
# Reads every manual page in folder $1 with man's warnings on: a page with a warning, or fewer pages than
# $2, fails. Each page must have the sections that engineers look for, name itself by its file's name, keep
# its usage lines in its synopsis and name in SEE ALSO only pages among these. Every further argument is a
# path that the process's page (section 8) names both in WHAT IT READS and in FILES.
set -u
dir=$1 want=$2
shift 2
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
  # A page names what it documents by the page's own (installed) name.
  name=$(basename "$page")
  name=${name%.*}
  grep -A1 -x NAME <<<"$text" | grep -qE "^ +$name +- " || {
    echo "FAIL: $page: NAME does not begin with $name: $(grep -A1 -x NAME <<<"$text" | tail -1)"
    fail=1
  }
  # Every usage line belongs to the synopsis: a line that does not fit one ("or:" or a continuation) falls
  # out of it into the description.
  if grep -qE '^ +or: ' <<<"$text"; then
    echo "FAIL: $page: a usage line fell out of the synopsis: $(grep -E '^ +or: ' <<<"$text" | head -1)"
    fail=1
  fi
  # Every page that SEE ALSO names is one of these.
  while read -r ref; do
    [ -e "$dir/${ref%(*}.$(tr -dc 0-9 <<<"$ref")" ] || {
      echo "FAIL: $page: SEE ALSO names $ref, which is not among these pages"
      fail=1
    }
  done < <(sed -n '/^SEE ALSO$/,/^[^ ]/p' <<<"$text" | grep '^ ' | grep -oE '[a-zA-Z0-9_-]+\([18]\)')
  if [[ $page == *.8 ]]; then
    for path in "$@"; do
      for section in "WHAT IT READS" FILES; do
        sed -n "/^$section\$/,/^[^ ]/p" <<<"$text" | grep -qF -- "$path" || {
          echo "FAIL: $page: $section does not name $path"
          fail=1
        }
      done
    done
  fi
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
