#pragma once
// Work run in a child process under a restriction the test process must not
// carry itself.
#include <functional>
#include <string>
#include <sys/resource.h>

// File permissions bind only a user without privileges: a test that needs a
// refusal (chmod 000, a read-only folder) runs its work as one.

// Runs `work` in a child process as a user the permissions bind: the test's
// own user when it has no privileges, otherwise "nobody" (65534), who is
// then given `tree` for the time of the work. Returns work's result, or -1
// when the child could not run it (it died or could not become that user).
int RunUnprivileged(const std::string& tree, const std::function<int()>& work);

// Runs `work` in a child process whose files may grow to `limit` bytes at
// most: a full disk for a file that big already, and room for smaller ones.
// Returns work's result, or -1 when the child died.
int RunWithFileSizeLimit(rlim_t limit, const std::function<int()>& work);
