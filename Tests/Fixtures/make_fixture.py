#!/usr/bin/env python3
"""Makes one test fixture with a Debian tool, once, for any number of parallel tests.

usage: make_fixture.py OUTPUT -- COMMAND...

Every "{out}" in COMMAND is replaced by a temporary path beside OUTPUT; when the command succeeds and wrote
the file, it is renamed to OUTPUT. A lock file serialises concurrent makers of the same fixture, and a
fixture that already exists is not made again. The command runs from an argument list, never a shell.
"""
import fcntl
import os
import subprocess
import sys


def main() -> int:
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        print(__doc__, file=sys.stderr)
        return 2
    out = os.path.abspath(sys.argv[1])
    command = sys.argv[3:]
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(out):
            return 0
        root, ext = os.path.splitext(out)
        temp = f"{root}.part{os.getpid()}{ext}"
        args = [a.replace("{out}", temp) for a in command]
        result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if result.returncode != 0 or not os.path.exists(temp):
            sys.stderr.write(result.stdout)
            if os.path.exists(temp):
                os.remove(temp)
            return result.returncode or 1
        os.replace(temp, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
