#pragma once
// A transport made of the fuzzer's bytes: each receive takes the next chunk
// (its length read from the input itself, so that chunk borders move as the
// input mutates), then the peer is closed. Sends are taken and dropped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "socket/IdIOHandler.h"

class TMemoryIOHandler : public TIdIOHandler {
public:
    // `chunking` says how long each receive's bytes are; `peer` is what arrives.
    TMemoryIOHandler(std::string_view chunking, std::string_view peer)
        : TIdIOHandler(nullptr),
          chunking_(chunking),
          peer_(peer) {}

    bool HasOpenSocket() override { return open_; }
    void CloseChannel() override { open_ = false; }
    bool WaitReadable(std::int32_t) override { return true; }
    std::int32_t ReceiveInto(void* buffer, std::int32_t count) override {
        if (peer_.empty()) return 0;
        const std::size_t chunk = std::min<std::size_t>({NextChunk(), static_cast<std::size_t>(count), peer_.size()});
        std::memcpy(buffer, peer_.data(), chunk);
        peer_.remove_prefix(chunk);
        return static_cast<std::int32_t>(chunk);
    }
    std::int32_t SendFrom(const void*, std::int32_t count) override { return count; }

private:
    // 1 to 256 bytes from the chunking bytes in turn; whole blocks once they run out.
    std::size_t NextChunk() {
        if (next_ >= chunking_.size()) return peer_.size();
        return static_cast<unsigned char>(chunking_[next_++]) + 1u;
    }

    std::string_view chunking_;
    std::string_view peer_;
    std::size_t next_ = 0;
    bool open_ = true;
};

// The input split at its first byte: that many chunking bytes, then the peer's.
struct TSplitInput {
    std::string_view chunking;
    std::string_view rest;

    TSplitInput(const std::uint8_t* data, std::size_t size) {
        const std::string_view all(reinterpret_cast<const char*>(data), size);
        if (all.empty()) return;
        const std::size_t count = std::min<std::size_t>(static_cast<unsigned char>(all[0]) % 16, all.size() - 1);
        chunking = all.substr(1, count);
        rest = all.substr(1 + count);
    }
};
