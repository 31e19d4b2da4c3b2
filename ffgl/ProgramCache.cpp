#include "ffgl/ProgramCache.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Platform.h"

namespace ffglex {

struct ProgramCacheEntry {
    void* context;
    std::string key;
    GLuint program;
    int references;
    // What the program declares, to tell it from whatever else a recreated context gave the same name.
    std::string signature;
    // Its program is gone or no longer ours: never handed out again, dropped without GL calls.
    bool orphaned;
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

// The program's active uniforms and attributes by name, type and size.
std::string Signature(GLuint program) {
    if (!glIsProgram(program)) return {};
    std::string signature;
    char name[256];
    for (GLenum kind : {GL_ACTIVE_UNIFORMS, GL_ACTIVE_ATTRIBUTES}) {
        GLint count = 0;
        glGetProgramiv(program, kind, &count);
        for (GLint i = 0; i < count; ++i) {
            GLint size = 0;
            GLenum type = 0;
            GLsizei length = 0;
            if (kind == GL_ACTIVE_UNIFORMS) {
                glGetActiveUniform(program, static_cast<GLuint>(i), sizeof name, &length, &size, &type, name);
            } else {
                glGetActiveAttrib(program, static_cast<GLuint>(i), sizeof name, &length, &size, &type, name);
            }
            signature.append(name, static_cast<size_t>(length)).append(1, ':');
            signature.append(std::to_string(type)).append(1, ':').append(std::to_string(size)).append(1, ';');
        }
        signature.append(1, '|');
    }
    return signature;
}

// Ours to use or delete: the context is the entry's own and the name still holds the program it made.
bool StillOurs(const ProgramCacheEntry& entry, void* current) {
    return !entry.orphaned && entry.context == current && Signature(entry.program) == entry.signature;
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
        if (entry->orphaned || entry->context != context || entry->key != key) continue;
        // A program deleted behind the cache's back, or a recreated context whose names start again, is
        // never handed out, and its entry never deletes what now holds the name.
        if (!StillOurs(*entry, context)) {
            entry->orphaned = true;
            continue;
        }
        ++entry->references;
        return entry.get();
    }
    return nullptr;
}

ProgramCacheEntry* Insert(void* context, std::string key, GLuint program) {
    auto entry = std::make_unique<ProgramCacheEntry>(
        ProgramCacheEntry{context, std::move(key), program, 1, Signature(program), false});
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
    // Deleted only in its own context: there the name is ours, anywhere else it is someone else's object.
    if (StillOurs(*dead, platform::CurrentGlContext())) glDeleteProgram(dead->program);
}

GLuint ProgramOf(const ProgramCacheEntry* entry) { return entry ? entry->program : 0; }

size_t EntryCount() {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.entries.size();
}

}  // namespace ProgramCache
}  // namespace ffglex
