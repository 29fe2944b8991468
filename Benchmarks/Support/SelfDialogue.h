#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle {

// This benchmark program again in a process of its own, with `arguments` (the first is the program's
// name), asked one line at a time: `ask` writes a line to its standard input and waits for the line it
// prints in answer. Two sides of a measure then take turns in one run, each in its own process, so a
// change of the machine's load between them reaches both alike.
class SelfDialogue {
public:
    explicit SelfDialogue(const std::vector<std::string>& arguments) {
        int toChild[2];
        int fromChild[2];
        if (::pipe(toChild) != 0) return;
        if (::pipe(fromChild) != 0) {
            ::close(toChild[0]);
            ::close(toChild[1]);
            return;
        }
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::fflush(stdout);
        child_ = ::fork();
        if (child_ == 0) {
            ::dup2(toChild[0], STDIN_FILENO);
            ::dup2(fromChild[1], STDOUT_FILENO);
            for (int end : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(end);
            ::execv("/proc/self/exe", argv.data());
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        if (child_ < 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            return;
        }
        in_ = ::fdopen(toChild[1], "w");
        out_ = ::fdopen(fromChild[0], "r");
    }
    ~SelfDialogue() {
        if (in_) std::fclose(in_);  // the child reads the end of its input and leaves
        if (out_) std::fclose(out_);
        if (child_ > 0) {
            int status = 0;
            ::waitpid(child_, &status, 0);
        }
    }
    SelfDialogue(const SelfDialogue&) = delete;
    SelfDialogue& operator=(const SelfDialogue&) = delete;

    bool started() const { return in_ && out_; }

    // The child's next line, without its line feed; nothing once it has ended or failed.
    std::optional<std::string> ask(const std::string& line) {
        if (!started()) return std::nullopt;
        if (std::fprintf(in_, "%s\n", line.c_str()) < 0 || std::fflush(in_) != 0) return std::nullopt;
        return readLine();
    }
    std::optional<std::string> readLine() {
        if (!out_) return std::nullopt;
        std::string line;
        for (int c; (c = std::fgetc(out_)) != EOF;) {
            if (c == '\n') return line;
            line.push_back(char(c));
        }
        return std::nullopt;
    }

private:
    pid_t child_ = -1;
    std::FILE* in_ = nullptr;
    std::FILE* out_ = nullptr;
};

}  // namespace murmurelle
