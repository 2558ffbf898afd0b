#include "app/upload/UploadFacts.h"

std::string EndpointText(const TUploadFacts& facts) { return facts.Host + ":" + std::to_string(facts.Port); }

std::string ModeText(bool passive) { return passive ? "被动模式" : "主动模式"; }

std::string GroupedFingerprint(const std::string& hex) {
    std::string grouped;
    for (size_t i = 0; i < hex.size(); i += 2) {
        if (i != 0) grouped += ':';
        grouped.append(hex, i, 2);
    }
    return grouped;
}
