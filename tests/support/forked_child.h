#pragma once

// Runs part of a test in a child process, for faults that only a process can suffer: a
// file-size limit standing in for a full disk, or a kill at a random moment.

#include <sys/types.h>

#include <functional>

// Runs `body` in a forked child whose files may not grow beyond `file_size_limit` bytes
// (writes beyond it fail with EFBIG, as on a full disk; negative: no limit). Returns the
// child's exit code (what `body` returned), or -1 when it did not exit normally.
int run_in_child(const std::function<int()>& body, long long file_size_limit = -1);

// Starts `body` in a forked child and returns its process id at once; the child never
// returns from `body` on its own account (it exits with `body`'s value if it does).
pid_t start_child(const std::function<int()>& body);

// Kills the child with SIGKILL and reaps it.
void kill_child(pid_t pid);
