"""How make-disc runs its steps: one run at a time per checkout (a lock that every step inherits),
each long step in a process group of its own, and a signal that stops the step's whole group
before it ends the run by that signal."""

from __future__ import annotations

import errno
import fcntl
import os
import re
import signal
import subprocess
import time
from pathlib import Path
from typing import IO, Optional, Sequence

from .errors import fail, refuse

STOPPING = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


class Interrupted(BaseException):
    """A signal that ends the run; raised wherever the run is."""

    def __init__(self, signum: int) -> None:
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


def _raise(signum: int, _frame: object) -> None:
    for each in STOPPING:
        signal.signal(each, signal.SIG_IGN)  # one stop at a time; cleaning up is not stopped
    raise Interrupted(signum)


def catch_signals() -> None:
    for each in STOPPING:
        signal.signal(each, _raise)
    # A write over a file-size limit fails with EFBIG, which each step reports, instead of
    # killing it.
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)


def end_by(signum: int) -> None:
    """Ends the process by the signal, as a shell expects of a program it stopped."""
    signal.signal(signum, signal.SIG_DFL)
    os.kill(os.getpid(), signum)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, [signum])
    os._exit(128 + signum)


class Lock:
    """build-disc/.lock: held while this run or any step it started lives."""

    def __init__(self, build: Path) -> None:
        self.path = build / ".lock"
        try:
            build.mkdir(parents=True, exist_ok=True)
            self.file: IO[str] = open(self.path, "a+")
        except OSError as e:
            raise refuse("cannot write %s (%s): run make-disc as a user who may write the "
                         "checkout, or in a clone of your own" % (build, e.strerror))
        try:
            fcntl.flock(self.file, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            self.file.seek(0)
            holder = self.file.readline().strip()
            raise refuse("another make-disc run is using %s%s; wait for it to end" %
                         (build, " (%s)" % holder if holder else ""))

    def say(self, text: str) -> None:
        self.file.seek(0)
        self.file.truncate()
        self.file.write(text + "\n")
        self.file.flush()

    def fileno(self) -> int:
        return self.file.fileno()


def _child() -> None:
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)


class Steps:
    """Runs commands, each in a session (and so a process group) of its own, holding the lock."""

    def __init__(self, lock: Lock) -> None:
        self.lock = lock
        self.what = ""  # the step under way, for the message of an interruption
        self.job: Optional[subprocess.Popen[bytes]] = None

    def run(self, what: str, command: Sequence[str], log: Optional[Path] = None,
            env: Optional[dict[str, str]] = None, group: bool = True) -> int:
        """The command's status; its output goes to log, or to the terminal without one.
        Without group the command stays in the foreground (sudo may ask for a password)."""
        self.what = what
        out = open(log, "wb") if log else None
        try:
            self.job = subprocess.Popen(list(command), stdin=subprocess.DEVNULL, stdout=out,
                                        stderr=subprocess.STDOUT if out else None, env=env,
                                        start_new_session=group, pass_fds=(self.lock.fileno(),),
                                        preexec_fn=_child)
        except OSError as e:
            raise fail("%s failed: %s: %s" % (what, command[0], e.strerror))
        finally:
            if out:
                out.close()
        try:
            return self.job.wait()
        finally:
            if self.job.returncode is None:
                self.stop()
            self.job = None

    def stop(self) -> None:
        """Stops the step's whole group: TERM, then KILL after 10 s."""
        job = self.job
        if job is None:
            return
        try:
            os.killpg(job.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                os.killpg(job.pid, 0)
            except ProcessLookupError:
                break
            job.poll()
            time.sleep(0.1)
        try:
            os.killpg(job.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        job.wait()

    def output(self, what: str, command: Sequence[str], log: Path,
               env: Optional[dict[str, str]] = None) -> str:
        """The command's standard output; its errors go to log. Fails with the log's line."""
        self.what = what
        with open(log, "wb") as errors:
            try:
                self.job = subprocess.Popen(list(command), stdin=subprocess.DEVNULL,
                                            stdout=subprocess.PIPE, stderr=errors, env=env,
                                            start_new_session=True,
                                            pass_fds=(self.lock.fileno(),), preexec_fn=_child)
            except OSError as e:
                raise fail("%s failed: %s: %s" % (what, command[0], e.strerror))
        try:
            out, _ = self.job.communicate()
            status = self.job.returncode
        finally:
            if self.job.returncode is None:
                self.stop()
            self.job = None
        if status != 0:
            raise failed(what, log)
        return out.decode("utf-8", "replace")


PATTERNS = (r": (FATAL|FAILURE|SORRY) :", r"(^|[^A-Za-z])(error|Error|ERROR)([: ]|$)", r"FAILED:")


def failed(what: str, log: Path):
    """The error for a failed step: one line of its log that says why (the first error line,
    else the last line)."""
    try:
        lines = log.read_text(errors="replace").splitlines()
    except OSError:
        lines = []
    line = ""
    for pattern in PATTERNS:
        line = next((each for each in lines if re.search(pattern, each)), "")
        if line:
            break
    if not line and lines:
        line = lines[-1]
    line = re.sub(r"^[a-z]* : [A-Z]* : ", "", line).replace("\r", "").strip()
    return fail("%s failed: %s; the whole log: %s" % (what, line or "no word why", log))


def remove_stale_parts(folder: Path) -> None:
    """Parts left by runs that were killed outright."""
    try:
        names = os.listdir(folder)
    except OSError:
        return
    for name in names:
        m = re.fullmatch(r"\.make-disc-(\d+)\.part", name)
        if not m:
            continue
        try:
            os.kill(int(m.group(1)), 0)
        except ProcessLookupError:
            try:
                (folder / name).unlink()
            except OSError:
                pass
        except PermissionError:
            pass


def why(e: OSError) -> str:
    return e.strerror or errno.errorcode.get(e.errno or 0, str(e))
