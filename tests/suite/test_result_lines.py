"""The names CTest prints in its result lines: every test's name fits in under 100 columns, so a result
line pads to no more than that on a normal terminal, and no name carries a table case's printed value.
Needs the test executables built (scripts/test builds them first)."""

import os
import re
import subprocess
import unittest

LONGEST_NAME = 99
LISTED = re.compile(r"^\s*Test\s+#\d+: (.+)$")


class ResultLineNames(unittest.TestCase):
    def test_every_name_fits_and_names_no_value(self):
        listing = subprocess.run(["ctest", "--test-dir", os.environ["KESTRION_BUILD_DIR"], "-N"],
                                 capture_output=True, text=True, check=True).stdout
        names = [match.group(1) for match in map(LISTED.match, listing.splitlines()) if match]
        self.assertGreater(len(names), 1, listing[-2000:])
        too_long = [name for name in names if len(name) > LONGEST_NAME]
        self.assertEqual(too_long, [], f"{len(too_long)} names longer than {LONGEST_NAME} columns")
        self.assertEqual([name for name in names if " " in name or "GetParam" in name], [])


if __name__ == "__main__":
    unittest.main()
