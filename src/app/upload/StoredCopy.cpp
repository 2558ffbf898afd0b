#include "app/upload/StoredCopy.h"

#include <vector>

#include "core/IdException.h"
#include "ftp/IdFTP.h"
#include "ftp/IdFTPList.h"
#include "platform/CodePage.h"
#include "platform/Utf8.h"

namespace {

// SIZE refused (550, 501: pyftpdlib's answer when its 550 cannot carry the
// name) or not implemented (500, 502) proves nothing either way: a drop
// folder refuses it for a file that is there.
bool NoProof(std::int32_t code) { return code == 500 || code == 501 || code == 502 || code == 550; }

// A refusal ends one way of looking; a server that ends the session ends the look.
bool EndsOnlyTheWay(const EIdProtocolReplyError& error) { return error.ReplyCode() != 421; }

// The last part of a path as a server gives it ("/in/a.txt", "./a.txt").
std::string LastPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

TStoredCopy Shown(TStoredFinding finding, std::int64_t size, const char* by) {
    TStoredCopy copy;
    copy.Finding = finding;
    copy.Size = size;
    copy.ShownBy = by;
    return copy;
}

// The name is there; its size, when one is given and asked for, decides.
TStoredCopy Found(std::int64_t shown, std::int64_t size, bool checkSize, const char* by) {
    const bool sameSize = !checkSize || shown < 0 || shown == size;
    return Shown(sameSize ? TStoredFinding::Whole : TStoredFinding::OtherSize, shown, by);
}

}   // namespace

TConfirmationMeans ConfirmationMeansOf(TIdFTP& ftp) {
    if (ftp.HasFeature("MLST")) return TConfirmationMeans::Entries;
    try {
        ftp.List("", true);
        if (!ftp.ListingLines().Empty()) return TConfirmationMeans::Listing;
    } catch (const EIdProtocolReplyError& error) {
        if (!EndsOnlyTheWay(error)) throw;
    }
    return ftp.HasFeature("SIZE") ? TConfirmationMeans::SizeAlone : TConfirmationMeans::None;
}

bool TStoredCopyCheck::NameAtStake(const std::string& name) const {
    return ftp_.HasFeature("UTF8") && !IsValidUtf8(name);
}

TStoredCopy TStoredCopyCheck::Look(const std::string& name, std::int64_t size, bool checkSize, bool passiveNext) {
    const bool nameAtStake = NameAtStake(name);
    if (checkSize && !nameAtStake)
        if (std::optional<TStoredCopy> copy = BySize(name, size, passiveNext)) return *copy;
    if (std::optional<TStoredCopy> copy = ByEntry(name, size, checkSize, passiveNext && nameAtStake)) return *copy;
    if (std::optional<TStoredCopy> copy = ByListing(name, size, checkSize, nameAtStake)) return *copy;
    TStoredCopy unseen;
    if (nameAtStake) unseen.Finding = TStoredFinding::NameRewritten;
    return unseen;
}

std::optional<TStoredCopy> TStoredCopyCheck::BySize(const std::string& name, std::int64_t size, bool passiveNext) {
    try {
        return Found(ftp_.Size(name, passiveNext), size, true, "SIZE");
    } catch (const EIdProtocolReplyError& error) {
        if (!NoProof(error.ReplyCode())) throw;
    } catch (const EIdFTPInvalidSizeReply&) {
    }
    return std::nullopt;
}

// MLST gives the name back as the server stored it, and its size. A server
// that describes files and answers 550 for this one does not have it: MLST
// asks no more than that the name be there (a folder that may not be
// listed still lets its files be described).
std::optional<TStoredCopy> TStoredCopyCheck::ByEntry(const std::string& name, std::int64_t size, bool checkSize,
                                                     bool passiveNext) {
    if (!ftp_.HasFeature("MLST")) return std::nullopt;
    TIdFTPListItem entry;
    try {
        entry = ftp_.MachineEntry(name, passiveNext);
    } catch (const EIdProtocolReplyError& error) {
        if (!EndsOnlyTheWay(error)) throw;
        if (error.ReplyCode() == 550) return Shown(TStoredFinding::Missing, -1, "MLST");
        return std::nullopt;
    } catch (const EIdInvalidFTPListingFormat&) {
        return std::nullopt;
    }
    if (LastPart(entry.EntryName) != name) {
        TStoredCopy rewritten = Shown(TStoredFinding::NameRewritten, entry.ByteSize, "MLST");
        rewritten.ShownName = LastPart(entry.EntryName);
        return rewritten;
    }
    return Found(entry.ByteSize, size, checkSize, "MLST");
}

// The folder as the server lists it: with details (the size), else names.
std::optional<TStoredCopy> TStoredCopyCheck::ByListing(const std::string& name, std::int64_t size, bool checkSize,
                                                       bool nameAtStake) {
    if (listingsHidden_) return std::nullopt;
    for (const bool details : {true, false})
        if (std::optional<TStoredCopy> copy = InListing(details, name, size, checkSize, nameAtStake)) return copy;
    listingsHidden_ = true;
    return std::nullopt;
}

// A listing that shows nothing (refused, empty, or in no layout we read)
// tells nothing: a drop folder lists as empty (vsftpd: "226 Transfer done
// (but failed to open directory)"). One that shows other files but not the
// name tells that it is not there under that name.
std::optional<TStoredCopy> TStoredCopyCheck::InListing(bool details, const std::string& name, std::int64_t size,
                                                       bool checkSize, bool nameAtStake) {
    const char* by = details ? "LIST" : "NLST";
    try {
        ftp_.List("", details);
    } catch (const EIdProtocolReplyError& error) {
        if (!EndsOnlyTheWay(error)) throw;
        return std::nullopt;
    }
    std::vector<std::pair<std::string, std::int64_t>> entries;
    if (details) {
        const TIdFTPListItems& items = ftp_.ListingItems();
        for (int i = 0; i < items.Count(); ++i) entries.emplace_back(items.Items(i).EntryName, items.Items(i).ByteSize);
    } else {
        for (const std::string& line : ftp_.ListingLines())
            if (const std::string shown = TrimControl(line); !shown.empty()) entries.emplace_back(LastPart(shown), -1);
    }
    if (entries.empty()) return std::nullopt;
    for (const auto& [shown, shownSize] : entries)
        if (shown == name) return Found(shownSize, size, checkSize, by);
    return Shown(nameAtStake ? TStoredFinding::NameRewritten : TStoredFinding::Missing, -1, by);
}
