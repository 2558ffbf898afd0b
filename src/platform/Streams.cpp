#include "platform/Streams.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/Exception.h"

std::int64_t TStream::Position() { return Seek(0, TSeekOrigin::soCurrent); }

void TStream::SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

// Measured by seeking to the end and back, so the position moves for a moment: nothing else may
// read or write the stream during the call.
std::int64_t TStream::Size() {
    const std::int64_t position = Seek(0, TSeekOrigin::soCurrent);
    const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

// A count of zero or less is accepted and writes nothing. A short write raises, but the bytes
// already taken stay in the stream.
void TStream::WriteBuffer(const void* buffer, std::int32_t count) {
    if (count > 0 && Write(buffer, count) != count) throw EStreamError("Stream write error");
}

// In slices: one write counts at most 2^31 - 1 bytes, and a text may hold more.
void TStream::WriteString(const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        // 3,000,000,000 bytes, for example, go out as 2,147,483,647 and then 852,516,353.
        const auto slice = static_cast<std::int32_t>(
            std::min<std::size_t>(bytes.size() - done, std::numeric_limits<std::int32_t>::max()));
        WriteBuffer(bytes.data() + done, slice);
        done += static_cast<std::size_t>(slice);
    }
}

namespace {

std::int64_t SeekTarget(std::int64_t offset, TSeekOrigin origin, std::int64_t position, std::int64_t size) {
    const std::int64_t base = origin == TSeekOrigin::soBeginning ? 0
                              : origin == TSeekOrigin::soCurrent ? position
                                                                 : size;
    if (offset < -base) throw EStreamError("Stream seek before the beginning");
    return base + offset;
}

}   // namespace

std::int32_t TMemoryStream::Read(void* buffer, std::int32_t count) {
    // After a seek past the end the difference below would be negative; such a position reads as
    // the end of the stream.
    if (count <= 0 || position_ >= size_) return 0;
    const std::int64_t n = std::min<std::int64_t>(count, size_ - position_);
    std::memcpy(buffer, data_.get() + position_, static_cast<size_t>(n));
    position_ += n;
    return static_cast<std::int32_t>(n);
}

// Only a gap between the old end and the position is zero-filled; the bytes
// written are not cleared first.
std::int32_t TMemoryStream::Write(const void* buffer, std::int32_t count) {
    if (count <= 0) return 0;
    const std::int64_t end = position_ + count;
    // Writing inside the content leaves the size alone. With size 4, position 6 and count 3, the
    // end is 9: bytes 4 and 5 become zero and 6 to 8 take the data.
    if (end > size_) {
        Reserve(end);
        if (position_ > size_) std::memset(data_.get() + size_, 0, static_cast<size_t>(position_ - size_));
        size_ = end;
    }
    std::memcpy(data_.get() + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    position_ = SeekTarget(offset, origin, position_, size_);
    return position_;
}

void TMemoryStream::SetSize(std::int64_t size) {
    if (size < 0) throw EStreamError("Invalid stream size");
    if (size == 0) {
        Clear();
        return;
    }
    Reserve(size);
    // Spare storage holds old or uninitialised bytes, never new content.
    if (size > size_) std::memset(data_.get() + size_, 0, static_cast<size_t>(size - size_));
    size_ = size;
    // A position beyond the new end is pulled back to it; any other stays where it was.
    position_ = std::min(position_, size_);
}

// The pointer holds until the storage is next regrown or cleared. The size does not change before
// KeepTail.
char* TMemoryStream::SpareTail(std::int32_t count) {
    Reserve(size_ + count);
    return data_.get() + size_;
}

void TMemoryStream::KeepTail(std::int32_t count) {
    // Fewer bytes may be kept than SpareTail was asked for, but never more than the storage holds.
    // A count of 0 still moves the position to the end.
    if (count < 0 || size_ + count > capacity_) throw EStreamError("Invalid stream size");
    size_ += count;
    position_ = size_;
}

// Geometric growth keeps appending linear in the bytes appended; new storage
// is left uninitialised because every caller fills what becomes content.
void TMemoryStream::Reserve(std::int64_t capacity) {
    if (capacity <= capacity_) return;
    // From a capacity of 100, a request for 101 gives 150 and one for 400 gives 400. Growing
    // replaces the block, so pointers taken from Memory() before it are stale.
    const std::int64_t grownCapacity = std::max(capacity, capacity_ + capacity_ / 2);
    auto grown = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(grownCapacity));
    if (size_ > 0) std::memcpy(grown.get(), data_.get(), static_cast<size_t>(size_));
    data_ = std::move(grown);
    capacity_ = grownCapacity;
}

void TMemoryStream::Clear() {
    data_.reset();
    capacity_ = 0;
    size_ = 0;
    position_ = 0;
}
