#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle {

// Runs this benchmark program again in a process of its own, with `arguments` (the first is the
// program's name), and returns what it printed on its standard output; nothing when it did not end
// with status 0. `beforeExec` runs in the child, before the program starts again (its environment).
inline std::optional<std::string> runSelf(const std::vector<std::string>& arguments,
                                          const std::function<void()>& beforeExec = {}) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return std::nullopt;
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        if (beforeExec) beforeExec();
        ::execv("/proc/self/exe", argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    std::string output;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, std::size_t(n));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", arguments.size() > 1 ? arguments[1].c_str() : "the child",
                     status);
        return std::nullopt;
    }
    return output;
}

}  // namespace murmurelle
