// Another process that holds an exclusive lock on a file, as a second host's plug-in or a foreign program
// would. Header only, so the program built from the platform source alone can use it too.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace qztest {

class FileLockHolder {
public:
    // Returns once the child holds the lock (Holding()) or has failed to take it. The child lets go at
    // Release() or, should the test be stuck in a wait for the lock, after holdSeconds, so a writer that
    // waits gets through late rather than hanging the test.
    explicit FileLockHolder(const std::string& path, int holdSeconds = 30) {
        int ready[2], release[2];
        if (pipe(ready) != 0) return;
        if (pipe(release) != 0) {
            close(ready[0]);
            close(ready[1]);
            return;
        }
        const char* file = path.c_str();
        child_ = fork();
        if (child_ == 0) {
            // Only calls that are safe in the child of a process with threads.
            close(ready[0]);
            close(release[1]);
            const int fd = open(file, O_WRONLY | O_CREAT | O_APPEND, 0644);
            const char locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
            if (write(ready[1], &locked, 1) != 1) _exit(1);
            pollfd wait = {release[0], POLLIN, 0};
            poll(&wait, 1, holdSeconds * 1000);
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char locked = 0;
        holding_ = child_ > 0 && read(ready[0], &locked, 1) == 1 && locked == 1;
        close(ready[0]);
    }
    FileLockHolder(const FileLockHolder&) = delete;
    FileLockHolder& operator=(const FileLockHolder&) = delete;
    ~FileLockHolder() { Release(); }

    bool Holding() const { return holding_; }

    // The lock is free once this returns: the child has ended.
    void Release() {
        if (release_ >= 0) close(release_);
        release_ = -1;
        if (child_ > 0) waitpid(child_, nullptr, 0);
        child_ = -1;
        holding_ = false;
    }

private:
    pid_t child_ = -1;
    int release_ = -1;
    bool holding_ = false;
};

}  // namespace qztest
