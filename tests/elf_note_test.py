#!/usr/bin/python3
"""The program file carries its version block as an ELF package-metadata note."""
import json
import subprocess
import sys
import unittest

PROGRAM = sys.argv.pop(1) if len(sys.argv) > 1 else "build/evalmenu"


class VersionNote(unittest.TestCase):
    def test_the_note_holds_the_version_block_in_order(self):
        out = subprocess.run(["readelf", "--notes", PROGRAM], check=True, capture_output=True,
                             text=True).stdout
        self.assertIn("FDO", out)
        line = next(l for l in out.splitlines() if "Packaging Metadata:" in l)
        block = json.loads(line.split("Packaging Metadata:", 1)[1])
        fields = [(k, v) for k, v in block.items() if k[0].isupper()]
        self.assertEqual(fields, [
            ("Comments", "PIXAVERA Eval Front End"),
            ("CompanyName", "ZEPA Technologies, Inc."),
            ("FileDescription", "PIXAVERA Eval Front End"),
            ("ProductName", "PIXAVERA Eval Front End"),
            ("FileVersion", "1.00"),
            ("ProductVersion", "1.00"),
            ("InternalName", "evalmenu"),
            ("OriginalFilename", "evalmenu.exe"),
        ])
        self.assertEqual(block["fileVersionNumeric"], "1.0.0.0")
        self.assertEqual(block["productVersionNumeric"], "1.0.0.0")


if __name__ == "__main__":
    unittest.main()
