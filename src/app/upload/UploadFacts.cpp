#include "app/upload/UploadFacts.h"

std::string EndpointText(const TUploadFacts& facts) { return facts.Host + ":" + std::to_string(facts.Port); }

std::string ModeText(bool passive) { return passive ? "被动模式" : "主动模式"; }
