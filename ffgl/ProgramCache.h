// Process-wide sharing of linked programs: one per GL context and identical sources,
// reference counted. Only the list and the counts are guarded; compiling happens outside the lock.
#pragma once
#include <string>

#include "ffgl/GL.h"

namespace ffglex {

struct ProgramCacheEntry;

namespace ProgramCache {

// Key that identifies a program's sources.
std::string MakeKey(const std::string& vertex, const std::string& geometry, const std::string& fragment);
// A live entry of the context with this key, with one more reference; null when there is none (an entry
// whose name no longer holds its program is retired instead of handed out).
ProgramCacheEntry* Acquire(void* context, const std::string& key);
// Adds a freshly linked program with one reference.
ProgramCacheEntry* Insert(void* context, std::string key, GLuint program);
// Drops one reference; the last one deletes the program when its context is current and the name still
// holds it, and otherwise only forgets it.
void Release(ProgramCacheEntry* entry);
GLuint ProgramOf(const ProgramCacheEntry* entry);
// Number of entries currently listed, for diagnostics and tests.
size_t EntryCount();

}  // namespace ProgramCache
}  // namespace ffglex
