// The input method asked for when a field takes the focus (pinyin or Latin
// input), against fake input-method frameworks (fcitx5's controller, ibus's daemon) on a
// private bus of the test's own.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>
#include <csignal>
#include <functional>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/window/InputMethod.h"
#include "window_fixtures.h"
#include "support/child_process.h"
#include "support/scoped_environment.h"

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

// A process that takes `name` on the bus at `address` and then never reads
// the bus again: no call to it is answered, as with a daemon whose loop hangs.
class HungNameOwner {
public:
    HungNameOwner(const QString& address, const QString& name) : name_(name) {
        static const char script[] =
            "import dbus, sys, time\n"
            "bus = dbus.bus.BusConnection(sys.argv[1])\n"
            "bus.request_name(sys.argv[2])\n"
            "time.sleep(600)\n";
        const std::string busAddress = address.toStdString(), owned = name.toStdString();
        pid_ = fork();
        if (pid_ == 0) {
            execl("/usr/bin/python3", "python3", "-c", script, busAddress.c_str(), owned.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        const QDBusConnection watcher = QDBusConnection::connectToBus(address, QStringLiteral("watcher"));
        owns_ = AwaitChildReady(pid_, std::chrono::seconds(10), [&] {
                    return watcher.interface()->isServiceRegistered(name_).value();
                }) == ChildStart::Ready;
        QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
    }
    ~HungNameOwner() {
        if (pid_ > 0) StopChildProcess(pid_, false);
    }
    HungNameOwner(const HungNameOwner&) = delete;
    HungNameOwner& operator=(const HungNameOwner&) = delete;
    bool Owns() const { return owns_; }

private:
    QString name_;
    pid_t pid_ = -1;
    bool owns_ = false;
};

// A framework's object as far as the window uses it, answering from a thread
// of its own (the window's calls block), recording the calls it got.
class FakeObject : public QDBusVirtualObject {
public:
    QStringList unanswered;   // members left without a reply, as by a framework that hangs

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        QStringList call{message.member()};
        for (const QVariant& argument : message.arguments()) call.append(argument.toString());
        {
            const std::lock_guard lock(mutex_);
            calls_.push_back(call.join(u' '));
        }
        if (unanswered.contains(message.member())) return true;
        connection.send(Answer(message));
        return true;
    }
    QStringList Calls() {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

protected:
    virtual QDBusMessage Answer(const QDBusMessage& call) = 0;

private:
    std::mutex mutex_;
    QStringList calls_;
};

// fcitx5's controller.
class FakeController : public FakeObject {
public:
    QList<FakeMethod> installed;
    QList<int> states;   // State()'s answers in turn; then 2 (active)

protected:
    QDBusMessage Answer(const QDBusMessage& call) override {
        QDBusMessage reply = call.createReply();
        if (call.member() == QLatin1String("AvailableInputMethods")) reply << QVariant::fromValue(installed);
        if (call.member() == QLatin1String("State")) reply << (states.isEmpty() ? 2 : states.takeFirst());
        return reply;
    }
};

// ibus's daemon: its Engines and GlobalEngine properties (no value: an error,
// as for no global engine).
class FakeIBus : public FakeObject {
public:
    QVariant engines, globalEngine;

protected:
    QDBusMessage Answer(const QDBusMessage& call) override {
        if (call.member() != QLatin1String("Get")) return call.createReply();
        const QVariant& value =
            call.arguments().value(1).toString() == QLatin1String("Engines") ? engines : globalEngine;
        if (!value.isValid()) return call.createErrorReply(QDBusError::Failed, QStringLiteral("no such value"));
        return call.createReply(QVariant::fromValue(QDBusVariant(value)));
    }
};

// An engine description as ibus 1.5 sends it.
QDBusArgument Description(const QString& name, const QString& language, const QString& type = "IBusEngineDesc") {
    const QString none;
    QDBusArgument description;
    description.beginStructure();
    description << type << QVariantMap{} << name << name + " long name" << none << language << QString("GPL") << none
                << none << QString("default") << 99u << none << none << none << none << none << none << none << none;
    description.endStructure();
    return description;
}

// The Engines property's value: av of `elements`.
QVariant Engines(const QVariantList& elements) {
    QDBusArgument list;
    list.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const QVariant& element : elements) list << QDBusVariant(element);
    list.endArray();
    return QVariant::fromValue(list);
}

QVariant Of(const QDBusArgument& argument) { return QVariant::fromValue(argument); }

// The GlobalEngine property's value: a variant around the description.
QVariant InUse(const QDBusArgument& description) { return QVariant::fromValue(QDBusVariant(Of(description))); }

// Where the daemon is looked for, the test's own: no address given, no
// address file, display :42 (a test sets what it needs). No session bus of
// the desk's either: with a display named and no session bus running, the
// bus library would start one for that display.
struct IBusEnvironment {
    TemporaryDirectory dir{"tovrenza-ibus"};
    ScopedEnvironment sessionBus{"DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-session-bus")).c_str()};
    ScopedEnvironment address{"IBUS_ADDRESS", ""};
    ScopedEnvironment addressFile{"IBUS_ADDRESS_FILE", ""};
    ScopedEnvironment configHome{"XDG_CONFIG_HOME", dir.Path().c_str()};
    ScopedEnvironment wayland{"WAYLAND_DISPLAY", ""};
    ScopedEnvironment display{"DISPLAY", ":42"};
};

class InputMethod : public FormFixture {
protected:
    PrivateBus bus;
    IBusEnvironment environment;
    QThread serving;
    QObject* inServing = nullptr;           // a context in `serving`, for calls into it
    FakeController* controller = nullptr;   // these live in `serving`
    FakeIBus* ibus = nullptr;

    void SetUp() override {
        qDBusRegisterMetaType<FakeMethod>();
        qDBusRegisterMetaType<QList<FakeMethod>>();
        ASSERT_FALSE(bus.Address().isEmpty()) << "no private bus";
        serving.start();
        inServing = new QObject;
        inServing->moveToThread(&serving);
        InServing([this] { QDBusConnection::connectToBus(bus.Address(), QStringLiteral("fake")); });
        FormFixture::SetUp();
    }
    void TearDown() override {
        InServing([this] {
            QDBusConnection::disconnectFromBus(QStringLiteral("fake"));
            delete controller;
            delete ibus;
            delete inServing;
        });
        serving.quit();
        serving.wait();
        QDBusConnection::disconnectFromBus(QStringLiteral("window"));
    }
    void InServing(const std::function<void()>& work) {
        QMetaObject::invokeMethod(inServing, work, Qt::BlockingQueuedConnection);
    }
    void Serve(const QString& path, const QString& service, FakeObject* object) {
        QDBusConnection connection(QStringLiteral("fake"));
        connection.registerVirtualObject(path, object);
        connection.registerService(service);
    }
    // fcitx5 running, with `installed` input methods.
    void StartFramework(QList<FakeMethod> installed) {
        InServing([this, installed] {
            controller = new FakeController;
            controller->installed = installed;
            Serve(QStringLiteral("/controller"), QStringLiteral("org.fcitx.Fcitx5"), controller);
        });
    }
    // ibus's daemon running on the private bus, with `engines` as its Engines
    // property, and found through $IBUS_ADDRESS.
    void StartIBus(const QVariant& engines, const QStringList& unanswered = {}) {
        setenv("IBUS_ADDRESS", bus.Address().toUtf8().constData(), 1);
        InServing([this, engines, unanswered] {
            ibus = new FakeIBus;
            ibus->engines = engines;
            ibus->unanswered = unanswered;
            Serve(QStringLiteral("/org/freedesktop/IBus"), QStringLiteral("org.freedesktop.IBus"), ibus);
        });
    }
    std::vector<std::string> logged;   // what the window told the administrator's log
    TInputMethod Window() {
        return TInputMethod(QDBusConnection::connectToBus(bus.Address(), QStringLiteral("window")),
                            [this](const std::string& line) { logged.push_back(line); });
    }
};

const FakeMethod Keyboard{"keyboard-us", "Keyboard - English (US)", "", "", "en", "en"};
const FakeMethod Pinyin{"pinyin", "Pinyin", "拼音", "", "拼", "zh_CN"};
const FakeMethod Shuangpin{"shuangpin", "Shuangpin", "双拼", "", "双", "zh_CN"};

}   // namespace

TEST_F(InputMethod, AFocusedFieldActivatesTheInstalledPinyinEngine) {
    StartFramework({Keyboard, Shuangpin, Pinyin});
    EXPECT_TRUE(Window().Request(TFieldInputMethod::Pinyin));
    EXPECT_EQ(controller->Calls(), (QStringList{"AvailableInputMethods", "Activate", "SetCurrentIM pinyin", "State"}));
}

// A field's first focus reaches the framework a round trip late: the first
// request says so (the form then asks once more), the second takes.
TEST_F(InputMethod, ASecondRequestTakesWhenTheFrameworkDidNotKnowTheFieldYet) {
    StartFramework({Keyboard, Pinyin});
    InServing([this] { controller->states = {1}; });
    TInputMethod window = Window();
    EXPECT_FALSE(window.Request(TFieldInputMethod::Pinyin));
    EXPECT_TRUE(window.Request(TFieldInputMethod::Pinyin));
    EXPECT_EQ(controller->Calls().count("Activate"), 2);
}

// Without a pinyin engine the administrator's log says so, once.
TEST_F(InputMethod, LeavesEverythingAsItIsWithoutAPinyinEngineOrAFramework) {
    EXPECT_TRUE(Window().Request(TFieldInputMethod::Pinyin));   // nothing runs: no call, no error
    StartFramework({Keyboard});
    TInputMethod window = Window();
    EXPECT_TRUE(window.Request(TFieldInputMethod::Pinyin));
    EXPECT_TRUE(window.Request(TFieldInputMethod::Pinyin));
    EXPECT_EQ(controller->Calls(), (QStringList{"AvailableInputMethods", "AvailableInputMethods"}));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("fcitx5，但它没有简体中文拼音输入法"), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find("fcitx5-pinyin"), std::string::npos) << logged[0];
}

// Deactivated, the field types Latin letters and digits; a framework that
// did not know the field yet is asked again.
TEST_F(InputMethod, ALatinFieldDeactivatesFcitx5) {
    StartFramework({Keyboard, Pinyin});
    InServing([this] { controller->states = {2, 1}; });
    TInputMethod window = Window();
    EXPECT_FALSE(window.Request(TFieldInputMethod::Latin));
    EXPECT_TRUE(window.Request(TFieldInputMethod::Latin));
    EXPECT_EQ(controller->Calls(), (QStringList{"Deactivate", "State", "Deactivate", "State"}));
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

TEST(InputMethodChoice, PrefersTheUSKeyboardThenAnotherKeyboard) {
    const struct {
        QList<QPair<QString, QString>> engines;
        QString chosen;
    } cases[] = {{{{"libpinyin", "zh_CN"}, {"xkb:de::ger", "de"}, {"xkb:us::eng", "en"}}, "xkb:us::eng"},
                 {{{"libpinyin", "zh_CN"}, {"xkb:de::ger", "de"}, {"xkb:fr::fra", "fr"}}, "xkb:de::ger"},
                 {{{"libpinyin", "zh_CN"}}, ""}};
    for (const auto& c : cases) EXPECT_EQ(TInputMethod::KeyboardEngine(c.engines), c.chosen) << c.chosen.toStdString();
}

const QVariant IBusEngines = Engines({Of(Description("xkb:us::eng", "en")), Of(Description("libpinyin", "zh_CN")),
                                      Of(Description("libbopomofo", "zh_TW"))});
// No global engine yet, then the list.
const QStringList AskedForEngines{"Get org.freedesktop.IBus GlobalEngine", "Get org.freedesktop.IBus Engines"};

TEST_F(InputMethod, WithoutFcitx5IBusIsGivenItsPinyinEngine) {
    StartIBus(IBusEngines);
    EXPECT_TRUE(Window().Request(TFieldInputMethod::Pinyin));
    EXPECT_EQ(ibus->Calls(), AskedForEngines + QStringList{"SetGlobalEngine libpinyin"});
}

// Another engine in use is replaced; a pinyin one (of any name) is kept.
TEST_F(InputMethod, APinyinEngineInUseIsKept) {
    StartIBus(IBusEngines);
    InServing([this] { ibus->globalEngine = InUse(Description("xkb:us::eng", "en")); });
    Window().Request(TFieldInputMethod::Pinyin);
    EXPECT_EQ(ibus->Calls().last().toStdString(), "SetGlobalEngine libpinyin");
    InServing([this] { ibus->globalEngine = InUse(Description("pinyin", "zh_CN")); });
    const qsizetype before = ibus->Calls().size();
    Window().Request(TFieldInputMethod::Pinyin);
    EXPECT_EQ(ibus->Calls().mid(before), QStringList{"Get org.freedesktop.IBus GlobalEngine"});
}

TEST_F(InputMethod, Fcitx5IsAskedWhenBothRun) {
    StartFramework({Pinyin});
    StartIBus(IBusEngines);
    EXPECT_TRUE(Window().Request(TFieldInputMethod::Pinyin));
    EXPECT_TRUE(controller->Calls().contains("SetCurrentIM pinyin"));
    EXPECT_EQ(ibus->Calls(), QStringList{});
}

// ibus's daemon writes its address into a file named after the machine and
// the display, among lines of its own.
TEST_F(InputMethod, IBusIsFoundThroughTheAddressFileOfTheDisplay) {
    StartIBus(IBusEngines);
    const std::string address = std::getenv("IBUS_ADDRESS");
    setenv("IBUS_ADDRESS", "", 1);
    WriteText(environment.dir / ("ibus/bus/" + QDBusConnection::localMachineId().toStdString() + "-unix-42"),
              "# This file is created by ibus-daemon, please do not modify it.\nIBUS_ADDRESS=" + address +
                  "\nIBUS_DAEMON_PID=1\n");
    EXPECT_TRUE(Window().Request(TFieldInputMethod::Pinyin));
    EXPECT_EQ(ibus->Calls(), AskedForEngines + QStringList{"SetGlobalEngine libpinyin"});
}

TEST(InputMethodIBusAddressFile, IsNamedAfterTheMachineAndTheDisplay) {
    const IBusEnvironment environment;
    const QString directory = QString::fromStdString(environment.dir / "ibus/bus/") + QDBusConnection::localMachineId();
    const struct {
        const char *display, *wayland;
        QString file;
    } cases[] = {{":42", "", directory + "-unix-42"},
                 {":9.0", "", directory + "-unix-9"},
                 {"desk.example:5.1", "", directory + "-desk.example-5"},
                 {"", "", directory + "-unix-0"},
                 {":8", "wayland-3", directory + "-unix-wayland-3"}};
    for (const auto& c : cases) {
        const ScopedEnvironment display("DISPLAY", c.display), wayland("WAYLAND_DISPLAY", c.wayland);
        EXPECT_EQ(TInputMethod::IBusAddressFile(), c.file) << c.display << " " << c.wayland;
    }
    const ScopedEnvironment given("IBUS_ADDRESS_FILE", "/srv/ibus-address");
    EXPECT_EQ(TInputMethod::IBusAddressFile(), "/srv/ibus-address");
}

TEST_F(InputMethod, IBusWithoutAPinyinEngineIsLeftAsItIs) {
    StartIBus(Engines({Of(Description("xkb:us::eng", "en")), Of(Description("libbopomofo", "zh_TW"))}));
    TInputMethod window = Window();
    EXPECT_TRUE(window.Request(TFieldInputMethod::Pinyin));
    window.Request(TFieldInputMethod::Pinyin);
    EXPECT_EQ(ibus->Calls(), AskedForEngines + AskedForEngines);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("ibus，但它没有简体中文拼音输入法"), std::string::npos) << logged[0];
}

// Latin input is the keyboard that pinyin replaced, else the US keyboard; a
// keyboard in use is kept.
TEST_F(InputMethod, ALatinFieldGivesIBusBackItsKeyboard) {
    StartIBus(Engines({Of(Description("xkb:us::eng", "en")), Of(Description("xkb:de::ger", "de")),
                       Of(Description("libpinyin", "zh_CN"))}));
    InServing([this] { ibus->globalEngine = InUse(Description("xkb:de::ger", "de")); });
    TInputMethod window = Window();
    window.Request(TFieldInputMethod::Pinyin);
    InServing([this] { ibus->globalEngine = InUse(Description("libpinyin", "zh_CN")); });
    qsizetype before = ibus->Calls().size();
    EXPECT_TRUE(window.Request(TFieldInputMethod::Latin));
    EXPECT_EQ(ibus->Calls().mid(before),
              (QStringList{"Get org.freedesktop.IBus GlobalEngine", "SetGlobalEngine xkb:de::ger"}));
    Window().Request(TFieldInputMethod::Latin);
    EXPECT_EQ(ibus->Calls().last().toStdString(), "SetGlobalEngine xkb:us::eng");
    InServing([this] { ibus->globalEngine = InUse(Description("xkb:us::eng", "en")); });
    before = ibus->Calls().size();
    Window().Request(TFieldInputMethod::Latin);
    EXPECT_EQ(ibus->Calls().mid(before), QStringList{"Get org.freedesktop.IBus GlobalEngine"});
}

// Whatever the daemon answers, the window goes on; what is not an engine
// description is passed over, and the engines that are still count.
TEST_F(InputMethod, AMalformedEngineListSetsNothing) {
    QDBusArgument tooShort, numberForName;
    tooShort.beginStructure();
    tooShort << QStringLiteral("IBusEngineDesc") << QVariantMap{} << QStringLiteral("pinyin");
    tooShort.endStructure();
    numberForName.beginStructure();
    numberForName << QStringLiteral("IBusEngineDesc") << QVariantMap{} << 7 << QString() << QString()
                  << QStringLiteral("zh_CN");
    numberForName.endStructure();
    const struct {
        const char* what;
        QVariant engines;
    } cases[] = {{"an error", QVariant()},
                 {"a string", QStringLiteral("pinyin")},
                 {"a list of names", QStringList{"pinyin"}},
                 {"an empty list", Engines({})},
                 {"a name in a variant", Engines({QStringLiteral("pinyin")})},
                 {"a description cut short", Engines({Of(tooShort)})},
                 {"a number for the name", Engines({Of(numberForName)})},
                 {"another type", Engines({Of(Description("pinyin", "zh_CN", "IBusComponent"))})}};
    StartIBus(QVariant());
    for (const auto& c : cases) {
        InServing([this, &c] { ibus->engines = c.engines; });
        EXPECT_TRUE(Window().Request(TFieldInputMethod::Pinyin)) << c.what;
    }
    EXPECT_FALSE(ibus->Calls().join(u' ').contains("SetGlobalEngine"));
    InServing([this, &tooShort] {
        ibus->engines = Engines({QStringLiteral("pinyin"), Of(tooShort), Of(Description("libpinyin", "zh_CN"))});
    });
    Window().Request(TFieldInputMethod::Pinyin);
    EXPECT_EQ(ibus->Calls().last().toStdString(), "SetGlobalEngine libpinyin");
}

// Not on the session bus: its bus is not looked for. Gone from the address
// it left: nothing to ask.
TEST_F(InputMethod, IBusNotRunningIsLeftAlone) {
    const ScopedEnvironment address("IBUS_ADDRESS", bus.Address().toUtf8().constData());
    EXPECT_TRUE(Window().Request(TFieldInputMethod::Pinyin));
    StartIBus(IBusEngines);
    setenv("IBUS_ADDRESS", ("unix:path=" + environment.dir / "gone").c_str(), 1);
    EXPECT_TRUE(Window().Request(TFieldInputMethod::Pinyin));
    EXPECT_EQ(ibus->Calls(), QStringList{});
}

// D-Bus's own limit would hold the window for 25 s.
TEST_F(InputMethod, AnIBusCallThatHangsDoesNotHoldTheWindow) {
    StartIBus(IBusEngines, {"Get"});
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(Window().Request(TFieldInputMethod::Pinyin));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(ibus->Calls(), AskedForEngines);
}

// A daemon that hangs whole: its name on the session bus unanswered, its own
// bus taking connections it never authenticates (connecting would wait for
// ever).
TEST_F(InputMethod, AHungIBusDaemonDoesNotHoldTheWindow) {
    const HungNameOwner hung(bus.Address(), "org.freedesktop.IBus");
    ASSERT_TRUE(hung.Owns()) << "the name was not taken";
    const std::string socketPath = environment.dir / "ibus-bus";
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listening, 4), 0);
    const ScopedEnvironment ibusAddress("IBUS_ADDRESS", ("unix:path=" + socketPath).c_str());
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(Window().Request(TFieldInputMethod::Pinyin));
    EXPECT_LT(clock.elapsed(), 5000);
    close(listening);
}

// The form asks when a field takes the focus; on this machine's test run no
// framework answers, and nothing may come of it.
TEST_F(InputMethod, TheFormAsksOnFocusAndGoesOnWithoutAFramework) {
    form->show();
    Edit(7)->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Edit(7)->hasFocus());
}
