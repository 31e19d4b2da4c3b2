#include "diagnostics/PassTimer.h"

#include <algorithm>
#include <cstdio>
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
    std::fill(std::begin(sums_), std::end(sums_), 0.0);
    return std::string(line);
}

namespace {

// Query names belong to one GL context, so each context that renders gets its own.
struct ContextQueries {
    void* context;
    int holders;
    bool created;
    // A timestamp where each group opens, and one where the frame is reported.
    GLuint stamps[kPassGroups + 1];
};

// Each group is measured between GPU timestamps taken where it opens and where the next one opens (or
// the frame is reported). Elapsed-time queries would say the same on a GPU, but they cannot nest in a
// query the host may be running around the call, and Mesa's llvmpipe loses their start when a group
// begins in a scene without draws.
class PassTimer {
public:
    explicit PassTimer(bool enabled) : enabled_(enabled) {}

    bool Enabled() const { return enabled_; }

    void Begin(int group) {
        if (!enabled_) return;
        if (!timing_) {
            const ContextQueries& queries = QueriesOfCurrentContext();
            std::copy(std::begin(queries.stamps), std::end(queries.stamps), frameStamps_);
            timing_ = true;
        }
        glQueryCounter(frameStamps_[group], GL_TIMESTAMP);
        used_[group] = true;
    }

    void Report() {
        if (!enabled_ || !timing_) return;
        timing_ = false;
        glQueryCounter(frameStamps_[kPassGroups], GL_TIMESTAMP);
        GLuint64 end = 0;
        glGetQueryObjectui64v(frameStamps_[kPassGroups], GL_QUERY_RESULT, &end);
        for (int k = kPassGroups - 1; k >= 0; --k) {
            if (!used_[k]) continue;
            GLuint64 start = 0;
            glGetQueryObjectui64v(frameStamps_[k], GL_QUERY_RESULT, &start);
            sums_.Add(static_cast<PassGroup>(k), end > start ? static_cast<double>(end - start) / 1.0e6 : 0.0);
            end = start;
            used_[k] = false;
        }
        if (const std::optional<std::string> line = sums_.EndFrame()) std::fputs(line->c_str(), stderr);
    }

    void Hold(void* context) { Find(context).holders += 1; }

    void Unhold(void* context) {
        auto entry = std::find_if(contexts_.begin(), contexts_.end(),
                                  [context](const ContextQueries& q) { return q.context == context; });
        if (entry == contexts_.end() || --entry->holders > 0) return;
        // Names are deleted only in their own context; elsewhere they would be someone else's.
        if (entry->created && platform::CurrentGlContext() == context) glDeleteQueries(kPassGroups + 1, entry->stamps);
        contexts_.erase(entry);
    }

private:
    ContextQueries& Find(void* context) {
        for (ContextQueries& q : contexts_) {
            if (q.context == context) return q;
        }
        contexts_.push_back({context, 0, false, {}});
        return contexts_.back();
    }

    const ContextQueries& QueriesOfCurrentContext() {
        ContextQueries& queries = Find(platform::CurrentGlContext());
        if (!queries.created) {
            glGenQueries(kPassGroups + 1, queries.stamps);
            queries.created = true;
        }
        return queries;
    }

    const bool enabled_;
    std::vector<ContextQueries> contexts_;
    GLuint frameStamps_[kPassGroups + 1] = {};
    bool used_[kPassGroups] = {};
    bool timing_ = false;
    PassSums sums_;
};

// Set up when the plug-in is loaded, so the switch is read once, before any instance exists.
PassTimer timer(platform::GetEnv("FX_PASS_TIMES").has_value());

}  // namespace

bool PassTimingEnabled() { return timer.Enabled(); }

void BeginPassTiming(PassGroup group) { timer.Begin(static_cast<int>(group)); }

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
