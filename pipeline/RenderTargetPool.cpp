#include "pipeline/RenderTargetPool.h"

#include <algorithm>
#include <mutex>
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

// A host may render on several threads, one GL context each: the list and the reference counts change
// only under the mutex. Entries never match across contexts, so GL work on an entry needs no lock.
struct Pool {
    std::mutex mutex;
    std::vector<PooledTarget*> entries;
};

Pool& ThePool() {
    static Pool pool;
    return pool;
}

}  // namespace

bool AcquirePooledTarget(PooledTarget*& handle, int width, int height) {
    void* ctx = platform::CurrentGlContext();
    if (handle && handle->Matches(ctx, width, height)) return true;
    // Released before the search, so a resize frees the old target before the new one is made.
    ReleasePooledTarget(handle);
    Pool& pool = ThePool();
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        for (PooledTarget* entry : pool.entries) {
            if (entry->Matches(ctx, width, height)) {
                ++entry->references;
                handle = entry;
                return true;
            }
        }
    }
    // Made outside the lock: no other thread can match an entry of this thread's context.
    auto* entry = new PooledTarget{ctx, width, height, GL_RGBA8, 1, {}};
    if (!entry->target.Create(width, height, GL_RGBA8)) {
        delete entry;
        return false;
    }
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.entries.push_back(entry);
    handle = entry;
    return true;
}

void ReleasePooledTarget(PooledTarget*& handle) {
    PooledTarget* entry = handle;
    handle = nullptr;
    if (!entry) return;
    Pool& pool = ThePool();
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (--entry->references > 0) return;
        pool.entries.erase(std::remove(pool.entries.begin(), pool.entries.end(), entry), pool.entries.end());
    }
    entry->target.Release();
    delete entry;
}

const ffglex::RenderTarget& PooledRenderTarget(const PooledTarget* handle) {
    static const ffglex::RenderTarget kNone;
    return handle ? handle->target : kNone;
}

size_t PooledTargetCount() {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    return pool.entries.size();
}

int PooledTargetReferences(const PooledTarget* handle) {
    if (!handle) return 0;
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    return handle->references;
}

}  // namespace qz
