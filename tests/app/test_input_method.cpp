// The Chinese input method asked for when a field takes the focus, against a
// fake input-method controller on a private session bus of the test's own.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QThread>
#include <chrono>
#include <csignal>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/window/InputMethod.h"
#include "app_fixtures.h"

namespace {

struct FakeMethod {
    QString unique, name, nativeName, icon, label, language;
    bool configurable = true;
};

}   // namespace

Q_DECLARE_METATYPE(FakeMethod)

namespace {

QDBusArgument& operator<<(QDBusArgument& out, const FakeMethod& m) {
    out.beginStructure();
    out << m.unique << m.name << m.nativeName << m.icon << m.label << m.language << m.configurable;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, FakeMethod& m) {
    in.beginStructure();
    in >> m.unique >> m.name >> m.nativeName >> m.icon >> m.label >> m.language >> m.configurable;
    in.endStructure();
    return in;
}

// A dbus-daemon of the test's own, gone with the object.
class PrivateBus {
public:
    PrivateBus() {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        char buffer[512];
        for (ssize_t n; address_.find('\n') == std::string::npos && (n = read(out[0], buffer, sizeof buffer)) > 0;)
            address_.append(buffer, static_cast<size_t>(n));
        close(out[0]);
        if (const size_t end = address_.find('\n'); end != std::string::npos) address_.erase(end);
    }
    ~PrivateBus() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    QString Address() const { return QString::fromStdString(address_); }

private:
    pid_t pid_ = -1;
    std::string address_;
};

// fcitx5's controller as far as the window uses it, answering from a thread
// of its own (the window's calls block), recording the calls it got.
class FakeController : public QDBusVirtualObject {
public:
    QList<FakeMethod> installed;
    QList<int> states;   // State()'s answers in turn; then 2 (active)

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        {
            const std::lock_guard lock(mutex_);
            calls_.push_back(message.member() + (message.arguments().isEmpty()
                                                     ? QString()
                                                     : " " + message.arguments().constFirst().toString()));
        }
        QDBusMessage reply = message.createReply();
        if (message.member() == QLatin1String("AvailableInputMethods")) reply << QVariant::fromValue(installed);
        if (message.member() == QLatin1String("State")) reply << (states.isEmpty() ? 2 : states.takeFirst());
        connection.send(reply);
        return true;
    }
    QStringList Calls() {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    QStringList calls_;
};

class InputMethod : public FormFixture {
protected:
    PrivateBus bus;
    QThread serving;
    QObject* inServing = nullptr;           // a context in `serving`, for calls into it
    FakeController* controller = nullptr;   // lives in `serving`

    void SetUp() override {
        qDBusRegisterMetaType<FakeMethod>();
        qDBusRegisterMetaType<QList<FakeMethod>>();
        ASSERT_FALSE(bus.Address().isEmpty()) << "no private bus";
        FormFixture::SetUp();
    }
    void TearDown() override {
        if (inServing != nullptr)
            QMetaObject::invokeMethod(
                inServing,
                [this] {
                    QDBusConnection::disconnectFromBus(QStringLiteral("fake"));
                    delete controller;
                    delete inServing;
                },
                Qt::BlockingQueuedConnection);
        serving.quit();
        serving.wait();
        QDBusConnection::disconnectFromBus(QStringLiteral("window"));
    }
    // The framework running, with `installed` input methods.
    void StartFramework(QList<FakeMethod> installed) {
        serving.start();
        inServing = new QObject;
        inServing->moveToThread(&serving);
        QMetaObject::invokeMethod(
            inServing,
            [this, installed] {
                QDBusConnection connection = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("fake"));
                controller = new FakeController;
                controller->installed = installed;
                connection.registerVirtualObject(QStringLiteral("/controller"), controller);
                connection.registerService(QStringLiteral("org.fcitx.Fcitx5"));
            },
            Qt::BlockingQueuedConnection);
    }
    TInputMethod Window() const {
        return TInputMethod(QDBusConnection::connectToBus(bus.Address(), QStringLiteral("window")));
    }
};

const FakeMethod Keyboard{"keyboard-us", "Keyboard - English (US)", "", "", "en", "en"};
const FakeMethod Pinyin{"pinyin", "Pinyin", "拼音", "", "拼", "zh_CN"};
const FakeMethod Shuangpin{"shuangpin", "Shuangpin", "双拼", "", "双", "zh_CN"};

}   // namespace

TEST_F(InputMethod, AFocusedFieldActivatesTheInstalledPinyinEngine) {
    StartFramework({Keyboard, Shuangpin, Pinyin});
    EXPECT_TRUE(Window().RequestPinyin());
    EXPECT_EQ(controller->Calls(), (QStringList{"AvailableInputMethods", "Activate", "SetCurrentIM pinyin", "State"}));
}

// A field's first focus reaches the framework a round trip late: the first
// request says so (the form then asks once more), the second takes.
TEST_F(InputMethod, ASecondRequestTakesWhenTheFrameworkDidNotKnowTheFieldYet) {
    StartFramework({Keyboard, Pinyin});
    QMetaObject::invokeMethod(
        inServing, [this] { controller->states = {1}; }, Qt::BlockingQueuedConnection);
    TInputMethod window = Window();
    EXPECT_FALSE(window.RequestPinyin());
    EXPECT_TRUE(window.RequestPinyin());
    EXPECT_EQ(controller->Calls().count("Activate"), 2);
}

TEST_F(InputMethod, LeavesEverythingAsItIsWithoutAPinyinEngineOrAFramework) {
    EXPECT_TRUE(Window().RequestPinyin());   // nothing runs: no call, no error
    StartFramework({Keyboard});
    EXPECT_TRUE(Window().RequestPinyin());
    EXPECT_EQ(controller->Calls(), QStringList{"AvailableInputMethods"});
}

TEST(InputMethodChoice, PrefersPinyinThenAnotherSimplifiedChinesePinyin) {
    const struct {
        QList<QPair<QString, QString>> methods;
        QString chosen;
    } cases[] = {{{{"keyboard-us", "en"}, {"shuangpin", "zh_CN"}, {"pinyin", "zh_CN"}}, "pinyin"},
                 {{{"keyboard-us", "en"}, {"libpinyin", "zh_CN"}}, "libpinyin"},
                 {{{"zhuyin", "zh_TW"}, {"pinyin-tw", "zh_TW"}}, ""},
                 {{{"keyboard-us", "en"}}, ""}};
    for (const auto& c : cases) EXPECT_EQ(TInputMethod::PinyinEngine(c.methods), c.chosen) << c.chosen.toStdString();
}

// The form asks when a field takes the focus; on this machine's test run no
// framework answers, and nothing may come of it.
TEST_F(InputMethod, TheFormAsksOnFocusAndGoesOnWithoutAFramework) {
    form->show();
    Edit(7)->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Edit(7)->hasFocus());
}
