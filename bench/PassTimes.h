// The plug-in's own per-group GPU times, as it prints them under "FX_PASS_TIMES": one line of averages
// over every 30 frames on standard error, read back here while the benchmark captures that stream.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

constexpr int kGroupCount = 8;
extern const char* const kGroupNames[kGroupCount];
// Frames per printed line.
constexpr int kFramesPerPassLine = 30;

// The debris group's own passes, on a line of their own after the groups' in frames with debris.
constexpr int kDebrisPassCount = 4;
extern const char* const kDebrisPassNames[kDebrisPassCount];

// Mean milliseconds per frame of each group over the lines read, and of each debris pass over the
// debris lines read; no lines, no figures.
struct PassTimes {
    double ms[kGroupCount] = {};
    int lines = 0;
    double debrisMs[kDebrisPassCount] = {};
    int debrisLines = 0;
};

// Sends standard error (the plug-in's too) into a temporary file while it lives. Finish gives the
// pass-time lines and passes every other line on to the real standard error.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    PassTimes Finish();

private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};
