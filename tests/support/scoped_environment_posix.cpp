/*
 * Maps a value to setenv with overwrite, and none to unsetenv.
 */
#include <cstdlib>

#include "support/scoped_environment.h"

void ScopedEnvironment::Set(const char* name, const std::optional<std::string>& value) {
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}
