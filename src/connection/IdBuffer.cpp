#include "connection/IdBuffer.h"

#include <algorithm>
#include <cstring>

#include "core/IdException.h"
#include "core/IdResourceStrings.h"
#include "platform/Exception.h"

TIdSimpleBuffer::TIdSimpleBuffer(RemovalCallback removalCallback) : removalCallback_(removalCallback) {}

void TIdSimpleBuffer::RefuseCount(std::int32_t count) {
    if (count < 0) {
        throw EArgumentError(RSNegativeByteCount);
    }
    throw EIdNotEnoughDataInBuffer(RSNotEnoughDataInBuffer);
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

TIdManagedBuffer::TIdManagedBuffer(RemovalCallback removalCallback) : TIdSimpleBuffer(removalCallback) {}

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
    if (count > 0) {
        std::memcpy(ReserveAppend(count), bytes, static_cast<std::size_t>(count));
    }
    CommitAppend(std::max(count, 0));
}

// Consumed bytes that outnumber the unread ones are dropped before the new
// block arrives: moving the few unread bytes costs less than moving the
// block later at CompactThreshold, keeps the storage from growing to hold
// dead bytes, and is paid for by the bytes consumed.
char* TIdManagedBuffer::ReserveAppend(std::int32_t count) {
    if (readOffset_ > 0 && UnreadSize() <= readOffset_) {
        CompactStorage();
    }
    return SpareTail(count);
}
