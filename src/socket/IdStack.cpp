#include "socket/IdStack.h"

#include <algorithm>

#include "core/IdComponent.h"
#include "core/IdException.h"
#include "core/IdResourceStrings.h"
#include "core/TextHelpers.h"
#include "platform/CodePage.h"
#include "platform/Convert.h"
#include "platform/Format.h"

namespace {

// Every socket error code the stack knows: its text (11001's is added by the
// Windows stack) and what it means.
struct TSocketErrorEntry {
    std::int32_t Code;
    const char* Text;
    TIdSocketFailure Failure;
};

using enum TIdSocketFailure;

constexpr TSocketErrorEntry SocketErrors[] = {
    {ws2::WSAEINTR, RSStackEINTR, Other},
    {ws2::WSAEBADF, RSStackEBADF, ClosedUnderUs},
    {ws2::WSA_OPERATION_ABORTED, RSStackOperationAborted, ClosedUnderUs},   // Winsock's close under a call
    {ws2::WSAEACCES, RSStackEACCES, Other},
    {ws2::WSAEFAULT, RSStackEFAULT, Other},
    {ws2::WSAEINVAL, RSStackEINVAL, Other},
    {ws2::WSAEMFILE, RSStackEMFILE, NoResources},
    {ws2::WSAEWOULDBLOCK, RSStackEWOULDBLOCK, Other},
    {ws2::WSAEINPROGRESS, RSStackEINPROGRESS, Other},
    {ws2::WSAEALREADY, RSStackEALREADY, Other},
    {ws2::WSAENOTSOCK, RSStackENOTSOCK, ClosedUnderUs},
    {ws2::WSAEDESTADDRREQ, RSStackEDESTADDRREQ, Other},
    {ws2::WSAEMSGSIZE, RSStackEMSGSIZE, Other},
    {ws2::WSAEPROTOTYPE, RSStackEPROTOTYPE, Other},
    {ws2::WSAENOPROTOOPT, RSStackENOPROTOOPT, Other},
    {ws2::WSAEPROTONOSUPPORT, RSStackEPROTONOSUPPORT, Other},
    {ws2::WSAESOCKTNOSUPPORT, RSStackESOCKTNOSUPPORT, Other},
    {ws2::WSAEOPNOTSUPP, RSStackEOPNOTSUPP, Other},
    {ws2::WSAEPFNOSUPPORT, RSStackEPFNOSUPPORT, NoUsableAddress},
    {ws2::WSAEAFNOSUPPORT, RSStackEAFNOSUPPORT, NoUsableAddress},
    {ws2::WSAEADDRINUSE, RSStackEADDRINUSE, Other},
    {ws2::WSAEADDRNOTAVAIL, RSStackEADDRNOTAVAIL, Other},
    {ws2::WSAENETDOWN, RSStackENETDOWN, Unreachable},
    {ws2::WSAENETUNREACH, RSStackENETUNREACH, Unreachable},
    {ws2::WSAENETRESET, RSStackENETRESET, Other},
    {ws2::WSAECONNABORTED, RSStackECONNABORTED, ResetOrLost},
    {ws2::WSAECONNRESET, RSStackECONNRESET, ResetOrLost},
    {ws2::WSAENOBUFS, RSStackENOBUFS, NoResources},
    {ws2::WSAEISCONN, RSStackEISCONN, Other},
    {ws2::WSAENOTCONN, RSStackENOTCONN, ResetOrLost},
    {ws2::WSAESHUTDOWN, RSStackESHUTDOWN, ResetOrLost},   // also a send to a peer that closed
    {ws2::WSAETOOMANYREFS, RSStackETOOMANYREFS, Other},
    {ws2::WSAETIMEDOUT, RSStackETIMEDOUT, TimedOut},
    {ws2::WSAECONNREFUSED, RSStackECONNREFUSED, Refused},
    {ws2::WSAELOOP, RSStackELOOP, Other},
    {ws2::WSAENAMETOOLONG, RSStackENAMETOOLONG, Other},
    {ws2::WSAEHOSTDOWN, RSStackEHOSTDOWN, Other},
    {ws2::WSAEHOSTUNREACH, RSStackEHOSTUNREACH, Unreachable},
    {ws2::WSAENOTEMPTY, RSStackENOTEMPTY, Other},
    {ws2::WSAHOST_NOT_FOUND, nullptr, NameNotFound},
    {ws2::WSATRY_AGAIN, nullptr, NameNotFound},
    {ws2::WSANO_DATA, nullptr, NoUsableAddress},   // a name without an address of the family asked for
};

const TSocketErrorEntry* SocketErrorEntry(std::int32_t code) {
    for (const TSocketErrorEntry& entry : SocketErrors)
        if (entry.Code == code) return &entry;
    return nullptr;
}

std::string_view StackErrorText(std::int32_t code) {
    const TSocketErrorEntry* entry = SocketErrorEntry(code);
    return entry != nullptr && entry->Text != nullptr ? entry->Text : std::string_view{};
}

bool IsAddressPart(const std::string& part) {
    std::int32_t value = 0;
    return TryStrToInt(part, value) && value >= 0 && value <= 255;
}

bool IsHexGroup(std::string_view group) {
    return !group.empty() && group.size() <= 4 &&
           group.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// An IPv4 tail as the system reads one inside IPv6 text: decimal parts
// without leading zeros.
bool IsDottedTail(std::string_view text) {
    if (!TIdStack::IsDottedAddress(text) || text.find_first_not_of("0123456789.") != std::string_view::npos)
        return false;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('.', start), text.size());
        if (end - start > 1 && text[start] == '0') return false;
        start = end + 1;
    }
    return true;
}

// How many 16-bit groups `text` (no "::" in it) stands for; -1 when it is no
// run of groups. A dotted IPv4 tail is two groups.
int GroupCount(std::string_view text, bool mayEndDotted) {
    if (text.empty()) return 0;
    int groups = 0;
    for (;;) {
        const size_t colon = text.find(':');
        const std::string_view group = text.substr(0, colon);
        if (colon == std::string_view::npos && mayEndDotted && group.find('.') != std::string_view::npos)
            return IsDottedTail(group) ? groups + 2 : -1;
        if (!IsHexGroup(group)) return -1;
        ++groups;
        if (colon == std::string_view::npos) return groups;
        text.remove_prefix(colon + 1);
    }
}

// The stack's lifetime belongs to core's component count; this unit is
// linked by every user of SocketStack, so the registration always happens.
std::unique_ptr<TIdStack> OwnedStack;

void CreateProcessStack() {
    OwnedStack = TIdStack::CreateSocketStack();
    SocketStack = OwnedStack.get();
}

// The stack is destroyed before the pointer is cleared, so code run by its destructor still finds
// SocketStack set.
void DestroyProcessStack() {
    OwnedStack.reset();
    SocketStack = nullptr;
}

// The comma expression runs the registration as part of this constant's initialization; the value
// true itself is not used.
[[maybe_unused]] const bool StackLifetimeRegistered =
    (RegisterSocketStackLifetime(&CreateProcessStack, &DestroyProcessStack), true);

}   // namespace

TIdSocketFailure SocketFailureOf(std::int32_t code) {
    const TSocketErrorEntry* entry = SocketErrorEntry(code);
    return entry != nullptr ? entry->Failure : TIdSocketFailure::Other;
}

// Constant-initialized, so it is null before the registration above runs and cannot overwrite a
// stack created during it.
TIdStack* SocketStack = nullptr;
bool SocketLibraryStarted = false;

TIdStack::TIdStack() = default;

TIdStack::~TIdStack() = default;

std::string TIdStack::SocketErrorText(std::int32_t code) {
    return Format(RSSocketErrorFormat, {code, StackErrorText(code)});
}

// False means success and true a tolerated failure; other failures do not return. A bind
// tolerating 10048 gets true for a port in use, while 10013 raises.
bool TIdStack::CheckSocketResult(std::int32_t result, std::initializer_list<std::int32_t> tolerated) {
    if (result != Id_SOCKET_ERROR) return false;
    // Stored before the tolerance test, so a caller that gets true can still read which code it
    // was. Success leaves the older value in place.
    LastSocketError = QueryLastError();
    if (std::find(tolerated.begin(), tolerated.end(), LastSocketError) != tolerated.end()) return true;
    RaiseSocketFailure(LastSocketError);
}

void TIdStack::RaiseSocketFailure(std::int32_t code) { throw EIdSocketError(code, SocketErrorText(code)); }

void TIdStack::RaiseLastSocketError() { RaiseSocketError(QueryLastError()); }

void TIdStack::RaiseSocketError(std::int32_t code) {
    LastSocketError = code;
    RaiseSocketFailure(code);
}

// "Cannot allocate" would send the reader looking for leaks where the
// system simply has no such family.
TSocket TIdStack::CreateCheckedSocket(int type, int protocol, int family) {
    TSocket socket = NewSocket(family, type, protocol);
    if (socket != Id_INVALID_SOCKET) return socket;
    const std::int32_t code = QueryLastError();
    if (SocketFailureOf(code) == TIdSocketFailure::NoUsableAddress) RaiseSocketError(code);
    throw EIdInvalidSocket(RSInvalidSocket);
}

std::string TIdStack::ResolveToAddress(const std::string& host) {
    if (NeedsLookup(host)) return HostNameToAddress(host);
    const std::string_view literal = WithoutBrackets(host);
    if (IsIPv6Address(literal)) return IPv6AddressToText(TextToIPv6AddressBytes(literal));
    // Dotted text is taken as it stands, leading zeros included; the rest is "localhost".
    return IsDottedAddress(host) ? host : "127.0.0.1";
}

std::vector<std::string> TIdStack::ResolveToAddresses(const std::string& host) {
    if (NeedsLookup(host)) return HostNameToAddresses(host);
    return {ResolveToAddress(host)};
}

bool TIdStack::NeedsLookup(std::string_view host) {
    return UpperCaseAscii(host) != "LOCALHOST" && !IsDottedAddress(host) && !IsIPv6Address(WithoutBrackets(host));
}

bool TIdStack::IsIPv6Address(std::string_view text) {
    const size_t gap = text.find("::");
    if (gap == std::string_view::npos) return GroupCount(text, true) == 8;
    const std::string_view before = text.substr(0, gap);
    const std::string_view after = text.substr(gap + 2);
    if (after.find("::") != std::string_view::npos) return false;
    const int head = GroupCount(before, false);
    const int tail = GroupCount(after, true);
    // "::" stands for at least one zero group.
    return head >= 0 && tail >= 0 && head + tail <= 7;
}

std::string_view TIdStack::WithoutBrackets(std::string_view host) {
    if (host.size() < 2 || host.front() != '[' || host.back() != ']') return host;
    const std::string_view inside = host.substr(1, host.size() - 2);
    return IsIPv6Address(inside) ? inside : host;
}

int TIdStack::AddressFamilyOf(std::string_view address) {
    return IsIPv6Address(WithoutBrackets(address)) ? Id_PF_INET6 : Id_PF_INET;
}

// Three parts are split off and the remainder must be a single number: 1.2.3.4.5 leaves "4.5",
// which is refused.
bool TIdStack::IsDottedAddress(std::string_view text) {
    std::string rest(text);
    for (int part = 0; part < 3; ++part)
        if (!IsAddressPart(SplitFirst(rest, "."))) return false;
    return IsAddressPart(rest);
}

std::uint32_t TIdStack::TextToAddress(std::string_view text) {
    const TIdAddressBytes bytes = TextToAddressBytes(text);
    std::uint32_t address = 0;
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<std::uint8_t*>(&address));
    return address;
}

std::unique_ptr<TIdStack> TIdStack::CreateSocketStack() { return SocketStackClass(); }
