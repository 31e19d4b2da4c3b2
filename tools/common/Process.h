// A helper program (ffmpeg, ffprobe) run as a child process from an argument vector, never through a
// shell, with one pipe to or from it. Its error stream goes to a scratch file, so a failure can be
// reported with the helper's own last words and a chatty helper never blocks on a full pipe.
#pragma once
#include <sys/types.h>

#include <csignal>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace qztools {

// Ctrl+C and a polite kill set the flag instead of ending the program, so a tool can close the plug-in
// as a host does; a helper that dies shows up as a failed read or write with its own message.
void CatchInterrupts();
const volatile sig_atomic_t& Interrupted();

class ChildProcess {
public:
    enum class Pipe { ToChild, FromChild };

    // argv[0] is looked up on the PATH unless it holds a "/". Null with a one-line reason when the
    // program cannot be started (for a missing program: "PROGRAM not found").
    static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv, Pipe pipe, std::string* error);

    // Ends a child still running (by its process id) and waits for it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Writes everything; false when the child stopped reading.
    bool Write(const void* data, size_t size);
    // Reads up to size bytes, fewer only at the end of the stream; -1 on a read error.
    long long Read(void* data, size_t size);
    // True when a Read would find output waiting (or the end of the stream) instead of blocking.
    bool OutputWaiting() const;
    // Closes this side of the pipe: the child sees the end of its input, or a broken output.
    void ClosePipe();
    // Closes the pipe and waits; false with "NAME failed (exit status N): last lines of its errors".
    bool Finish(std::string* error);

private:
    ChildProcess(pid_t pid, int fd, int errorFile, std::string name);
    std::string ErrorTail() const;

    pid_t pid_;
    int fd_;
    int errorFile_;
    std::string name_;
};

// Runs a program to its end and returns what it printed; false with a reason when it cannot be
// started or ends with a status other than 0.
bool RunForOutput(const std::vector<std::string>& argv, std::string* output, std::string* error);

}  // namespace qztools
