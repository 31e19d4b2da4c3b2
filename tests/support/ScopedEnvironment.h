// Sets or removes environment variables for its own life, then puts the old values back.
#pragma once
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Records each variable's old value, or its absence, just before changing it, and undoes the
// records in the destructor. Names are kept as bare pointers, so their text must outlive the
// object.
class ScopedEnvironment {
public:
    // A null value removes the variable.
    explicit ScopedEnvironment(const std::vector<std::pair<const char*, const char*>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            // Copies the text, because a later setenv may invalidate what getenv returned.
            saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
    }
    ScopedEnvironment(const char* name, const char* value)
        : ScopedEnvironment(std::vector<std::pair<const char*, const char*>>{{name, value}}) {}
    ~ScopedEnvironment() {
        // Backwards, so a name listed twice ends at its first saved value: 0 set to 1 and then 2
        // is restored to 1, then 0.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first, it->second->c_str(), 1);
            else
                unsetenv(it->first);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};
