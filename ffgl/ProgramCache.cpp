#include "ffgl/ProgramCache.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace ffglex {

struct ProgramCacheEntry {
    void* context;
    std::string key;
    GLuint program;
    int references;
};

namespace ProgramCache {
namespace {

struct Cache {
    std::mutex mutex;
    std::vector<std::unique_ptr<ProgramCacheEntry>> entries;
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

}  // namespace

std::string MakeKey(const std::string& vertex, const std::string& geometry, const std::string& fragment) {
    std::string key;
    key.reserve(vertex.size() + geometry.size() + fragment.size() + 3);
    key.append(vertex).push_back('\x01');
    key.append(geometry).push_back('\x01');
    key.append(fragment).push_back('\x01');
    return key;
}

ProgramCacheEntry* Acquire(void* context, const std::string& key) {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    for (auto& entry : cache.entries) {
        // A program deleted behind the cache's back (a lost context) is skipped, not reused.
        if (entry->context == context && entry->key == key && glIsProgram(entry->program)) {
            ++entry->references;
            return entry.get();
        }
    }
    return nullptr;
}

ProgramCacheEntry* Insert(void* context, std::string key, GLuint program) {
    auto entry = std::make_unique<ProgramCacheEntry>(ProgramCacheEntry{context, std::move(key), program, 1});
    ProgramCacheEntry* raw = entry.get();
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.entries.push_back(std::move(entry));
    return raw;
}

void Release(ProgramCacheEntry* entry) {
    if (!entry) return;
    std::unique_ptr<ProgramCacheEntry> dead;
    {
        Cache& cache = TheCache();
        std::lock_guard<std::mutex> lock(cache.mutex);
        if (--entry->references > 0) return;
        auto it = std::find_if(cache.entries.begin(), cache.entries.end(),
                               [entry](const auto& e) { return e.get() == entry; });
        if (it == cache.entries.end()) return;
        dead = std::move(*it);
        cache.entries.erase(it);
    }
    if (glIsProgram(dead->program)) glDeleteProgram(dead->program);
}

GLuint ProgramOf(const ProgramCacheEntry* entry) { return entry ? entry->program : 0; }

size_t EntryCount() {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.entries.size();
}

}  // namespace ProgramCache
}  // namespace ffglex
