#pragma once
// A helper program started as a real second process for the cross-process tests: commands go
// to its stdin one per line, answers come back from its stdout one per line. Reads wait with
// a generous time-out and fail instead of hanging.

#include <string>
#include <vector>

namespace ipctest {

class Child {
public:
    // Starts build/test/tests/win_helper_<name> with args (a name with a '/' is the program's path).
    Child(const std::string& name, const std::vector<std::string>& args = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Running() const { return pid_ > 0; }
    int Pid() const { return pid_; }
    // Sends one command line.
    void Send(const std::string& line);
    // The next answer line; "<timeout>" or "<eof>" when none comes.
    std::string Read(int timeoutMs = 30000);
    // Sends a command and returns its answer.
    std::string Ask(const std::string& line) {
        Send(line);
        return Read();
    }
    // SIGKILL and reap.
    void Kill();
    // Closes stdin and waits for the exit status (-1 on time-out, after which it is killed).
    int Finish(int timeoutMs = 30000);

private:
    int pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
};

} // namespace ipctest
