#include "connection/IdBuffer.h"

#include <cstring>

#include "core/IdException.h"
#include "core/IdResourceStrings.h"
#include "platform/Exception.h"

TIdSimpleBuffer::TIdSimpleBuffer(RemovalCallback removalCallback)
    : removalCallback_(std::move(removalCallback)) {}

std::int32_t TIdSimpleBuffer::CheckedCount(std::int32_t count, std::int64_t available) {
    if (count < 0) {
        throw EArgumentError(RSNegativeByteCount);
    }
    if (count > available) {
        throw EIdNotEnoughDataInBuffer(RSNotEnoughDataInBuffer);
    }
    return count;
}

void TIdSimpleBuffer::ReportRemoval(std::int32_t count) {
    if (removalCallback_) {
        removalCallback_(*this, count);
    }
}

std::string TIdSimpleBuffer::TakeBytes(std::int32_t count) {
    std::string bytes(Memory(), static_cast<std::size_t>(CheckedCount(count, Size())));
    DiscardBytes(count);
    return bytes;
}

void TIdSimpleBuffer::DiscardBytes(std::int32_t count) {
    const std::int64_t size = Size();
    if (CheckedCount(count, size) == size) {
        Clear();
    } else {
        std::memmove(Memory(), Memory() + count, static_cast<std::size_t>(size - count));
        SetSize(size - count);
    }
    ReportRemoval(count);
}

TIdManagedBuffer::TIdManagedBuffer(RemovalCallback removalCallback)
    : TIdSimpleBuffer(std::move(removalCallback)) {}

// Only the seek is translated; everything built on it (Size, Position, the
// reads at the position) then works in visible coordinates.
std::int64_t TIdManagedBuffer::Seek(std::int64_t offset, TSeekOrigin origin) {
    if (origin == TSeekOrigin::soBeginning) {
        offset += readOffset_;
    }
    return TIdSimpleBuffer::Seek(offset, origin) - readOffset_;
}

std::string TIdManagedBuffer::TakeBytes(std::int32_t count) {
    std::string bytes(UnreadStart(), static_cast<std::size_t>(CheckedCount(count, UnreadSize())));
    DiscardBytes(count);
    return bytes;
}

void TIdManagedBuffer::DiscardBytes(std::int32_t count) {
    if (CheckedCount(count, UnreadSize()) == UnreadSize()) {
        EmptyBuffer();
    } else {
        readOffset_ += count;
        if (readOffset_ >= CompactThreshold) {
            CompactStorage();
        }
    }
    ReportRemoval(count);
}

void TIdManagedBuffer::EmptyBuffer() {
    Clear();
    readOffset_ = 0;
}

void TIdManagedBuffer::CompactStorage() {
    if (readOffset_ == 0) {
        return;
    }
    const std::int32_t visible = UnreadSize();
    std::memmove(Memory(), UnreadStart(), static_cast<std::size_t>(visible));
    readOffset_ = 0;
    SetSize(visible);
}

void TIdManagedBuffer::Append(const void* bytes, std::int32_t count) {
    Seek(0, TSeekOrigin::soEnd);
    WriteBuffer(bytes, count);
}
