/*
 * Forks, drops root in the child and brings the body's result back as the exit status.
 */
#include "support/Unprivileged.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnock_test {

int runUnprivileged(const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        // The group goes first: once the user is no longer root, setgid would be refused.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
        _exit(body() & 0x7F);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

void openForEveryone(const std::string& dir)
{
    chmod(dir.c_str(), 0777);
}

} // namespace varnock_test
