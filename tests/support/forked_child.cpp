/*
 * Runs test bodies in forked children and turns their wait status into an exit code, or kills and
 * reaps them.
 */
#include "support/forked_child.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

pid_t start_child(const std::function<int()>& body) {
    const pid_t pid = fork();
    // _exit skips atexit handlers and stdio flushing, so the child does not repeat cleanup
    // inherited from the test process.
    if (pid == 0)
        _exit(body());
    return pid;
}

int run_in_child(const std::function<int()>& body, long long file_size_limit) {
    const pid_t pid = start_child([&] {
        if (file_size_limit >= 0) {
            // A write beyond the limit then fails with EFBIG instead of killing the child.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{rlim_t(file_size_limit), rlim_t(file_size_limit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return 125;
        }
        return body();
    });
    if (pid < 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

void kill_child(pid_t pid) {
    // A failed fork gives -1, and kill(-1) would signal every process this user may signal.
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}
