/*
 * Builds the small text pieces, such as endpoint, address note and connection mode, that longer
 * upload messages are put together from; each is computed from its arguments alone.
 */
#include "app/upload/UploadFacts.h"

#include "socket/IdStack.h"

namespace {

// IPv6 text in brackets, so that its ":" do not run into the port's.
std::string HostPart(const std::string& host) {
    return host.find(':') != std::string::npos && host.front() != '[' ? "[" + host + "]" : host;
}

}   // namespace

std::string EndpointText(const TUploadFacts& facts) { return EndpointText(facts.Host, facts.Port); }

std::string EndpointText(const std::string& host, std::int32_t port) {
    return HostPart(host) + ":" + std::to_string(port);
}

std::string AddressNote(const TUploadFacts& facts) {
    // Brackets are taken off the host before comparing, so "[::1]" with address "::1" gets no
    // note.
    if (facts.Address.empty() || facts.Address == TIdStack::WithoutBrackets(facts.Host)) return {};
    return "（地址 " + facts.Address + "）";
}

std::string FamilyName(const std::string& address) {
    return TIdStack::AddressFamilyOf(address) == Id_PF_INET6 ? "IPv6" : "IPv4";
}

std::string ModeText(bool passive) { return passive ? "被动模式" : "主动模式"; }

std::string GroupedFingerprint(const std::string& hex) {
    std::string grouped;
    // append stops at the end of the text, so an odd length leaves a single last digit: "abc"
    // becomes "ab:c".
    for (size_t i = 0; i < hex.size(); i += 2) {
        if (i != 0) grouped += ':';
        grouped.append(hex, i, 2);
    }
    return grouped;
}
