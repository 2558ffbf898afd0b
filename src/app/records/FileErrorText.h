#pragma once
// The system's reason for a failed file operation, as the operator reads it.
#include <string>

// An errno value in Chinese for the common ones, with the number for the rest.
std::string SystemErrorText(int errorCode);
