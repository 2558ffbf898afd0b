#pragma once
// File permissions bind only a user without privileges: a test that needs a
// refusal (chmod 000, a read-only folder) runs its work as one.
#include <functional>
#include <string>

// Runs `work` in a child process as a user the permissions bind: the test's
// own user when it has no privileges, otherwise "nobody" (65534), who is
// then given `tree` for the time of the work. Returns work's result, or -1
// when the child could not run it (it died or could not become that user).
int RunUnprivileged(const std::string& tree, const std::function<int()>& work);
