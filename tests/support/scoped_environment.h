#pragma once
// An environment variable set for a scope; the old value (or its absence)
// comes back. (On Windows an empty value removes the variable.)
#include <optional>
#include <string>

class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // `value`, or none: the variable removed.
    static void Set(const char* name, const std::optional<std::string>& value);

    const char* name_;
    std::optional<std::string> saved_;
};
