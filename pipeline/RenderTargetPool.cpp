#include "pipeline/RenderTargetPool.h"

#include <algorithm>
#include <vector>

#include "platform/Platform.h"

namespace qz {

struct PooledTarget {
    void* context;
    int width;
    int height;
    GLenum format;
    int references;
    ffglex::RenderTarget target;

    bool Matches(void* ctx, int w, int h) const {
        return context == ctx && width == w && height == h && format == GL_RGBA8 && target.fbo != 0;
    }
};

namespace {

// Used from the host's render thread only, so the list needs no lock.
std::vector<PooledTarget*>& Pool() {
    static std::vector<PooledTarget*> pool;
    return pool;
}

}  // namespace

bool AcquirePooledTarget(PooledTarget*& handle, int width, int height) {
    void* ctx = platform::CurrentGlContext();
    if (handle && handle->Matches(ctx, width, height)) return true;
    // Released before the search, so a resize frees the old target before the new one is made.
    ReleasePooledTarget(handle);
    for (PooledTarget* entry : Pool()) {
        if (entry->Matches(ctx, width, height)) {
            ++entry->references;
            handle = entry;
            return true;
        }
    }
    auto* entry = new PooledTarget{ctx, width, height, GL_RGBA8, 1, {}};
    if (!entry->target.Create(width, height, GL_RGBA8)) {
        delete entry;
        return false;
    }
    Pool().push_back(entry);
    handle = entry;
    return true;
}

void ReleasePooledTarget(PooledTarget*& handle) {
    PooledTarget* entry = handle;
    handle = nullptr;
    if (!entry || --entry->references > 0) return;
    auto& pool = Pool();
    pool.erase(std::remove(pool.begin(), pool.end(), entry), pool.end());
    entry->target.Release();
    delete entry;
}

const ffglex::RenderTarget& PooledRenderTarget(const PooledTarget* handle) {
    static const ffglex::RenderTarget kNone;
    return handle ? handle->target : kNone;
}

size_t PooledTargetCount() { return Pool().size(); }

int PooledTargetReferences(const PooledTarget* handle) { return handle ? handle->references : 0; }

}  // namespace qz
