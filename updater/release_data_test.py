#!/usr/bin/env python3
"""The release-data converter (cmake/release_table.py) against the in-tree file and files that break its
schema: each bad file is refused with its line and reason and writes nothing; a real table (no placeholder
line) converts to the identities given, in row order.
    release_data_test.py GENERATOR IN_TREE_CSV"""
import os
import subprocess
import sys
import tempfile

gen, in_tree = sys.argv[1], sys.argv[2]
with open(in_tree, encoding="ascii") as f:
    good = f.read()
lines = good.splitlines()
header = lines.index("row,releaseId1,releaseId2,sha256Pin")
rows = lines[header + 1:]
real = "\n".join(["row,releaseId1,releaseId2,sha256Pin"] +
                 [f"{i},0x{i + 1:X},0x{i + 101:X},{i:02x}" + "ab" * 31 for i in range(13)]) + "\n"
failures = []


def run(text):
    with tempfile.TemporaryDirectory() as tmp:
        csv = os.path.join(tmp, "t.csv")
        out = os.path.join(tmp, "t.inc")
        with open(csv, "w", encoding="ascii") as f:
            f.write(text)
        p = subprocess.run([sys.executable, gen, csv, "--out", out], capture_output=True, text=True)
        inc = open(out, encoding="ascii").read() if os.path.exists(out) else None
        return p.returncode, p.stdout.strip(), p.stderr.strip(), inc


def with_row(i, text):
    r = list(rows)
    r[i] = text
    return "\n".join(lines[:header + 1] + r) + "\n"


# name | file | the reason the error names
bad = [
    ("no header", "\n".join(rows) + "\n", "must be 'row,releaseId1,releaseId2,sha256Pin'"),
    ("other column names", good.replace("row,releaseId1,releaseId2,sha256Pin", "row,id1,id2,pin"), "must be"),
    ("a row missing", "\n".join(lines[:-1]) + "\n", "12 rows, expected 13"),
    ("a row too many", good + "13,0x1234,0x5678," + "ab" * 32 + "\n", "more than 13 rows"),
    ("rows out of order", with_row(3, rows[4]), "row '4' where row 3 comes"),
    ("an identity twice", with_row(5, "5," + rows[4].split(",")[1] + ",0x1," + "ab" * 32), "already the identity of row 4"),
    ("twice in one row", with_row(0, "0,0x77,0x77," + "ab" * 32), "already the identity of row 0"),
    ("identity 0", with_row(2, "2,0x0,0x99," + "ab" * 32), "releaseId1 is 0"),
    ("not hexadecimal", with_row(1, "1,0x12G4,0x99," + "ab" * 32), "not 0x and 1 to 16 hexadecimal digits"),
    ("no 0x", with_row(1, "1,1234,0x99," + "ab" * 32), "not 0x and 1 to 16"),
    ("17 digits", with_row(1, "1,0x10000000000000000,0x99," + "ab" * 32), "not 0x and 1 to 16"),
    ("a fifth field", with_row(6, rows[6] + ",0x5"), "5 fields, expected 4"),
    ("a pin too short", with_row(7, ",".join(rows[7].split(",")[:3]) + "," + "ab" * 31), "sha256Pin"),
    ("a pin in capitals", with_row(8, ",".join(rows[8].split(",")[:3]) + "," + "AB" * 32), "sha256Pin"),
]
for name, text, reason in bad:
    rc, out, err, inc = run(text)
    if rc != 1 or reason not in err or inc is not None or ":" not in err:
        failures.append(f"{name}: status {rc}, stderr '{err}', output written: {inc is not None}")

rc, out, err, inc = run(good)
if rc != 0 or out != "placeholder" or "kReleaseIdentitiesArePlaceholders = true" not in (inc or ""):
    failures.append(f"in-tree file: status {rc} '{out}' '{err}'")
rc, out, err, inc = run(real)
if rc != 0 or out != "real" or "kReleaseIdentitiesArePlaceholders = false" not in (inc or ""):
    failures.append(f"real table: status {rc} '{out}' '{err}'")
elif ("{0x0000000000000001ULL, 0x0000000000000065ULL},  // row 0" not in inc or "// row 12" not in inc or
      "{{0x0c, 0xab," not in inc):
    failures.append(f"real table converted wrongly:\n{inc}")

for f in failures:
    print("FAIL:", f)
print(f"{len(bad) + 2} release-data files checked")
sys.exit(1 if failures else 0)
