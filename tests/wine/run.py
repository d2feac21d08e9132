#!/usr/bin/python3
"""Runs the Wine tests: every group (test_*.py beside this file) in one unittest run, so that one
display and one Wine prefix (session.py) serve them all. Test names as arguments pick some
(Commands, Hover.test_entry_under_the_pointer_turns_blue); none runs all. Ends with the line
"N passed, N failed"."""

from __future__ import annotations

import importlib
import os
import sys
import types
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import session  # noqa: E402


def groups() -> list[types.ModuleType]:
    return [importlib.import_module(path.stem) for path in sorted(HERE.glob("test_*.py"))]


def test_cases(modules: list[types.ModuleType]) -> dict[str, type[unittest.TestCase]]:
    """Every group's test cases by class name, each from the group that defines it (not the
    bases they import)."""
    cases: dict[str, type[unittest.TestCase]] = {}
    for module in modules:
        for name, value in vars(module).items():
            if (isinstance(value, type) and issubclass(value, unittest.TestCase)
                    and value.__module__ == module.__name__):
                if name in cases:
                    raise RuntimeError("%s and %s both define %s"
                                       % (cases[name].__module__, module.__name__, name))
                cases[name] = value
    return cases


def suite(names: list[str], cases: dict[str, type[unittest.TestCase]]) -> unittest.TestSuite:
    """The tests of names (Class or Class.test_method; an unknown one is a failing test), or
    all of them, class by class in the order of their names."""
    loader = unittest.defaultTestLoader
    if names:
        return loader.loadTestsFromNames(names, types.SimpleNamespace(**cases))
    return unittest.TestSuite(loader.loadTestsFromTestCase(cases[name]) for name in sorted(cases))


def main(names: list[str]) -> int:
    programs = (session.EXE, session.FAKE, session.CLIENT_EXE, session.PROBE_EXE,
                session.CURSOR_PROBE)
    if not all(os.path.exists(p) for p in programs):
        print("EVALMENU_EXE, EVALMENU_FAKE and CURSOR_PROBE must name the built programs",
              file=sys.stderr)
        print("0 passed, 1 failed")
        return 1
    tests = suite(names, test_cases(groups()))
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stderr).run(tests)
    if session.SESSION is not None:
        session.SESSION.close()
    # A test with failing subtests counts once.
    failed = len({getattr(test, "test_case", test).id()
                  for test, _ in result.failures + result.errors} |
                 {test.id() for test in result.unexpectedSuccesses})
    passed = result.testsRun - failed - len(result.skipped)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
