#!/usr/bin/env python3
"""tools/install-deps while another process holds the package manager's lock.

A process takes the dpkg frontend lock as apt does (an fcntl write lock on
/var/lib/dpkg/lock-frontend) and holds it for a few seconds; install-deps,
asked for a small package that is missing, must say that it waits, wait and
install it once the lock is free, instead of failing at once.

It changes the machine's packages, so it runs as root only (CI, and
tools/run-tests through sudo), installs a package of a few kilobytes with no
dependencies beyond libc, and removes it again. It skips, saying why, when it
is not root or no such package is missing; with TAVO_REQUIRE_ALL_TESTS=1 a
skip fails.
"""
import os
import subprocess
import sys

LOCK = "/var/lib/dpkg/lock-frontend"
# Small packages of the Debian archive that nothing here needs.
CANDIDATES = ["hello", "sl"]
HOLD_SECONDS = 3

HOLDER = f"""
import fcntl, sys, time
f = open({LOCK!r}, "w")
# Another apt running now is waited for too, as install-deps would.
fcntl.lockf(f, fcntl.LOCK_EX)
print("held", flush=True)
time.sleep({HOLD_SECONDS})
fcntl.lockf(f, fcntl.LOCK_UN)
print("released", flush=True)
"""


def installed(package):
    r = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package],
                       capture_output=True, text=True)
    return r.returncode == 0 and "install ok installed" in r.stdout


def skip(reason):
    print(f"install_deps_lock_test: skipped: {reason}")
    return 1 if os.environ.get("TAVO_REQUIRE_ALL_TESTS") == "1" else 0


def fail(reason, output=""):
    print(f"install_deps_lock_test: FAILED: {reason}\n{output}")
    return 1


def main():
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    if os.geteuid() != 0:
        return skip("needs root: it takes the dpkg lock and installs a package")
    package = next((p for p in CANDIDATES if not installed(p)), None)
    if package is None:
        return skip(f"none of {', '.join(CANDIDATES)} is missing here")

    holder = subprocess.Popen([sys.executable, "-c", HOLDER], stdout=subprocess.PIPE, text=True)
    try:
        if holder.stdout.readline().strip() != "held":
            return fail("could not take the dpkg frontend lock")
        env = dict(os.environ, TAVO_APT_LOCK_WAIT="120")
        run = subprocess.run(["bash", os.path.join(root, "tools", "install-deps"), package],
                             capture_output=True, text=True, env=env)
        output = run.stdout + run.stderr
        # The holder has let go by the time install-deps ended: it waited.
        released = holder.stdout.readline().strip()
        if run.returncode != 0:
            return fail(f"install-deps ended with {run.returncode}", output)
        if "the package manager is busy" not in output or "waiting for it" not in output:
            return fail("install-deps did not say that it waits", output)
        if released != "released":
            return fail("install-deps ended while the lock was still held", output)
        if not installed(package):
            return fail(f"{package} is not installed afterwards", output)
        print(f"install_deps_lock_test: ok: waited for the lock, then installed {package}")
        return 0
    finally:
        holder.kill()
        holder.wait()
        if installed(package):
            subprocess.run(["apt-get", "-o", "DPkg::Lock::Timeout=120", "purge", "-y", "-q",
                            package], capture_output=True)


if __name__ == "__main__":
    sys.exit(main())
