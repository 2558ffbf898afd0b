#include <cstdlib>

#include "support/scoped_environment.h"

// The C runtime's copy, which getenv reads; an empty value removes it.
void ScopedEnvironment::Set(const char* name, const std::optional<std::string>& value) {
    _putenv_s(name, value ? value->c_str() : "");
}
