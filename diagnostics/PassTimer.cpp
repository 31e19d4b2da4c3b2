#include "diagnostics/PassTimer.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "ffgl/GL.h"
#include "platform/Platform.h"

namespace qz {

std::optional<std::string> PassSums::EndFrame() {
    if (++frames_ < 30) return std::nullopt;
    frames_ = 0;
    char line[256];
    std::snprintf(line, sizeof line,
                  "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f debris %.3f\n",
                  sums_[0] / 30.0, sums_[1] / 30.0, sums_[2] / 30.0, sums_[3] / 30.0, sums_[4] / 30.0,
                  sums_[5] / 30.0, sums_[6] / 30.0, sums_[7] / 30.0);
    std::string text(line);
    if (debrisTimed_) {
        std::snprintf(line, sizeof line, "debris ms: sim %.3f atlas %.3f pieces %.3f composite %.3f\n",
                      debrisSums_[0] / 30.0, debrisSums_[1] / 30.0, debrisSums_[2] / 30.0, debrisSums_[3] / 30.0);
        text += line;
    }
    std::fill(std::begin(sums_), std::end(sums_), 0.0);
    std::fill(std::begin(debrisSums_), std::end(debrisSums_), 0.0);
    debrisTimed_ = false;
    return text;
}

namespace {

constexpr int kFrameEnd = kPassGroups;
constexpr int kFirstDebrisStamp = kPassGroups + 1;
constexpr int kStamps = kFirstDebrisStamp + kDebrisPasses;

// Milliseconds from each used stamp of [first, first + count) to the next used one, the last to end.
void Spans(const GLuint* stamps, const bool* used, int first, int count, GLuint64 end, double* ms) {
    for (int k = count - 1; k >= 0; --k) {
        if (!used[first + k]) continue;
        GLuint64 start = 0;
        glGetQueryObjectui64v(stamps[first + k], GL_QUERY_RESULT, &start);
        ms[k] = end > start ? static_cast<double>(end - start) / 1.0e6 : 0.0;
        end = start;
    }
}

// Query names belong to one GL context, so each context that renders gets its own, and times its own
// frame: hosts may render on several threads, one context each.
struct ContextQueries {
    void* context;
    int holders;
    bool created;
    // A timestamp where each group opens, one where the frame is reported, then one where each debris
    // pass opens.
    GLuint stamps[kStamps];
    bool timing;
    bool used[kStamps];
};

// Each group is measured between GPU timestamps taken where it opens and where the next one opens (or
// the frame is reported). Elapsed-time queries would say the same on a GPU, but they cannot nest in a
// query the host may be running around the call, and Mesa's llvmpipe loses their start when a group
// begins in a scene without draws. The lock is held for bookkeeping only, never while waiting for the GPU.
class PassTimer {
public:
    explicit PassTimer(bool enabled) : enabled_(enabled) {}

    bool Enabled() const { return enabled_; }

    // stamp: a group, or kFirstDebrisStamp + a debris pass.
    void Begin(int stampIndex) {
        if (!enabled_) return;
        GLuint stamp;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ContextQueries& queries = QueriesOfCurrentContext();
            queries.timing = true;
            queries.used[stampIndex] = true;
            stamp = queries.stamps[stampIndex];
        }
        glQueryCounter(stamp, GL_TIMESTAMP);
    }

    void Report() {
        if (!enabled_) return;
        GLuint stamps[kStamps];
        bool used[kStamps];
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto queries = Lookup(platform::CurrentGlContext());
            if (queries == contexts_.end() || !queries->timing) return;
            std::copy(std::begin(queries->stamps), std::end(queries->stamps), stamps);
            std::copy(std::begin(queries->used), std::end(queries->used), used);
            queries->timing = false;
            std::fill(std::begin(queries->used), std::end(queries->used), false);
        }
        glQueryCounter(stamps[kFrameEnd], GL_TIMESTAMP);
        GLuint64 end = 0;
        glGetQueryObjectui64v(stamps[kFrameEnd], GL_QUERY_RESULT, &end);
        double ms[kPassGroups] = {};
        double debrisMs[kDebrisPasses] = {};
        Spans(stamps, used, 0, kPassGroups, end, ms);
        // The debris group is the frame's last, so its last pass also ends where the frame is reported.
        Spans(stamps, used, kFirstDebrisStamp, kDebrisPasses, end, debrisMs);
        std::optional<std::string> line;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (int k = 0; k < kPassGroups; ++k) {
                if (used[k]) sums_.Add(static_cast<PassGroup>(k), ms[k]);
            }
            for (int k = 0; k < kDebrisPasses; ++k) {
                if (used[kFirstDebrisStamp + k]) sums_.Add(static_cast<DebrisPass>(k), debrisMs[k]);
            }
            line = sums_.EndFrame();
        }
        if (line) std::fputs(line->c_str(), stderr);
    }

    void Hold(void* context) {
        std::lock_guard<std::mutex> lock(mutex_);
        Find(context).holders += 1;
    }

    void Unhold(void* context) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto entry = Lookup(context);
        if (entry == contexts_.end() || --entry->holders > 0) return;
        // Names are deleted only in their own context; elsewhere they would be someone else's.
        if (entry->created && platform::CurrentGlContext() == context) glDeleteQueries(kStamps, entry->stamps);
        contexts_.erase(entry);
    }

private:
    std::vector<ContextQueries>::iterator Lookup(void* context) {
        return std::find_if(contexts_.begin(), contexts_.end(),
                            [context](const ContextQueries& q) { return q.context == context; });
    }

    ContextQueries& Find(void* context) {
        auto entry = Lookup(context);
        if (entry != contexts_.end()) return *entry;
        contexts_.push_back({context, 0, false, {}, false, {}});
        return contexts_.back();
    }

    ContextQueries& QueriesOfCurrentContext() {
        ContextQueries& queries = Find(platform::CurrentGlContext());
        if (!queries.created) {
            glGenQueries(kStamps, queries.stamps);
            queries.created = true;
        }
        return queries;
    }

    const bool enabled_;
    std::mutex mutex_;
    std::vector<ContextQueries> contexts_;
    PassSums sums_;
};

// Set up when the plug-in is loaded, so the switch is read once, before any instance exists.
PassTimer timer(platform::GetEnv("FX_PASS_TIMES").has_value());

}  // namespace

bool PassTimingEnabled() { return timer.Enabled(); }

void BeginPassTiming(PassGroup group) { timer.Begin(static_cast<int>(group)); }

void BeginDebrisPassTiming(DebrisPass pass) { timer.Begin(kFirstDebrisStamp + static_cast<int>(pass)); }

void ReportPassTimes() { timer.Report(); }

void PassTimerHold::Take() {
    if (!timer.Enabled() || context_) return;
    context_ = platform::CurrentGlContext();
    if (context_) timer.Hold(context_);
}

void PassTimerHold::Drop() {
    if (!context_) return;
    timer.Unhold(context_);
    context_ = nullptr;
}

}  // namespace qz
