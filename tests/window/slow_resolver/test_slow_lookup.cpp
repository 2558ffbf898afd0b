// Host names looked up through a resolver that never answers, as a DNS
// server that is down does: the window stays serviced, Esc ends the upload
// at once, a connect limit bounds the lookup, and a name the hosts file
// holds still goes through. The program runs in namespaces of its own
// (in_private_network): its loopback and its /etc/resolv.conf and
// /etc/hosts are nobody else's.
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include "window_fixtures.h"
#include "core/IdException.h"
#include "ftp/IdFTP.h"
#include "support/ftp_scripted_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// One try of 2 s: long enough to see the wait cut short, short enough that
// the lookup left behind ends before the program does.
constexpr char ResolverConfiguration[] = "nameserver 127.0.0.1\noptions timeout:2 attempts:1\n";
constexpr auto AbandonedLookupEnds = std::chrono::seconds(2);
const std::string HeldName = "ftp.office.example";   // only DNS could answer it
const std::string ListedName = "office-ftp.test";    // in the private hosts file

void BringLoopbackUp() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "lo");
    ioctl(fd, SIOCGIFFLAGS, &request);
    request.ifr_flags |= IFF_UP;
    if (ioctl(fd, SIOCSIFFLAGS, &request) != 0) throw std::runtime_error("cannot bring lo up");
    close(fd);
}

void LayOver(const std::string& file, const std::string& target) {
    if (mount(file.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
        throw std::runtime_error("cannot mount " + file + " over " + target);
}

// A DNS server on 127.0.0.1:53 that takes every query and answers none.
class SilentResolver {
public:
    SilentResolver() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = LoopbackAddress(53);
        if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot bind the resolver's port");
    }
    ~SilentResolver() { close(fd_); }
    SilentResolver(const SilentResolver&) = delete;
    SilentResolver& operator=(const SilentResolver&) = delete;

    // Whether a query is waiting (and takes it).
    bool Asked() {
        char query[512];
        return recv(fd_, query, sizeof query, MSG_DONTWAIT) > 0;
    }

private:
    int fd_ = -1;
};

// True once the lookups left behind have ended and let go of the socket
// stack: the network components are back to `count`.
bool LookupsEndedBackTo(std::int32_t count) {
    const auto deadline = Clock::now() + AbandonedLookupEnds + std::chrono::seconds(3);
    while (NetworkComponentCount() != count && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return NetworkComponentCount() == count;
}

void PressEscape(QWidget* target) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

}   // namespace

class SlowLookup : public FormFixture {
protected:
    TemporaryDirectory etc{"tovrenza-etc"};
    std::optional<SilentResolver> resolver;

    void SetUp() override {
        // Only where in_private_network made the mounts the program's own:
        // run any other way (as root) they would cover the machine's /etc.
        if (std::getenv("TOVRENZA_PRIVATE_MOUNTS") == nullptr)
            GTEST_SKIP() << "not in network and mount namespaces of its own (run it through ctest)";
        BringLoopbackUp();
        WriteText(etc / "resolv.conf", ResolverConfiguration);
        WriteText(etc / "hosts", "127.0.0.1 localhost " + ListedName + "\n");
        LayOver(etc / "resolv.conf", "/etc/resolv.conf");
        LayOver(etc / "hosts", "/etc/hosts");
        resolver.emplace();
        FormFixture::SetUp();
        FillRecord();
    }
};

TEST_F(SlowLookup, EscapeEndsAHeldLookupWithinASecondAndTheWindowIsServicedMeanwhile) {
    UseSettings("[upload]\nHost=" + HeldName + "\nAccount=abc\nPassword=314159\nRecordDirectory=" + records + "\n");
    form->show();
    form->activateWindow();
    QCoreApplication::processEvents();
    const std::int32_t componentsBefore = NetworkComponentCount();
    std::vector<QString> statusLines;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, form.get(),
                     [&] { statusLines.push_back(ShownLines(Label("lb_progress"))); });
    sample.start(100);
    Clock::time_point escaped;
    bool asked = false;
    QTimer::singleShot(700, form.get(), [&] {
        asked = resolver->Asked();
        escaped = Clock::now();
        PressEscape(QApplication::focusWidget());
    });
    const auto pressed = Clock::now();
    Press();
    const auto ended = Clock::now();
    EXPECT_TRUE(asked) << "the lookup never reached the resolver";
    EXPECT_LT(ended - escaped, std::chrono::seconds(1));
    EXPECT_LT(ended - pressed, AbandonedLookupEnds) << "the upload waited for the lookup";
    ASSERT_EQ(toolkit.boxes.size(), 1u);
    EXPECT_TRUE(toolkit.boxes[0].message.startsWith("上传已取消。")) << toolkit.boxes[0].message.toStdString();
    EXPECT_GE(statusLines.size(), 5u) << "the window was not serviced during the lookup";
    EXPECT_NE(std::find(statusLines.begin(), statusLines.end(),
                        QString::fromStdString("正在连接 " + HeldName + ":21\n已用 0 秒\n按 Esc 键可以取消上传")),
              statusLines.end());
    EXPECT_TRUE(std::filesystem::exists(RecordPath("数据采集装置ljk.txt")));
    EXPECT_TRUE(LookupsEndedBackTo(componentsBefore)) << "the lookup left behind never ended";
}

// Without the window: the limit of the connect is the limit of the lookup
// too; a name the hosts file holds is found through the same way.
TEST_F(SlowLookup, ConnectLimitBoundsTheLookupAndAListedNameConnects) {
    TIdFTP ftp(nullptr);
    const std::int32_t componentsBefore = NetworkComponentCount();
    ftp.SetHost(HeldName);
    ftp.SetPort(21);
    ftp.ReadTimeout = 2000;
    const auto started = Clock::now();
    EXPECT_THROW(ftp.ConnectAndSignIn(false, 600), EIdConnectTimeout);
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(1200));
    EXPECT_TRUE(resolver->Asked());

    FtpScriptedServer server;
    ftp.SetHost(ListedName);
    ftp.SetPort(server.Port());
    ftp.ConnectAndSignIn(false, 600);
    EXPECT_TRUE(ftp.IsConnected());
    EXPECT_EQ(ftp.GreetingReply().NumericCode(), 220);
    ftp.CloseConnection();
    EXPECT_TRUE(LookupsEndedBackTo(componentsBefore)) << "the lookup left behind never ended";
}
