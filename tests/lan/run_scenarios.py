"""Runs the end-to-end tests in a test LAN of network namespaces, which it builds first and
always removes afterwards. Needs root. Ends with the line "N passed, N failed, N skipped"."""

import argparse
import shutil
import sys
import tempfile
import time
import unittest

from lancase import LanCase, RunEnv
from netlan import TestLan, stop_on_signals

# pc2's second address is where the hostile PC sends from outside the client networks. With all
# eight it is a PC with many addresses, enough to take every place of the status endpoint (32, 4
# per address).
HOSTS = {"srv": ["10.77.0.1"], "pc1": ["10.77.0.2"],
         "pc2": ["10.77.0.3", *[f"10.77.0.{n}" for n in range(200, 207)]]}
MODULES = ["test_selfcheck", "test_scenarios", "test_hostile", "test_selfupdate"]
LOG_TAIL_LINES = 30


class Result(unittest.TextTestResult):
    """Adds the end of the server's debug log to every failure and error."""

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self._add_log_tail(self.failures, test)

    def addError(self, test, err):
        super().addError(test, err)
        self._add_log_tail(self.errors, test)

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        if err is not None:
            self._add_log_tail(self.failures if issubclass(err[0], test.failureException)
                               else self.errors, test)

    @staticmethod
    def _add_log_tail(entries, test):
        server = getattr(test, "server", None)
        if server is None:
            return
        try:
            tail = server.log().splitlines()[-LOG_TAIL_LINES:]
        except OSError:
            return
        failed, text = entries[-1]
        entries[-1] = (failed, text + "\n--- end of the server log ---\n" + "\n".join(tail))


def failed_tests(result):
    """The tests with a failure or error, each counted once however many subtests failed."""
    broken = result.failures + result.errors + [(t, "") for t in result.unexpectedSuccesses]
    return {getattr(test, "test_case", test).id() for test, _ in broken}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("server", help="the Rolvan_Server program")
    parser.add_argument("admin", help="the rolvan-admin program")
    parser.add_argument("-k", dest="patterns", action="append",
                        help="run only tests whose name contains this text")
    # CTest runs two groups side by side, each in a LAN of its own: one module, and the rest.
    parser.add_argument("--module", dest="modules", action="append", choices=MODULES,
                        help="run only this module's tests (again for more)")
    parser.add_argument("--not-module", dest="left_out", action="append", choices=MODULES,
                        default=[], help="leave this module's tests out (again for more)")
    parser.add_argument("--keep", action="store_true",
                        help="keep the servers' folders and logs also when all passed")
    args = parser.parse_args()
    stop_on_signals()

    loader = unittest.TestLoader()
    if args.patterns:
        loader.testNamePatterns = [f"*{pattern}*" for pattern in args.patterns]
    suite = loader.loadTestsFromNames(
        [module for module in args.modules or MODULES if module not in args.left_out])
    work = tempfile.mkdtemp(prefix="rolvan-lan-")
    started = time.monotonic()
    try:
        with TestLan(HOSTS) as lan:
            LanCase.env = RunEnv(lan, args.server, args.admin, work)
            result = unittest.TextTestRunner(verbosity=2, resultclass=Result).run(suite)
    except KeyboardInterrupt:
        print(f"Interrupted; the LAN is removed, the servers' folders are kept in {work}")
        return 130

    failed = len(failed_tests(result))
    skipped = len(result.skipped)
    if failed or args.keep:
        print(f"The servers' folders and logs are kept in {work}")
    else:
        shutil.rmtree(work)
    print(f"Whole run: {time.monotonic() - started:.1f} s")
    print(f"{result.testsRun - failed - skipped} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
