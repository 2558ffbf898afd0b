/*
 * These tests pin down how the two connection buffers hand out bytes from the front and report
 * each removal through a callback. The managed buffer does not move its content on every removal:
 * it advances a read offset and drops the consumed bytes later, so the tests watch ReadOffset and
 * StoredSize next to the visible content. RecordingBuffer collects the reported counts, which lets
 * a test tell a removal from a refusal or a silent drop.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "connection/IdBuffer.h"
#include "core/IdException.h"
#include "platform/Exception.h"

namespace {

// The alphabet repeats every 26 bytes, so a block of 1000 starts at another letter than the one
// before it and a wrong shift shows up.
std::string Pattern(int count) {
    std::string bytes(static_cast<std::size_t>(count), '\0');
    for (int i = 0; i < count; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

// The callback captures this, so an instance must stay where it was built; removed is declared
// first so that it exists before the buffer that reports into it.
template <class Buffer>
struct RecordingBuffer {
    std::vector<std::int32_t> removed;
    Buffer buffer{[this](TIdSimpleBuffer&, std::int32_t count) { removed.push_back(count); }};
};

}   // namespace

TEST(SimpleBuffer, TakeBytesRemovesFromTheFrontAndReports) {
    RecordingBuffer<TIdSimpleBuffer> b;
    b.buffer.WriteString("abcdef");
    EXPECT_EQ(b.buffer.TakeBytes(2), "ab");
    EXPECT_EQ(b.buffer.TakeBytes(4), "cdef");
    EXPECT_EQ(b.buffer.Size(), 0);
    EXPECT_EQ(b.removed, (std::vector<std::int32_t>{2, 4}));
    // Taking nothing still reports, with a count of 0.
    EXPECT_EQ(b.buffer.TakeBytes(0), "");
    EXPECT_EQ(b.removed.back(), 0);
}

// Both kinds refuse what they cannot do and then hold every byte as before.
template <class Buffer>
void ExpectRefusalsKeepContent() {
    RecordingBuffer<Buffer> b;
    b.buffer.WriteString("abc");
    EXPECT_THROW(b.buffer.TakeBytes(4), EIdNotEnoughDataInBuffer);
    EXPECT_THROW(b.buffer.DiscardBytes(4), EIdNotEnoughDataInBuffer);
    EXPECT_THROW(b.buffer.TakeBytes(-1), EArgumentError);
    EXPECT_THROW(b.buffer.DiscardBytes(-1), EArgumentError);
    // The count is checked before anything is removed, so no refusal may reach the callback.
    EXPECT_TRUE(b.removed.empty());
    EXPECT_EQ(b.buffer.TakeBytes(3), "abc");
}

TEST(SimpleBuffer, RefusesTooManyAndNegativeCounts) { ExpectRefusalsKeepContent<TIdSimpleBuffer>(); }
TEST(ManagedBuffer, RefusesTooManyAndNegativeCounts) { ExpectRefusalsKeepContent<TIdManagedBuffer>(); }

TEST(ManagedBuffer, SeekSizeAndReadAreInVisibleCoordinates) {
    TIdManagedBuffer buffer;
    buffer.Append("0123456789", 10);
    buffer.DiscardBytes(4);
    EXPECT_EQ(buffer.ReadOffset(), 4);
    EXPECT_EQ(buffer.Size(), 6);
    // Positions count from the first unread byte. With 0123 discarded, position 1 is the 5, and
    // reading two bytes ends at position 3; UnreadStart does not follow the position.
    EXPECT_EQ(buffer.Seek(1, TSeekOrigin::soBeginning), 1);
    char two[2];
    ASSERT_EQ(buffer.Read(two, 2), 2);
    EXPECT_EQ(std::string(two, 2), "56");
    EXPECT_EQ(buffer.Position(), 3);
    EXPECT_EQ(std::string(buffer.UnreadStart(), 6), "456789");
    // Appending goes after the last stored byte, wherever the position is.
    buffer.SetPosition(0);
    buffer.Append("ab", 2);
    EXPECT_EQ(buffer.TakeBytes(8), "456789ab");
}

TEST(ManagedBuffer, CompactsOnceThirtyTwoKiBAreConsumed) {
    TIdManagedBuffer buffer;
    const std::string content = Pattern(40000);
    buffer.Append(content.data(), static_cast<std::int32_t>(content.size()));
    std::string taken;
    // 32 takes consume 32000 bytes, still below 32768, so the offset only grows.
    for (int call = 1; call <= 32; ++call) taken += buffer.TakeBytes(1000);
    EXPECT_EQ(buffer.ReadOffset(), 32000);
    taken += buffer.TakeBytes(1000);   // the 33rd: 33000 >= 32768
    EXPECT_EQ(buffer.ReadOffset(), 0);
    EXPECT_EQ(buffer.StoredSize(), 7000);
    taken += buffer.TakeBytes(7000);
    EXPECT_EQ(taken, content);
}

TEST(ManagedBuffer, DiscardingEverythingEmptiesAndStillReports) {
    RecordingBuffer<TIdManagedBuffer> b;
    b.buffer.Append("abcdef", 6);
    b.buffer.DiscardBytes(2);
    // Once all 6 bytes are consumed the storage is emptied at once, far below the threshold.
    b.buffer.DiscardBytes(4);
    EXPECT_EQ(b.buffer.ReadOffset(), 0);
    EXPECT_EQ(b.buffer.StoredSize(), 0);
    EXPECT_EQ(b.removed, (std::vector<std::int32_t>{2, 4}));
    EXPECT_EQ(b.buffer.TakeBytes(0), "");
    EXPECT_EQ(b.removed.back(), 0);
}

TEST(ManagedBuffer, EmptyBufferDropsWithoutReporting) {
    RecordingBuffer<TIdManagedBuffer> b;
    b.buffer.Append("abcdef", 6);
    b.buffer.DiscardBytes(1);
    // The 5 unread bytes vanish without a callback, so only the earlier discard is recorded.
    b.buffer.EmptyBuffer();
    EXPECT_EQ(b.buffer.Size(), 0);
    EXPECT_EQ(b.buffer.ReadOffset(), 0);
    EXPECT_EQ(b.removed, (std::vector<std::int32_t>{1}));
}

TEST(ManagedBuffer, ReceivesInPlaceAfterTheLastStoredByte) {
    RecordingBuffer<TIdManagedBuffer> b;
    b.buffer.Append("abcdef", 6);
    b.buffer.DiscardBytes(4);   // more consumed than unread: dropped before the next block
    // 4 bytes are consumed and 2 unread, so reserving moves ef to the front; with gh committed,
    // size and position are both 4.
    std::memcpy(b.buffer.ReserveAppend(100), "gh", 2);
    b.buffer.CommitAppend(2);   // fewer than reserved, as a short receive
    EXPECT_EQ(b.buffer.ReadOffset(), 0);
    EXPECT_EQ(b.buffer.Size(), 4);
    EXPECT_EQ(b.buffer.Position(), 4);

    b.buffer.DiscardBytes(1);      // fewer consumed than unread: kept until the threshold
    b.buffer.ReserveAppend(100);   // a receive that failed: nothing appended
    EXPECT_EQ(b.buffer.ReadOffset(), 1);
    EXPECT_EQ(b.buffer.TakeBytes(3), "fgh");
    EXPECT_EQ(b.removed, (std::vector<std::int32_t>{4, 1, 3}));
}
