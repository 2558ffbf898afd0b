#pragma once
// What the server shows of a file it said it stored, asked the cheapest way
// it answers: SIZE of the name; then the file's own entry (MLST, where FEAT
// offers it); then a listing of the folder (LIST, else NLST). It also tells
// whether the server kept the name as it was sent: one that announces UTF8
// reads names as UTF-8, and may turn one that is no UTF-8 (a GBK name) into
// other bytes, the same for two different records.
#include <cstdint>
#include <optional>
#include <string>

class TIdFTP;

enum class TStoredFinding {
    Whole,           // under its name, with the size asked for (or no size to be had)
    OtherSize,       // under its name, with another size
    Missing,         // MLST knows no such file, or the folder lists, but not the name
    NameRewritten,   // the name came back as other bytes, or could not be seen where it is at stake
    Unseen           // the server lets nothing be seen: its final reply alone stands
};

struct TStoredCopy {
    TStoredFinding Finding = TStoredFinding::Unseen;
    std::int64_t Size = -1;   // as the server gave it; -1: not given
    std::string ShownBy;      // the command that showed it ("SIZE", "MLST", "LIST", "NLST"); empty: none did
    std::string ShownName;    // NameRewritten: the bytes the server gave back for the name, if any
};

// How this server lets an upload be seen after its confirmation, strongest first.
enum class TConfirmationMeans {
    Entries,     // MLST describes each file
    Listing,     // the folder lists its files
    SizeAlone,   // only SIZE, which a drop folder refuses for its uploads
    None         // nothing: each upload rests on the server's final reply
};

// From FEAT's answer of the session and, without MLST, a LIST of the
// current folder; a listing refused or empty shows nothing (an empty folder
// and one that may not be listed look alike). Other failures raise.
TConfirmationMeans ConfirmationMeansOf(TIdFTP& ftp);

class TStoredCopyCheck {
public:
    explicit TStoredCopyCheck(TIdFTP& ftp) : ftp_(ftp) {}

    // The server announces UTF8 (its FEAT of this session) and `name` is
    // no UTF-8: only the name as the server lists it shows what it stored.
    bool NameAtStake(const std::string& name) const;

    // What the server shows of `name` (the bytes sent) in the current
    // folder, its size compared with `size` when `checkSize`. With the name
    // at stake SIZE is not asked (it finds a rewritten name as well). A
    // refusal of SIZE (500, 501, 502, 550 or no number), MLST or a listing
    // only moves on to the next way; other replies (421) and lost
    // connections raise. With `passiveNext` a PASV goes out along with the
    // first command of the look (SIZE, or MLST where the name is at stake).
    // A folder that listed nothing is not listed again for later records of
    // the session.
    TStoredCopy Look(const std::string& name, std::int64_t size, bool checkSize, bool passiveNext);

private:
    std::optional<TStoredCopy> BySize(const std::string& name, std::int64_t size, bool passiveNext);
    std::optional<TStoredCopy> ByEntry(const std::string& name, std::int64_t size, bool checkSize, bool passiveNext);
    std::optional<TStoredCopy> ByListing(const std::string& name, std::int64_t size, bool checkSize, bool nameAtStake);
    std::optional<TStoredCopy> InListing(bool details, const std::string& name, std::int64_t size, bool checkSize,
                                         bool nameAtStake);

    TIdFTP& ftp_;
    bool listingsHidden_ = false;
};
