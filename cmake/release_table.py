#!/usr/bin/env python3
"""Turns the release-data file (updater/release_table.csv, or the one UPDATER_RELEASE_TABLE names) into the
C++ fragment that updater/release_table.cpp includes, after checking its schema.

    release_table.py CSV [--out INC]   exit 0 and "placeholder" or "real" on standard output; 1 with one
                                        line "CSV:LINE: reason" on standard error for a file that breaks
                                        the schema (nothing written then)
"""
import argparse
import os
import re
import sys

kRows = 13
kHeader = "row,releaseId1,releaseId2,sha256Pin"
kPlaceholder = re.compile(r"^#\s*placeholder\b", re.IGNORECASE)
kIdentity = re.compile(r"^0x[0-9A-Fa-f]{1,16}$")
kPin = re.compile(r"^[0-9a-f]{64}$")


class SchemaError(Exception):
    pass


def parse(text):
    """Returns (rows, placeholder); rows[i] is (identity 1, identity 2, pin bytes) of row i."""
    placeholder = False
    header_seen = False
    rows = []
    seen = {}
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.strip()
        if line.startswith("#"):
            placeholder = placeholder or bool(kPlaceholder.match(line))
            continue
        if not line:
            continue

        def fail(reason):
            raise SchemaError(f"{number}: {reason}")

        if not header_seen:
            if line != kHeader:
                fail(f"the first line that is no comment must be '{kHeader}', not '{line}'")
            header_seen = True
            continue
        fields = [f.strip() for f in line.split(",")]
        if len(fields) != 4:
            fail(f"{len(fields)} fields, expected 4 ({kHeader})")
        if fields[0] != str(len(rows)):
            fail(f"row '{fields[0]}' where row {len(rows)} comes (rows 0 to {kRows - 1}, in order)")
        if len(rows) == kRows:
            fail(f"more than {kRows} rows")
        pair = []
        for name, value in zip(("releaseId1", "releaseId2"), fields[1:3]):
            if not kIdentity.match(value):
                fail(f"{name} '{value}' is not 0x and 1 to 16 hexadecimal digits")
            identity = int(value, 16)
            if identity == 0:
                fail(f"{name} is 0")
            if identity in seen:
                fail(f"{name} {value} is already the identity of row {seen[identity]}")
            seen[identity] = len(rows)
            pair.append(identity)
        if not kPin.match(fields[3]):
            fail(f"sha256Pin '{fields[3]}' is not 64 lower-case hexadecimal digits")
        pair.append(bytes.fromhex(fields[3]))
        rows.append(pair)
    if not header_seen:
        raise SchemaError(f"0: no header line '{kHeader}'")
    if len(rows) != kRows:
        raise SchemaError(f"0: {len(rows)} rows, expected {kRows}")
    return rows, placeholder


def render(rows, placeholder, source):
    out = [f"// Written by cmake/release_table.py from {source}; do not edit.",
           f"inline constexpr bool kReleaseIdentitiesArePlaceholders = {'true' if placeholder else 'false'};",
           "inline constexpr uint64_t kReleaseIdentities[kReleaseCount][2] = {"]
    for i, (a, b, _) in enumerate(rows):
        out.append(f"    {{0x{a:016X}ULL, 0x{b:016X}ULL}},  // row {i}")
    out.append("};")
    out.append("inline constexpr std::array<uint8_t, 32> kReleasePins[kReleaseCount] = {")
    for i, (_, _, pin) in enumerate(rows):
        out.append("    {{" + ", ".join(f"0x{byte:02x}" for byte in pin) + f"}}}},  // row {i}")
    out.append("};")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description="check and convert the release-data file")
    parser.add_argument("csv")
    parser.add_argument("--out")
    args = parser.parse_args()
    try:
        with open(args.csv, encoding="ascii") as f:
            text = f.read()
        rows, placeholder = parse(text)
    except (OSError, UnicodeDecodeError) as e:
        print(f"{args.csv}: {e}", file=sys.stderr)
        return 1
    except SchemaError as e:
        print(f"{args.csv}:{e}", file=sys.stderr)
        return 1
    if args.out:
        content = render(rows, placeholder, args.csv)
        try:
            with open(args.out, encoding="ascii") as f:
                if f.read() == content:
                    content = None  # unchanged: keep the time stamp
        except OSError:
            pass
        if content is not None:
            os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
            with open(args.out, "w", encoding="ascii") as f:
                f.write(content)
    print("placeholder" if placeholder else "real")
    return 0


if __name__ == "__main__":
    sys.exit(main())
