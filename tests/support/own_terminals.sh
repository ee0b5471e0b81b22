#!/usr/bin/env bash
# Runs one test with pseudo-terminals of its own: a new devpts instance in a private mount
# namespace. Tests run side by side, and a server that keeps trying a lost port would
# otherwise open the next test's terminal once the kernel hands out the same number again.
# Where namespaces or the mounts are not allowed, the test runs as it is.
if [ "$(id -u)" -eq 0 ] && unshare --mount --propagation private true 2>/dev/null; then
  exec unshare --mount --propagation private bash -c '
    if mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts /dev/pts 2>/dev/null; then
      # New terminals must be made in the new instance, or they would not be found there.
      mount --bind /dev/pts/ptmx /dev/ptmx 2>/dev/null || umount /dev/pts
    fi
    exec "$@"' own_terminals "$@"
fi
exec "$@"
