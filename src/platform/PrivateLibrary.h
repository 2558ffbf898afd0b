#pragma once
// Linux only: the program's own shared libraries, off the system's library
// path. A build tree has them beside the executable; an installed program in
// its private folder (bin/ and lib/tovrenza/ under one prefix).
#include <string>

// The full path of `file` there: beside the executable when it is there or
// when the private folder lacks it too. Loaded by full path, a library is
// never another one that LD_LIBRARY_PATH or a caller's RUNPATH would pick.
std::string PrivateLibraryPath(const std::string& file);
