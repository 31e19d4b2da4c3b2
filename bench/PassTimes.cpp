/*
 * Diverts standard error at the descriptor level into a temporary file, so output written by a
 * loaded plug-in is caught too. Finish restores the stream first, then reads the file back,
 * summing timing lines into means and re-printing the rest.
 */
#include "bench/PassTimes.h"

#include <unistd.h>

#include <cstdio>

// The order must match the fields scanned in Finish, as the index pairs each name with its time.
const char* const kGroupNames[kGroupCount] = {"stab", "fields", "hist", "pre", "state", "main", "blit", "debris"};
const char* const kDebrisPassNames[kDebrisPassCount] = {"sim", "atlas", "pieces", "composite"};

StderrCapture::StderrCapture() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = file_ ? dup(STDERR_FILENO) : -1;
    if (saved_ >= 0) dup2(fileno(file_), STDERR_FILENO);
}

StderrCapture::~StderrCapture() { Finish(); }

PassTimes StderrCapture::Finish() {
    PassTimes times;
    // A second call, such as the destructor's, or a failed capture ends here with zeros.
    if (saved_ < 0) return times;
    // Pushes buffered text into the file before the descriptor moves back.
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
    std::rewind(file_);
    char line[512];
    while (std::fgets(line, sizeof line, file_)) {
        double ms[kGroupCount];
        if (std::sscanf(line, "passes ms: stab %lf fields %lf hist %lf pre %lf state %lf main %lf blit %lf debris %lf",
                        &ms[0], &ms[1], &ms[2], &ms[3], &ms[4], &ms[5], &ms[6], &ms[7]) == kGroupCount) {
            for (int k = 0; k < kGroupCount; ++k) times.ms[k] += ms[k];
            ++times.lines;
        } else if (std::sscanf(line, "debris ms: sim %lf atlas %lf pieces %lf composite %lf", &ms[0], &ms[1], &ms[2],
                               &ms[3]) == kDebrisPassCount) {
            // Divided later by lines, not debrisLines: 0.6 on one debris line beside two group
            // lines gives 0.3.
            for (int k = 0; k < kDebrisPassCount; ++k) times.debrisMs[k] += ms[k];
            ++times.debrisLines;
        } else {
            std::fputs(line, stderr);
        }
    }
    std::fclose(file_);
    file_ = nullptr;
    for (double& ms : times.ms) ms = times.lines > 0 ? ms / times.lines : 0.0;
    // A debris line stands for its 30 frames whether or not each had debris, as the group line does.
    for (double& ms : times.debrisMs) ms = times.lines > 0 ? ms / times.lines : 0.0;
    return times;
}
