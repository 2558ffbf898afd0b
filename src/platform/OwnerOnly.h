#pragma once
// Windows only: "owner-only" as an access list. What the program makes for
// itself (records, their temporary and lock files, the log, its folders)
// gets a protected list, nothing inherited from the folder, granting the
// current user full control and no one else anything; a file the
// administrator made (the settings, which hold the password) is checked.
#include <string>
#include <vector>
#include <windows.h>

// Security attributes for CreateFileW and CreateDirectoryW. Raises EOSError
// when the user's identity cannot be read.
class TOwnerOnlySecurity {
public:
    TOwnerOnlySecurity();
    TOwnerOnlySecurity(const TOwnerOnlySecurity&) = delete;
    TOwnerOnlySecurity& operator=(const TOwnerOnlySecurity&) = delete;

    SECURITY_ATTRIBUTES* Attributes() { return &attributes_; }

private:
    std::vector<BYTE> user_;
    std::vector<BYTE> list_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

// Creates the folder `path` owner-only when it is missing (its parent must
// exist). False when it is not there afterwards.
bool CreateOwnerOnlyFolder(const std::string& path);

// The access list of the file at `path` grants something to someone besides
// the current user, SYSTEM and the Administrators (who can take any file
// anyway). Raises EOSError when the list cannot be read.
bool OthersMayAccess(const std::string& path);
