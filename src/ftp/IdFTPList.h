#pragma once
// Directory-listing lines turned into entries: Unix (ls in its time styles,
// and VAX-style), VMS, DOS/IIS, bare names, or an application's own layout
// through a callback.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Component.h"
#include "platform/DateTime.h"
#include "platform/StringList.h"

class TIdFTP;
class TIdFTPListItems;
struct TListingTime;

enum TIdFTPListFormat { flfNone, flfDos, flfUnix, flfVax, flfNoDetails, flfUnknown, flfCustom };

enum TIdFTPEntryKind { EntryDirectory, EntryFile, EntrySymbolicLink };

// One listing entry. A new entry holds the defaults below.
class TIdFTPListItem : public TPersistent {
public:
    std::string LineText;
    TIdFTPEntryKind EntryKind = EntryFile;
    std::string OwnerRights = "???";
    std::string GroupRights = "???";
    std::string OtherRights = "???";
    std::int32_t LinkCount = 0;
    std::string OwnerAccount = "????????";
    std::string GroupAccount = "????????";
    std::int64_t ByteSize = 0;
    TDateTime ModifiedAt = 0;
    std::string EntryName;
    std::string LinkTarget;   // for a symbolic link, the text after " -> "

    // Copies all twelve fields from another TIdFTPListItem; any other source
    // raises EAssignError.
    void Assign(const TPersistent& source) override;
    std::string ClassName() const override { return "TIdFTPListItem"; }
};

// A machine-readable entry (RFC 3659: "type=file;size=389; /in/a.txt", as
// the line after "250-" of an MLST reply, its leading blank dropped) into
// `entry`: LineText the line, EntryName the path as the server gives it,
// ByteSize its size fact (-1 without one), EntryKind from its type fact
// (dir, cdir, pdir: a directory; OS.unix=slink...: a link; else a file).
// A line without facts and a path raises EIdInvalidFTPListingFormat.
void ParseFactsLine(std::string_view line, TIdFTPListItem& entry);

// Fills an entry of the flfCustom layout from its LineText.
using TIdOnParseCustomListFormat = std::function<void(TIdFTPListItem& AItem)>;
// Lets the application supply the FTP client's collection (VFTPList starts empty).
using TIdCreateFTPList = std::function<void(TIdFTP& ASender, std::unique_ptr<TIdFTPListItems>& VFTPList)>;
// Lets the application correct the layout guessed from the first listing line.
using TIdCheckListFormat =
    std::function<void(TIdFTP& ASender, const std::string& ALine, TIdFTPListFormat& VListFormat)>;

// The current local date and time; the year rules of the Unix and DOS layouts
// read it (a fixed clock makes a listing's dates repeatable).
using TListingClock = std::function<TDateTime()>;

// An ordered collection that owns its entries.
class TIdFTPListItems {
public:
    TIdFTPListItems() = default;
    virtual ~TIdFTPListItems() = default;
    TIdFTPListItems(const TIdFTPListItems&) = delete;
    TIdFTPListItems& operator=(const TIdFTPListItems&) = delete;

    TIdFTPListFormat FormatInUse = flfUnix;
    TIdOnParseCustomListFormat OnParseCustomListFormat;
    TListingClock Clock = Now;

    // Appends an entry with the defaults and returns it.
    TIdFTPListItem& Add();
    int Count() const { return count_; }
    // Raises EListError outside 0 .. Count()-1.
    TIdFTPListItem& Items(int index);
    const TIdFTPListItem& Items(int index) const;
    void Clear();

    // Guesses the layout from one line; details says whether the listing was
    // asked for with details (flfNoDetails otherwise).
    virtual TIdFTPListFormat DetectListFormat(const std::string& line, bool details);
    // Empties the collection and fills it from `lines` with FormatInUse,
    // reading Clock once for the whole listing. A Unix "total" first line and
    // blank lines give no entry. A line that cannot be parsed gives no entry,
    // whatever its parser raised; the other lines load and nothing is raised.
    // With flfVax a VMS name alone on its line takes the next line as the
    // rest of its entry (LineText holds both, joined by a space).
    void LoadListing(const TStringList& lines);
    // Fills `entry` from its LineText, reading Clock once. flfUnknown, and
    // flfCustom without OnParseCustomListFormat, raise
    // EIdInvalidFTPListingFormat; a Unix or VMS line with a bad or missing
    // date raises the platform's conversion error, a Unix line too short for
    // any layout its list error. flfVax reads VMS lines ("NAME;1 ...") and
    // Unix-style lines.
    void ParseListLine(TIdFTPListFormat format, TIdFTPListItem& entry);
    // The flfCustom parser: OnParseCustomListFormat, or EIdInvalidFTPListingFormat.
    virtual void ParseCustomLine(TIdFTPListItem& entry);
    // `now` is the local date and time that the year rules read.
    void ParseDosLine(TIdFTPListItem& entry, TDateTime now);

    // A ten-letter Unix mode in upper case: a kind of "-", "D", "L", "C",
    // "B", "P" or "S", then nine of "-", "R", "W", "X", with set-id "S" also
    // on the 4th and 7th places and sticky "T" on the 10th.
    static bool IsUnixModeText(std::string_view text);

private:
    void ParseListLineAt(TIdFTPListFormat format, TIdFTPListItem& entry, const TListingTime& time);
    void ParseUnixLineAt(TIdFTPListItem& entry, const TListingTime& time);
    void ParseVmsLine(TIdFTPListItem& entry);
    void RemoveLast();

    // Entries live in blocks of BlockSize: a long listing then costs one
    // allocation per block rather than one per entry. Entries past count_ in
    // the last block are unused defaults.
    static constexpr int BlockSize = 64;
    std::vector<std::unique_ptr<TIdFTPListItem[]>> blocks_;
    int count_ = 0;
    // Views into the line being parsed; kept between lines to spare an allocation each.
    std::vector<std::string_view> columns_;
};
