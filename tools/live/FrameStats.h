// The plug-in's frames per second and its mean time per frame, over the last second of wall time.
#pragma once
#include <chrono>
#include <deque>

namespace qzlive {

class FrameStats {
public:
    void Add(double milliseconds) { samples_.push_back({Clock::now(), milliseconds}); }
    double Fps() {
        Prune();
        return static_cast<double>(samples_.size());
    }
    // The last frame's time once a pause has let the second run out.
    double Milliseconds() {
        Prune();
        if (samples_.empty()) return last_;
        double sum = 0.0;
        for (const Sample& s : samples_) sum += s.milliseconds;
        return sum / static_cast<double>(samples_.size());
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Sample {
        Clock::time_point at;
        double milliseconds;
    };
    void Prune() {
        const Clock::time_point since = Clock::now() - std::chrono::seconds(1);
        while (!samples_.empty() && samples_.front().at < since) {
            last_ = samples_.front().milliseconds;
            samples_.pop_front();
        }
    }

    std::deque<Sample> samples_;
    double last_ = 0.0;
};

}  // namespace qzlive
