/*
 * Runs a helper program with one pipe to or from it and turns its exit into success or a one-line
 * reason. Start spawns the child, Write or Read moves data, and Finish closes the pipe, waits, and
 * on failure adds the end of the child's error stream from a scratch file. A child dropped without
 * Finish is killed and waited for by the destructor; pid_ at -1 and descriptors at -1 mark what is
 * already released. CatchInterrupts belongs before any Write, because it also stops a broken pipe
 * from ending this process.
 */
#include "tools/common/Process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace qztools {
namespace {

// sig_atomic_t can be stored from a handler in one piece, and volatile makes a polling loop read
// it afresh. Once set it stays set.
volatile sig_atomic_t gInterrupted = 0;

void OnInterrupt(int) { gInterrupted = 1; }

}  // namespace

void CatchInterrupts() {
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // A signal can make a blocking read, write or waitpid return EINTR. Those loops retry, so an
    // interrupt does not cut a transfer short; the caller has to look at Interrupted() between
    // calls.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // With SIGPIPE ignored, writing to a child that has gone fails with EPIPE and Write returns
    // false.
    signal(SIGPIPE, SIG_IGN);
}

const volatile sig_atomic_t& Interrupted() { return gInterrupted; }
namespace {

std::string BaseName(const std::string& program) {
    const size_t slash = program.find_last_of('/');
    return slash == std::string::npos ? program : program.substr(slash + 1);
}

// A file that disappears from the folder at once and lives as long as its descriptor.
int ScratchFile() {
    // A writable array, because mkostemp replaces the X's in place and unlink needs the resulting
    // name.
    char path[] = "/tmp/qz-child-XXXXXX";
    const int fd = mkostemp(path, O_CLOEXEC);
    if (fd >= 0) unlink(path);
    return fd;
}

// Setting -1 makes a second call harmless; closing the old number again could hit an unrelated
// descriptor that has since reused it.
void CloseIfOpen(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

// Waits for the child, retrying when a signal interrupts the wait; the raw status, or -1.
int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

std::string StatusText(int status) {
    if (status < 0) return "lost track of it";
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
    return "stopped";
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv, Pipe pipe,
                                                  std::string* error) {
    const std::string name = BaseName(argv.at(0));
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0) {
        *error = "cannot make a pipe for " + name + ": " + std::strerror(errno);
        return nullptr;
    }
    int errorFile = ScratchFile();
    if (errorFile < 0) {
        *error = "cannot make a scratch file for " + name + "'s messages: " + std::strerror(errno);
        CloseIfOpen(&ends[0]);
        CloseIfOpen(&ends[1]);
        return nullptr;
    }
    // The child gets its end of the pipe on standard input or output, the scratch file on its error
    // stream, and /dev/null on the other; every other descriptor of ours closes on exec.
    const bool toChild = pipe == Pipe::ToChild;
    // ends[0] is the read end and ends[1] the write end, so a child that takes input gets ends[0].
    const int childEnd = toChild ? ends[0] : ends[1];
    int ourEnd = toChild ? ends[1] : ends[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 copies lose the close-on-exec flag, so the standard streams survive while the originals
    // close. If the child kept our write end, it would hold its own input open and never see it
    // end.
    posix_spawn_file_actions_adddup2(&actions, childEnd, toChild ? STDIN_FILENO : STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, toChild ? STDOUT_FILENO : STDIN_FILENO, "/dev/null",
                                     toChild ? O_WRONLY : O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errorFile, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int failure = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our copy of the child's end must go whether or not the spawn worked. While we held a write
    // end, Read would never reach the end of the stream; while we held a read end, Write would not
    // notice a dead child.
    close(childEnd);
    // posix_spawnp returns the error number itself, so errno is not consulted here.
    if (failure != 0) {
        *error = failure == ENOENT ? argv[0] + " not found"
                                   : "cannot start " + argv[0] + ": " + std::strerror(failure);
        CloseIfOpen(&ourEnd);
        CloseIfOpen(&errorFile);
        return nullptr;
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, ourEnd, errorFile, name));
}

ChildProcess::ChildProcess(pid_t pid, int fd, int errorFile, std::string name)
    : pid_(pid), fd_(fd), errorFile_(errorFile), name_(std::move(name)) {}

ChildProcess::~ChildProcess() {
    CloseIfOpen(&fd_);
    // After Finish pid_ is -1, and kill(-1, ...) would signal every process we may signal, so this
    // guard is essential. Waiting after the kill keeps a zombie from staying behind.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        WaitFor(pid_);
    }
    CloseIfOpen(&errorFile_);
}

// One write may take only part of the data, so the loop moves on by what was accepted. With the
// pipe closed, it returns true only for size 0.
bool ChildProcess::Write(const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0 && fd_ >= 0) {
        const ssize_t written = write(fd_, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return size == 0;
}

// A pipe hands over what it has: asked for 10 bytes it may give 4, then 6, and the loop joins
// them. After ClosePipe this returns 0, the same as the end of the stream.
long long ChildProcess::Read(void* data, size_t size) {
    char* bytes = static_cast<char*>(data);
    size_t total = 0;
    while (total < size && fd_ >= 0) {
        const ssize_t got = read(fd_, bytes + total, size - total);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        total += static_cast<size_t>(got);
    }
    return static_cast<long long>(total);
}

bool ChildProcess::OutputWaiting() const {
    if (fd_ < 0) return false;
    pollfd waiting = {fd_, POLLIN, 0};
    // A timeout of 0 returns at once. poll also reports a hang-up the caller did not ask for,
    // which is how the end of the stream counts as waiting.
    return poll(&waiting, 1, 0) > 0;
}

void ChildProcess::ClosePipe() { CloseIfOpen(&fd_); }

bool ChildProcess::Finish(std::string* error) {
    // The pipe closes before the wait: a child reading until the end of its input would otherwise
    // never exit, and both sides would wait for ever.
    ClosePipe();
    const int status = WaitFor(pid_);
    // The child is reaped and its id may be reused, so the destructor must no longer signal it.
    pid_ = -1;
    if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    *error = name_ + " failed (" + StatusText(status) + ")";
    const std::string tail = ErrorTail();
    if (!tail.empty()) *error += ": " + tail;
    return false;
}

std::string ChildProcess::ErrorTail() const {
    if (errorFile_ < 0) return "";
    const off_t size = lseek(errorFile_, 0, SEEK_END);
    const off_t keep = 600;
    // Of 1000 bytes this reads from 400 on; 250 bytes are read whole. The cut can fall inside a
    // line.
    const off_t from = size > keep ? size - keep : 0;
    std::string text(static_cast<size_t>(size - from), '\0');
    if (size <= 0 || pread(errorFile_, text.data(), text.size(), from) < 0) return "";
    // The last two non-empty lines, joined: enough to name the cause without a wall of text.
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) lines.push_back(line);
        begin = end + 1;
    }
    std::string tail;
    // With five lines kept, this starts at index 3 and gives "fourth / fifth"; with one or two it
    // starts at 0.
    for (size_t i = lines.size() > 2 ? lines.size() - 2 : 0; i < lines.size(); ++i)
        tail += (tail.empty() ? "" : " / ") + lines[i];
    return tail;
}

bool RunForOutput(const std::vector<std::string>& argv, std::string* output, std::string* error) {
    std::unique_ptr<ChildProcess> child = ChildProcess::Start(argv, ChildProcess::Pipe::FromChild, error);
    if (!child) return false;
    std::string text;
    char buffer[4096];
    long long got = 0;
    while ((got = child->Read(buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
    // Finish comes after the reading loop because it closes the pipe, which would break the output
    // of a child still printing. *output is set only on success.
    if (!child->Finish(error)) return false;
    *output = std::move(text);
    return true;
}

}  // namespace qztools
