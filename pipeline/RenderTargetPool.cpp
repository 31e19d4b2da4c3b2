#include "pipeline/RenderTargetPool.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "ffgl/MultiTargetFramebuffer.h"
#include "platform/Platform.h"

namespace qz {

struct PooledTarget {
    void* context;
    int width;
    int height;
    GLenum format;
    int references;
    std::vector<ffglex::RenderTarget> layers;
    ffglex::MultiTargetFramebuffer all;  // only with more than one layer

    bool Matches(void* ctx, int w, int h, GLenum f, int count) const {
        return context == ctx && width == w && height == h && format == f &&
               static_cast<int>(layers.size()) == count && layers[0].fbo != 0 && (count == 1 || all.Exists());
    }
    bool Create() {
        for (ffglex::RenderTarget& layer : layers) {
            if (!layer.Create(width, height, format)) return false;
            layer.Clear(0, 0, 0, 0);
        }
        if (layers.size() == 1) return true;
        std::vector<GLuint> textures;
        for (const ffglex::RenderTarget& layer : layers) textures.push_back(layer.texture);
        return all.Create(textures);
    }
    // The framebuffer first: a texture still attached to one would keep its memory.
    void Release() {
        all.Release();
        for (ffglex::RenderTarget& layer : layers) layer.Release();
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

// As many as a framebuffer is sure to draw into at once.
constexpr int kMaxLayers = 8;

}  // namespace

bool AcquirePooledTarget(PooledTarget*& handle, int width, int height, GLenum format, int layers) {
    void* ctx = platform::CurrentGlContext();
    if (handle && handle->Matches(ctx, width, height, format, layers)) return true;
    // Released before the search, so a resize frees the old target before the new one is made.
    ReleasePooledTarget(handle);
    if (layers < 1 || layers > kMaxLayers) return false;
    Pool& pool = ThePool();
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        for (PooledTarget* entry : pool.entries) {
            if (entry->Matches(ctx, width, height, format, layers)) {
                ++entry->references;
                handle = entry;
                return true;
            }
        }
    }
    // Made outside the lock: no other thread can match an entry of this thread's context.
    auto* entry = new PooledTarget{ctx, width, height, format, 1, std::vector<ffglex::RenderTarget>(layers), {}};
    if (!entry->Create()) {
        entry->Release();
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
    entry->Release();
    delete entry;
}

const ffglex::RenderTarget& PooledRenderTarget(const PooledTarget* handle, int layer) {
    static const ffglex::RenderTarget kNone;
    return handle && layer >= 0 && layer < static_cast<int>(handle->layers.size()) ? handle->layers[layer] : kNone;
}

GLuint PooledLayersFramebuffer(const PooledTarget* handle) { return handle ? handle->all.fbo : 0; }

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
