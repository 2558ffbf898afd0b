#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ConnectedClient.h"
#include "core/IdException.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "socket/IdIOHandlerSocket.h"
#include "socket/IdStack.h"
#include "support/temporary_file.h"

namespace {

// Claims more bytes than it ever delivers.
class ShortStream : public TMemoryStream {
public:
    ShortStream(std::string_view content, std::int64_t claimedSize) : claimed_(claimedSize) {
        WriteBuffer(content.data(), static_cast<std::int32_t>(content.size()));
        SetPosition(0);
    }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        const std::int64_t at = TMemoryStream::Seek(offset, origin);
        return origin == TSeekOrigin::soEnd ? claimed_ : at;
    }

private:
    std::int64_t claimed_;
};

char PatternByte(std::int64_t position) { return static_cast<char>(position % 251); }

std::string Pattern(int count) {
    std::string bytes(static_cast<std::size_t>(count), '\0');
    for (int i = 0; i < count; ++i) bytes[i] = PatternByte(i);
    return bytes;
}

std::string PatternFrom(std::int64_t position, std::int64_t count) {
    std::string bytes;
    for (std::int64_t at = position; at < position + count; ++at) bytes += PatternByte(at);
    return bytes;
}

// Claims `size` bytes and serves the pattern byte of any position below
// `deliversUntil`, with no storage behind it: a stream of many gigabytes
// whose last few bytes cost nothing to send.
class FarStream : public TStream {
public:
    FarStream(std::int64_t size, std::int64_t deliversUntil) : size_(size), deliversUntil_(deliversUntil) {}
    std::int32_t Read(void* buffer, std::int32_t count) override {
        const std::int64_t n = std::clamp<std::int64_t>(deliversUntil_ - position_, 0, count);
        for (std::int64_t i = 0; i < n; ++i) static_cast<char*>(buffer)[i] = PatternByte(position_ + i);
        position_ += n;
        return static_cast<std::int32_t>(n);
    }
    std::int32_t Write(const void*, std::int32_t) override { throw EStreamError("read only"); }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        const std::int64_t base = origin == TSeekOrigin::soBeginning ? 0
                                  : origin == TSeekOrigin::soCurrent ? position_
                                                                     : size_;
        return position_ = base + offset;
    }
    void SetSize(std::int64_t) override { throw EStreamError("fixed size"); }

private:
    std::int64_t size_;
    std::int64_t deliversUntil_;
    std::int64_t position_ = 0;
};

constexpr std::int64_t FourGiB = std::int64_t{1} << 32;
constexpr std::int64_t TwoGiB = std::int64_t{1} << 31;

}   // namespace

class Output : public ConnectedClient {
protected:
    void RecordWork() {
        client.OnWorkBegin = [this](TIdComponent&, TWorkMode mode, std::int64_t max) {
            work.push_back("begin " + std::to_string(mode) + " " + std::to_string(max));
        };
        client.OnWork = [this](TIdComponent&, TWorkMode mode, std::int64_t count) {
            work.push_back("work " + std::to_string(mode) + " " + std::to_string(count));
        };
        client.OnWorkEnd = [this](TIdComponent&, TWorkMode mode) { work.push_back("end " + std::to_string(mode)); };
    }
    std::vector<std::string> work;
};

TEST_F(Output, TextLinesAndIntegers) {
    client.WriteText("");
    client.WriteLine("");
    client.WriteLine("ab");
    client.WriteText("raw");
    client.WriteInt32(1, true);
    client.WriteInt32(1, false);
    client.WriteInt32(-2, true);
    client.CloseConnection();
    EXPECT_EQ(peer.ReceiveUntilClosed(), std::string("\r\nab\r\nraw") + std::string("\0\0\0\1", 4) +
                                             std::string("\1\0\0\0", 4) + "\xFF\xFF\xFF\xFE");
}

TEST_F(Output, EmptyTextChecksNothing) {
    client.CloseConnection();
    EXPECT_NO_THROW(client.WriteText(""));
    EXPECT_NO_THROW(client.WriteBytes(nullptr, 5));
    EXPECT_THROW(client.WriteLine(""), EIdNotConnected);
}

TEST_F(Output, StreamWithAnnouncedSize) {
    TMemoryStream stream;
    stream.WriteString("hello");
    client.WriteFromStream(stream, true, true, 0);
    client.CloseConnection();
    EXPECT_EQ(peer.ReceiveUntilClosed(), std::string("\0\0\0\5hello", 9));
}

TEST_F(Output, StreamFromItsPositionInChunks) {
    const std::string content = Pattern(200);
    TMemoryStream stream;
    stream.WriteString(content);
    client.SetSendBufferSize(30);
    RecordWork();

    stream.SetPosition(10);
    client.WriteFromStream(stream, false, false, 100);
    EXPECT_EQ(stream.Position(), 110);
    EXPECT_EQ(work,
              (std::vector<std::string>{"begin 1 100", "work 1 30", "work 1 60", "work 1 90", "work 1 100", "end 1"}));
    stream.SetPosition(190);
    client.WriteFromStream(stream, false, false, 0);
    client.CloseConnection();
    EXPECT_EQ(peer.ReceiveUntilClosed(), content.substr(10, 100) + content.substr(190));
}

// Whatever the stream's size, every byte due is sent or the write fails: a
// size cut to 32 bits would send a few bytes (or none) and report success.
TEST_F(Output, StreamsPastFourGiBSendEveryByteDueOrFail) {
    struct Case {
        const char* what;
        std::int64_t size;
        std::int64_t position;
        std::int64_t deliversUntil;
        bool fails;   // with EIdNoDataToRead once the stream runs dry
    };
    const Case cases[] = {
        {"4 GiB + 10 from the start", FourGiB + 10, 0, 10, true},
        {"2.5 GB from the start", 2500000000, 0, 7, true},
        {"15 bytes left past 4 GiB", FourGiB + TwoGiB + 10, FourGiB + TwoGiB - 5, FourGiB + TwoGiB + 10, false},
    };
    RecordWork();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        work.clear();
        FarStream stream(c.size, c.deliversUntil);
        stream.SetPosition(c.position);
        if (c.fails) {
            EXPECT_THROW(client.WriteFromStream(stream, false, false, 0), EIdNoDataToRead);
        } else {
            client.WriteFromStream(stream, false, false, 0);
        }
        const std::int64_t sent = c.deliversUntil - c.position;
        EXPECT_EQ(peer.Receive(static_cast<std::size_t>(sent)), PatternFrom(c.position, sent));
        EXPECT_EQ(stream.Position(), c.deliversUntil);
        EXPECT_EQ(work, (std::vector<std::string>{"begin 1 " + std::to_string(c.size - c.position),
                                                  "work 1 " + std::to_string(sent), "end 1"}));
    }
    client.CloseConnection();
    EXPECT_EQ(peer.ReceiveUntilClosed(), "");
}

// The announcement is a signed 32-bit count: a larger one is refused before
// anything goes out, a small one counts from a position past 4 GiB.
TEST_F(Output, AnnouncedSizeMustFitThirtyTwoBits) {
    RecordWork();
    FarStream tooLarge(TwoGiB, TwoGiB);
    try {
        client.WriteFromStream(tooLarge, true, true, 0);
        FAIL() << "no error";
    } catch (const EIdSizeNotAnnounceable& error) {
        EXPECT_EQ(error.Message(), "2147483648 bytes are too many for a 32-bit size announcement.");
    }
    EXPECT_EQ(tooLarge.Position(), 0);
    EXPECT_TRUE(work.empty());

    FarStream nearEnd(FourGiB + 20, FourGiB + 20);
    nearEnd.SetPosition(FourGiB + 5);
    client.WriteFromStream(nearEnd, false, true, 0);
    client.CloseConnection();
    EXPECT_EQ(peer.ReceiveUntilClosed(), std::string("\0\0\0\x0F", 4) + PatternFrom(FourGiB + 5, 15));
}

TEST_F(Output, ShortDeliveringStreamRaisesAndEndsThePhase) {
    client.SetSendBufferSize(4);
    ShortStream stream("0123456789", 16);
    RecordWork();
    EXPECT_THROW(client.WriteFromStream(stream, true, false, 0), EIdNoDataToRead);
    EXPECT_EQ(work.front(), "begin 1 16");
    EXPECT_EQ(work[work.size() - 2], "work 1 10");
    EXPECT_EQ(work.back(), "end 1");
    client.CloseConnection();
    EXPECT_EQ(peer.ReceiveUntilClosed(), "0123456789");
}

namespace {

// The socket handler, counting the sends it takes straight from a file, or
// refusing to take them so, as a handler that must see the bytes does.
class FileSendingHandler : public TIdIOHandlerSocket {
public:
    explicit FileSendingHandler(bool direct) : TIdIOHandlerSocket(nullptr), direct_(direct) {}
    bool CanSendFileDirectly() override { return direct_; }
    std::int32_t SendFileFrom(const TFileStream& file, std::int64_t offset, std::int32_t count) override {
        ++fileSends;
        return TIdIOHandlerSocket::SendFileFrom(file, offset, count);
    }
    int fileSends = 0;

private:
    bool direct_;
};

// What one WriteFromStream of a file put on the wire and reported.
struct FileWrite {
    std::string wire;
    std::vector<std::string> work;
    std::int64_t positionAfter = 0;
    bool noData = false;   // EIdNoDataToRead
    int fileSends = 0;
};

FileWrite WriteFile(bool direct, const std::string& path, std::int64_t position, bool fromStart, std::int64_t size) {
    LoopbackPeer peer;
    FileSendingHandler handler(direct);
    TIdTCPClient client(nullptr);
    client.SetIOHandler(&handler);
    client.SetHost("127.0.0.1");
    client.SetPort(peer.Port());
    client.OpenConnection();
    EXPECT_TRUE(peer.Accept());
    FileWrite result;
    std::thread reader([&] { result.wire = peer.ReceiveUntilClosed(); });
    client.OnWorkBegin = [&](TIdComponent&, TWorkMode, std::int64_t max) {
        result.work.push_back("begin " + std::to_string(max));
    };
    client.OnWork = [&](TIdComponent&, TWorkMode, std::int64_t count) {
        result.work.push_back("work " + std::to_string(count));
    };
    client.OnWorkEnd = [&](TIdComponent&, TWorkMode) { result.work.push_back("end"); };
    TFileStream file(path, TFileMode::ReadShareAll);
    file.SetPosition(position);
    try {
        client.WriteFromStream(file, fromStart, false, size);
    } catch (const EIdNoDataToRead&) {
        result.noData = true;
    }
    result.positionAfter = file.Position();
    client.CloseConnection();
    reader.join();
    result.fileSends = handler.fileSends;
    return result;
}

}   // namespace

// The work phase of a write: its begin and end, the count it reached and the
// largest step between two reports (the counts are running totals).
struct WorkTotal {
    std::vector<std::string> phase;
    std::int64_t reached = 0;
    std::int64_t largestStep = 0;
};

WorkTotal Total(const std::vector<std::string>& work) {
    WorkTotal total;
    for (const std::string& event : work) {
        if (event.rfind("work ", 0) == 0) {
            const std::int64_t count = std::stoll(event.substr(5));
            total.largestStep = std::max(total.largestStep, count - total.reached);
            total.reached = count;
        } else {
            total.phase.push_back(event);
        }
    }
    return total;
}

// Where the handler can take a file straight from the file, the same bytes,
// work phase, work count and end position come of it as through the blocks
// of a handler that cannot, across chunk and piece boundaries and from any
// position, each report no larger than a piece; a file shorter than the size
// asked for fails alike.
TEST(FileOutput, StraightFromTheFileAsThroughBlocks) {
    constexpr std::int64_t chunk = 32768;   // the default SendBufferSize
    constexpr std::int64_t piece = FileSendPieceSize;
    const std::string content = Pattern(piece + 3 * chunk + 7);
    const auto length = static_cast<std::int64_t>(content.size());
    const TemporaryFile file("tovrenza-conn", content);
    struct Case {
        const char* what;
        std::int64_t position;
        bool fromStart;
        std::int64_t size;
        std::string expected;
        bool noData;
    };
    const Case cases[] = {
        {"nothing left", length, false, 0, "", false},
        {"the last byte", length - 1, false, 0, content.substr(length - 1), false},
        {"a chunk less one", 0, false, chunk - 1, content.substr(0, chunk - 1), false},
        {"one chunk", 0, false, chunk, content.substr(0, chunk), false},
        {"a chunk and one", 0, false, chunk + 1, content.substr(0, chunk + 1), false},
        {"one piece", 0, false, piece, content.substr(0, piece), false},
        {"a piece and one", 0, false, piece + 1, content.substr(0, piece + 1), false},
        {"from a position on", 5, false, 0, content.substr(5), false},
        {"rewound first", 1000, true, 0, content, false},
        {"more than is left", length - 10, false, 16, content.substr(length - 10), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FileWrite direct = WriteFile(true, file.Path(), c.position, c.fromStart, c.size);
        const FileWrite blocks = WriteFile(false, file.Path(), c.position, c.fromStart, c.size);
        EXPECT_TRUE(direct.wire == c.expected) << direct.wire.size();
        EXPECT_TRUE(blocks.wire == c.expected) << blocks.wire.size();
        const WorkTotal directWork = Total(direct.work);
        const WorkTotal blockWork = Total(blocks.work);
        EXPECT_EQ(directWork.phase, blockWork.phase);
        EXPECT_EQ(directWork.reached, blockWork.reached);
        EXPECT_EQ(directWork.reached, static_cast<std::int64_t>(c.expected.size()));
        EXPECT_LE(directWork.largestStep, piece);
        EXPECT_EQ(direct.positionAfter, blocks.positionAfter);
        EXPECT_EQ(direct.noData, c.noData);
        EXPECT_EQ(blocks.noData, c.noData);
        EXPECT_EQ(direct.fileSends > 0, !c.expected.empty());
        EXPECT_EQ(blocks.fileSends, 0);
    }
}

TEST_F(Output, WritingAfterThePeerClosedRaisesDespiteUnreadInput) {
    peer.Send("unread");
    peer.CloseConnection();
    EXPECT_EQ(client.ReadLine(), "");   // notices the close, keeps the bytes
    EXPECT_THROW(client.WriteLine("x"), EIdConnClosedGracefully);
    EXPECT_EQ(client.InputBuffer().Size(), 6);
}

TEST_F(Output, SendingToAResetPeerClosesTheTransport) {
    peer.ResetConnection();
    try {
        for (int i = 0; i < 100; ++i) client.WriteLine("x");   // the first send may still be taken
        FAIL() << "no error";
    } catch (const EIdSocketError& error) {
        const std::int32_t code = error.SocketErrorCode();
        EXPECT_TRUE(code == ws2::WSAECONNRESET || code == ws2::WSAESHUTDOWN) << code;
    }
    EXPECT_FALSE(client.IsConnected());
}

TEST_F(Output, MissingFileIsNamedInTheError) {
    try {
        client.WriteFromFile("/nonexistent/nothing.txt", true);
        FAIL() << "no error";
    } catch (const EIdFileNotFound& error) {
        EXPECT_EQ(error.Message(), "File \"/nonexistent/nothing.txt\" not found");
    }
}

TEST_F(Output, WholeFileWithAndWithoutTheFastPath) {
    const std::string content = Pattern(100000);
    const TemporaryFile file("tovrenza-conn", content);
    const auto size = static_cast<std::int64_t>(content.size());

    RecordWork();
    std::string received;   // read as they go: the system need not hold both copies unread
    std::thread reader([&] { received = peer.ReceiveUntilClosed(); });
    EXPECT_EQ(client.WriteFromFile(file.Path(), false), size);
    EXPECT_EQ(work.back(), "end 1");
    EXPECT_EQ(client.WriteFromFile(file.Path(), true), size);
    client.CloseConnection();
    reader.join();
    EXPECT_EQ(received, content + content);
}

// A socket closed after the peer's close keeps its number, and the next file
// opened gets it: nothing may be sent through it, by either path, and an
// empty file (no send at all) must not pass for sent either.
TEST_F(Output, WholeFileOnAClosedConnectionRaisesBeforeAnyByteGoesAnywhere) {
    const TemporaryDirectory dir("tovrenza-conn");
    const TemporaryFile record("tovrenza-conn", "record bytes");
    const TemporaryFile empty("tovrenza-conn", "");
    peer.CloseConnection();
    EXPECT_THROW(client.ReadLine(), EIdConnClosedGracefully);   // closes the socket
    TFileStream opened(dir / "opened.bin", TFileMode::CreateExclusive);
    for (const std::string& path : {record.Path(), empty.Path()}) {
        for (bool fastPath : {true, false}) {
            EXPECT_THROW(client.WriteFromFile(path, fastPath), EIdConnClosedGracefully) << path << fastPath;
        }
    }
    EXPECT_EQ(opened.Size(), 0) << "bytes went into the file that took the socket's number";

    client.CloseConnection();   // the I/O handler is gone
    EXPECT_THROW(client.WriteFromFile(empty.Path(), true), EIdNotConnected);
}

namespace {

constexpr int StalledMegabytes = 32;   // far more than loopback buffers hold for a peer that does not read

// The stalled upload's source: memory, or a file the socket takes straight.
std::unique_ptr<TStream> StalledSource(bool fromFile, const TemporaryFile& file) {
    if (fromFile) return std::make_unique<TFileStream>(file.Path(), TFileMode::ReadShareAll);
    auto memory = std::make_unique<TMemoryStream>();
    memory->SetSize(std::int64_t{StalledMegabytes} << 20);
    return memory;
}

class StalledOutput : public Output {
protected:
    const TemporaryFile file{"tovrenza-conn", std::string(std::size_t{StalledMegabytes} << 20, 'f')};
};

}   // namespace

// The peer never reads while megabytes go out: the send ends once the limit
// has passed, on the main thread under an anti-freeze in slices with the
// interface serviced meanwhile, without one in a single wait.
TEST_F(StalledOutput, SendToAPeerThatStopsReadingEndsOnceTheLimitPasses) {
    client.ReadTimeout = 500;
    for (const bool fromFile : {false, true}) {
        const std::unique_ptr<TStream> stream = StalledSource(fromFile, file);
        for (const bool withAntiFreeze : {true, false}) {
            SCOPED_TRACE(std::string(fromFile ? "file" : "memory") + (withAntiFreeze ? ", anti-freeze" : ""));
            std::optional<CountingAntiFreeze> antiFreeze;
            if (withAntiFreeze) antiFreeze.emplace();
            const auto start = std::chrono::steady_clock::now();
            EXPECT_THROW(client.WriteFromStream(*stream, true, false, 0), EIdWriteTimeout);
            const long long elapsed = MillisecondsSince(start);
            EXPECT_GE(elapsed, 500);
            EXPECT_LT(elapsed, 4000);
            if (antiFreeze) {
                EXPECT_GT(antiFreeze->pumps, 0);
            }
        }
    }
}

// Interface code that closes the connection during a stalled send, as a
// cancel would, ends it within the slice, also without any limit. A file is
// left positioned after exactly the bytes that went.
TEST_F(StalledOutput, ClosingFromTheInterfaceEndsAStalledSend) {
    client.ReadTimeout = 0;
    for (const bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "file" : "memory");
        const std::unique_ptr<TStream> stream = StalledSource(fromFile, file);
        {
            CountingAntiFreeze antiFreeze;
            antiFreeze.OnPump = [this] { client.CloseTransport(); };
            const auto start = std::chrono::steady_clock::now();
            EXPECT_THROW(client.WriteFromStream(*stream, true, false, 0), EIdConnClosedGracefully);
            EXPECT_LT(MillisecondsSince(start), 3000);
            EXPECT_EQ(antiFreeze.pumps, 1);
        }
        const std::size_t received = peer.ReceiveUntilClosed().size();
        if (fromFile) {
            EXPECT_EQ(stream->Position(), static_cast<std::int64_t>(received));
        }
        client.CloseConnection();
        client.OpenConnection();
        ASSERT_TRUE(peer.Accept());
    }
}
