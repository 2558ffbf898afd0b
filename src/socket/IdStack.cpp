/*
 * Holds the shared part of the socket stack: it turns failed socket results into EIdSocketError,
 * sorts host names from dotted addresses, and ties the one process-wide stack to callbacks
 * registered with core. Failures pass through CheckSocketResult or RaiseLastSocketError, which
 * record the code in LastSocketError before raising. SocketStack only borrows the object
 * OwnedStack holds, so it is usable only between the create and destroy callbacks.
 */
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

struct TErrorText {
    std::int32_t Code;
    const char* Text;
};

constexpr TErrorText StackErrorTexts[] = {
    {10004, RSStackEINTR},           {10009, RSStackEBADF},
    {10013, RSStackEACCES},          {10014, RSStackEFAULT},
    {10022, RSStackEINVAL},          {10024, RSStackEMFILE},
    {10035, RSStackEWOULDBLOCK},     {10036, RSStackEINPROGRESS},
    {10037, RSStackEALREADY},        {10038, RSStackENOTSOCK},
    {10039, RSStackEDESTADDRREQ},    {10040, RSStackEMSGSIZE},
    {10041, RSStackEPROTOTYPE},      {10042, RSStackENOPROTOOPT},
    {10043, RSStackEPROTONOSUPPORT}, {10044, RSStackESOCKTNOSUPPORT},
    {10045, RSStackEOPNOTSUPP},      {10046, RSStackEPFNOSUPPORT},
    {10047, RSStackEAFNOSUPPORT},    {10048, RSStackEADDRINUSE},
    {10049, RSStackEADDRNOTAVAIL},   {10050, RSStackENETDOWN},
    {10051, RSStackENETUNREACH},     {10052, RSStackENETRESET},
    {10053, RSStackECONNABORTED},    {10054, RSStackECONNRESET},
    {10055, RSStackENOBUFS},         {10056, RSStackEISCONN},
    {10057, RSStackENOTCONN},        {10058, RSStackESHUTDOWN},
    {10059, RSStackETOOMANYREFS},    {10060, RSStackETIMEDOUT},
    {10061, RSStackECONNREFUSED},    {10062, RSStackELOOP},
    {10063, RSStackENAMETOOLONG},    {10064, RSStackEHOSTDOWN},
    {10065, RSStackEHOSTUNREACH},    {10066, RSStackENOTEMPTY},
};

// An unlisted code gives an empty text, not an error.
std::string_view StackErrorText(std::int32_t code) {
    for (const TErrorText& entry : StackErrorTexts)
        if (entry.Code == code) return entry.Text;
    return {};
}

bool IsAddressPart(const std::string& part) {
    std::int32_t value = 0;
    return TryStrToInt(part, value) && value >= 0 && value <= 255;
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

}  // namespace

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

// Raises without testing for a failure, so call it only once one is known.
void TIdStack::RaiseLastSocketError() {
    LastSocketError = QueryLastError();
    RaiseSocketFailure(LastSocketError);
}

TSocket TIdStack::CreateCheckedSocket(int type, int protocol) {
    TSocket socket = NewSocket(Id_PF_INET, type, protocol);
    if (socket == Id_INVALID_SOCKET) throw EIdInvalidSocket(RSInvalidSocket);
    return socket;
}

std::string TIdStack::ResolveToAddress(const std::string& host) {
    if (NeedsLookup(host)) return HostNameToAddress(host);
    // Dotted text is taken as it stands, leading zeros included; the rest is "localhost".
    return IsDottedAddress(host) ? host : "127.0.0.1";
}

bool TIdStack::NeedsLookup(std::string_view host) {
    return UpperCaseAscii(host) != "LOCALHOST" && !IsDottedAddress(host);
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
