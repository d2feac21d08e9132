#!/usr/bin/python3
"""The format check of the test command: it fails on one misformatted line whether or not git is
on PATH, and it fails when it finds nothing to check."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# What the check needs besides git, for a PATH without git.
TOOLS = ["bash", "env", "clang-format", "find", "sort", "dirname"]


class CheckFormat(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="evalmenu-format-")
        cls.clone = os.path.join(cls.folder, "clone")
        subprocess.run(["git", "clone", "--quiet", TOP, cls.clone], check=True)
        cls.no_git = os.path.join(cls.folder, "bin")
        os.mkdir(cls.no_git)
        for tool in TOOLS:
            os.symlink(shutil.which(tool), os.path.join(cls.no_git, tool))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def check(self, tree, with_git):
        env = dict(os.environ, PATH=os.environ["PATH"] if with_git else self.no_git)
        return subprocess.run([os.path.join(TOP, "tools", "check-format"), tree], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def test_one_misformatted_line_fails_with_and_without_git(self):
        source = os.path.join(self.clone, "launcher", "click.cpp")
        with open(source) as f:
            original = f.read()
        for with_git in (True, False):
            with self.subTest(with_git=with_git):
                self.assertEqual(self.check(self.clone, with_git).returncode, 0)
                with open(source, "a") as f:
                    f.write("int  misformatted ;\n")
                result = self.check(self.clone, with_git)
                with open(source, "w") as f:
                    f.write(original)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn("click.cpp", result.stdout)

    def test_no_source_is_a_failure(self):
        empty = tempfile.mkdtemp(dir=self.folder)
        for with_git in (True, False):
            with self.subTest(with_git=with_git):
                result = self.check(empty, with_git)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn("no C++ source", result.stdout)


if __name__ == "__main__":
    unittest.main()
