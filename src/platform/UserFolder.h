#pragma once
// Windows only: the user's application-data folders, as the system names them.
#include <string>

// FOLDERID_RoamingAppData (%APPDATA%): settings that follow the user.
std::string RoamingAppDataFolder();
// FOLDERID_LocalAppData (%LOCALAPPDATA%): the log and the records, which stay
// on this machine. Both raise EOSError when the system has no such folder.
std::string LocalAppDataFolder();
