#!/usr/bin/env python3
"""Runs agent-cli on a script and fails unless its output equals the expected lines."""
import subprocess
import sys
import tempfile


def main(cli, params, script, expected):
    with tempfile.TemporaryDirectory() as logs:
        out = subprocess.run([cli, "--doubles", "--log", logs, params, script], capture_output=True, text=True,
                             timeout=120)
    got = out.stdout.splitlines()
    with open(expected) as f:
        want = f.read().splitlines()
    if out.returncode != 0 or got != want:
        print("exit", out.returncode, out.stderr)
        print("got:\n" + "\n".join(got))
        print("expected:\n" + "\n".join(want))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
