#include "platform/OwnerOnly.h"

#include <aclapi.h>

#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/WideText.h"
#include "platform/WinHandle.h"

namespace {

[[noreturn]] void Raise(const std::string& what, DWORD code) {
    throw EOSError("Cannot " + what + ". " + SysErrorMessage(static_cast<int>(code)), static_cast<int>(code));
}

// The TOKEN_USER of the running process: its user's SID follows the header.
std::vector<BYTE> ProcessUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) Raise("read the user's identity", GetLastError());
    const TWinHandle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size))
        Raise("read the user's identity", GetLastError());
    return user;
}

PSID UserSid(std::vector<BYTE>& user) { return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid; }

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return IsWellKnownSid(sid, type) != 0; }

}   // namespace

// Inherited by what is made inside a folder so made, too.
TOwnerOnlySecurity::TOwnerOnlySecurity() : user_(ProcessUser()) {
    const PSID sid = UserSid(user_);
    list_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
    auto* list = reinterpret_cast<ACL*>(list_.data());
    if (!InitializeAcl(list, static_cast<DWORD>(list_.size()), ACL_REVISION) ||
        !AddAccessAllowedAceEx(list, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS, sid) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, list, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        Raise("make an owner-only access list", GetLastError());
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
}

bool CreateOwnerOnlyFolder(const std::string& path) {
    TOwnerOnlySecurity security;
    const std::wstring wide = WideFromUtf8(path);
    if (CreateDirectoryW(wide.c_str(), security.Attributes())) return true;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool OthersMayAccess(const std::string& path) {
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring wide = WideFromUtf8(path);
    const DWORD error = GetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                              &list, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) Raise("read the access list of \"" + FileNameForMessage(path) + "\"", error);
    std::vector<BYTE> user = ProcessUser();
    bool others = list == nullptr;   // no list at all lets everyone in
    for (DWORD i = 0; list != nullptr && i < list->AceCount && !others; ++i) {
        ACE_HEADER* entry = nullptr;
        if (!GetAce(list, i, reinterpret_cast<void**>(&entry))) continue;
        if (entry->AceType == ACCESS_DENIED_ACE_TYPE || (entry->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
        if (entry->AceType != ACCESS_ALLOWED_ACE_TYPE) {   // an object or conditional grant: someone else, maybe
            others = true;
            continue;
        }
        const PSID sid = &reinterpret_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart;
        others = !EqualSid(sid, UserSid(user)) && !IsWellKnown(sid, WinLocalSystemSid) &&
                 !IsWellKnown(sid, WinBuiltinAdministratorsSid);
    }
    LocalFree(descriptor);
    return others;
}
