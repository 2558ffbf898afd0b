/*
 * Asks the shell for a known folder's path and returns it as UTF-8, raising EOSError when the
 * shell reports a failure.
 */
#include "platform/UserFolder.h"

#include <shlobj.h>

#include "platform/Exception.h"
#include "platform/WideText.h"

namespace {

std::string KnownFolder(REFKNOWNFOLDERID id, const char* name) {
    wchar_t* path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path);
    std::string folder;
    if (SUCCEEDED(result)) folder = Utf8FromWide(path);
    // Comes before the throw below because the shell's buffer is the caller's to free even when
    // the call failed; null is accepted.
    CoTaskMemFree(path);
    if (!SUCCEEDED(result))
        throw EOSError(std::string("Cannot find the user's ") + name + " folder.", static_cast<int>(result));
    return folder;
}

}   // namespace

std::string RoamingAppDataFolder() { return KnownFolder(FOLDERID_RoamingAppData, "application data"); }

std::string LocalAppDataFolder() { return KnownFolder(FOLDERID_LocalAppData, "local application data"); }
