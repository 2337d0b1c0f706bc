"""The code points that the tool escapes on a terminal are those of the
general categories Cc, Cf, Zl and Zp, as Python's own Unicode data has
them: each of those is escaped, and each code point escaped is one of them,
or one that this Python's older Unicode has not assigned yet.

Usage: check_escaped_characters.py LIST_PROGRAM
"""
import subprocess
import sys
import unicodedata

CATEGORIES = {"Cc", "Cf", "Zl", "Zp"}

listed = {int(line, 16) for line in subprocess.run([sys.argv[1]], check=True, capture_output=True,
                                                   text=True).stdout.split()}
expected = {c for c in range(0x110000) if unicodedata.category(chr(c)) in CATEGORIES}
missing = sorted(expected - listed)
extra = sorted(c for c in listed - expected if unicodedata.category(chr(c)) != "Cn")
for c in missing:
    print(f"U+{c:04X} ({unicodedata.category(chr(c))}) is not escaped")
for c in extra:
    print(f"U+{c:04X} ({unicodedata.category(chr(c))}) is escaped, but is no Cc, Cf, Zl or Zp")
print(f"{len(listed)} code points escaped; Unicode {unicodedata.unidata_version}: {len(expected)} of Cc, Cf, Zl and Zp,"
      f" {len(missing)} missing, {len(extra)} too many")
sys.exit(1 if missing or extra else 0)
