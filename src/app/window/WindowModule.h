#pragma once
// The entry window as a module of its own (libtovrenza-window.so, a private
// library of the program): the program loads it only to open the window, so
// that its commands start without Qt and the libraries it brings.
inline constexpr char WindowModuleFile[] = "libtovrenza-window.so";
inline constexpr char WindowEntryName[] = "TovrenzaRunWindow";

// The window and its message loop until it closes; the program's exit status.
using TWindowEntry = int (*)(int argc, char** argv);
