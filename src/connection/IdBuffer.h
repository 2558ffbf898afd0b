#pragma once
// Byte buffers of the command connection: a memory stream that bytes are
// taken from at the front, and a variant that consumes without moving memory.
#include <cstdint>
#include <new>
#include <type_traits>
#include <string>

#include "platform/Streams.h"

class TIdSimpleBuffer;

// Told (buffer, count) after `count` bytes were removed from the front. It
// runs once per line read, so instead of std::function it holds a callable
// of at most a pointer's size (a lambda capturing `this`, a function
// pointer) in place: one indirect call, no allocation, no type erasure.
class TIdRemovalCallback {
public:
    TIdRemovalCallback() = default;
    template <class F>
    requires(sizeof(F) <= sizeof(void*) && std::is_trivially_copyable_v<F> &&
             std::is_invocable_v<const F&, TIdSimpleBuffer&, std::int32_t>) TIdRemovalCallback(F callable)
        : call_([](const Storage& storage, TIdSimpleBuffer& sender, std::int32_t count) {
              (*std::launder(reinterpret_cast<const F*>(&storage)))(sender, count);
          }) {
        ::new (static_cast<void*>(&storage_)) F(callable);
    }

    explicit operator bool() const { return call_ != nullptr; }
    void operator()(TIdSimpleBuffer& sender, std::int32_t count) const { call_(storage_, sender, count); }

private:
    struct Storage {
        alignas(void*) unsigned char bytes[sizeof(void*)];
    };
    using Call = void (*)(const Storage& storage, TIdSimpleBuffer& sender, std::int32_t count);

    Storage storage_{};
    Call call_ = nullptr;
};

class TIdSimpleBuffer : public TMemoryStream {
public:
    using RemovalCallback = TIdRemovalCallback;

    explicit TIdSimpleBuffer(RemovalCallback removalCallback = {});

    // The first `count` bytes, removed from the buffer (through DiscardBytes).
    // Raises EIdNotEnoughDataInBuffer when fewer are held, EArgumentError for
    // a negative count.
    virtual std::string TakeBytes(std::int32_t count);
    // Removes the first `count` bytes, then tells the removal callback (also
    // for 0). Same errors as TakeBytes; an error removes nothing.
    virtual void DiscardBytes(std::int32_t count);

protected:
    void ReportRemoval(std::int32_t count) {
        if (removalCallback_) {
            removalCallback_(*this, count);
        }
    }
    // `count` if it is neither negative nor more than `available`; else raises.
    static std::int32_t CheckedCount(std::int32_t count, std::int64_t available) {
        if (count < 0 || count > available) {
            RefuseCount(count);
        }
        return count;
    }

private:
    [[noreturn]] static void RefuseCount(std::int32_t count);

    RemovalCallback removalCallback_;
};

// Consumed bytes only advance ReadOffset; they are moved out of the storage
// once CompactThreshold bytes are consumed, or dropped when all are consumed.
// Everything seen from outside (Size, Position, Seek, Read) is in visible
// coordinates: position 0 is the first unread byte.
class TIdManagedBuffer : public TIdSimpleBuffer {
public:
    static constexpr std::int32_t CompactThreshold = 32768;

    explicit TIdManagedBuffer(RemovalCallback removalCallback = {});

    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::string TakeBytes(std::int32_t count) override;
    void DiscardBytes(std::int32_t count) override;

    // Storage released, ReadOffset 0; the removal callback is not told.
    void EmptyBuffer();
    // Moves the unread bytes to the front of the storage.
    void CompactStorage();
    // Adds bytes after the last stored byte; the position goes to the end.
    void Append(const void* bytes, std::int32_t count);
    // Room for `count` bytes after the last stored byte, for a receive to
    // fill in place; CommitAppend(n) then appends the first n of them.
    char* ReserveAppend(std::int32_t count);
    void CommitAppend(std::int32_t count) { KeepTail(count); }

    std::int32_t ReadOffset() const { return readOffset_; }
    const char* UnreadStart() const { return Memory() + readOffset_; }
    char* UnreadStart() { return Memory() + readOffset_; }
    std::int32_t UnreadSize() const { return static_cast<std::int32_t>(StoredSize()) - readOffset_; }

private:
    std::int32_t readOffset_ = 0;
};

// Inline: the line reader discards once per line.
inline void TIdManagedBuffer::DiscardBytes(std::int32_t count) {
    const std::int32_t unread = UnreadSize();
    if (CheckedCount(count, unread) == unread) {
        EmptyBuffer();
    } else if ((readOffset_ += count) >= CompactThreshold) {
        CompactStorage();
    }
    ReportRemoval(count);
}
