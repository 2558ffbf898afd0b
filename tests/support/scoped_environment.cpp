/*
 * Saves a variable's old value on construction, then restores or removes it on destruction.
 */
#include "support/scoped_environment.h"

#include <cstdlib>

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    Set(name, std::string(value));
}

ScopedEnvironment::~ScopedEnvironment() { Set(name_, saved_); }
