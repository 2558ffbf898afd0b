#include "app/window/InputMethod.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QStandardPaths>
#include <optional>

namespace {

using TMethods = TInputMethod::TMethods;

constexpr int CallLimitMs = 250;

// A call waited for at most CallLimitMs. It never starts a framework: the
// session bus would start ibus's daemon for its name.
QDBusMessage Call(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    call.setAutoStartService(false);
    return bus.call(call, QDBus::Block, CallLimitMs);
}

// The D-Bus signature of a value left as a container by the demarshaller;
// empty for any other value.
QString Signature(const QVariant& value) {
    if (value.metaType() != QMetaType::fromType<QDBusArgument>()) return {};
    return value.value<QDBusArgument>().currentSignature();
}

namespace fcitx5 {

const QString Service = QStringLiteral("org.fcitx.Fcitx5");
// State(): the focused field's input method is off (its keyboard) or on.
constexpr int InactiveState = 1;
constexpr int ActiveState = 2;

QDBusMessage Call(const QDBusConnection& bus, const QString& method, const QVariantList& arguments = {}) {
    return ::Call(bus, Service, QStringLiteral("/controller"), QStringLiteral("org.fcitx.Fcitx.Controller1"), method,
                  arguments);
}

bool Runs(const QDBusConnection& bus) {
    return bus.isConnected() && bus.interface() != nullptr && bus.interface()->isServiceRegistered(Service);
}

// AvailableInputMethods: a(ssssssb), of which the unique name and the
// language code (the first and the sixth) matter here.
TMethods InstalledMethods(const QDBusConnection& bus) {
    TMethods methods;
    const QVariant reply = Call(bus, QStringLiteral("AvailableInputMethods")).arguments().value(0);
    if (Signature(reply) != QLatin1String("a(ssssssb)")) return methods;
    const auto list = reply.value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString unique, name, nativeName, icon, label, language;
        bool configurable = false;
        list.beginStructure();
        list >> unique >> name >> nativeName >> icon >> label >> language >> configurable;
        list.endStructure();
        methods.append({unique, language});
    }
    list.endArray();
    return methods;
}

int State(const QDBusConnection& bus) { return Call(bus, QStringLiteral("State")).arguments().value(0).toInt(); }

}   // namespace fcitx5

namespace ibus {

const QString Service = QStringLiteral("org.freedesktop.IBus");
const QString Path = QStringLiteral("/org/freedesktop/IBus");
// An engine's description: the type name, attachments, then the name,
// long name, description and language code; more fields follow, as many as
// the version has.
const QLatin1String EngineDescription("(sa{sv}ssss");

// ibus's own bus, for one request: its daemon may have been restarted, on
// another address, since the last.
class TConnection {
public:
    explicit TConnection(const QString& address) : bus_(QDBusConnection::connectToBus(address, Name)) {}
    ~TConnection() { QDBusConnection::disconnectFromBus(Name); }
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;
    const QDBusConnection& Bus() const { return bus_; }

private:
    static inline const QString Name = QStringLiteral("tovrenza-ibus");
    QDBusConnection bus_;
};

QString Address() {
    if (const QString address = qEnvironmentVariable("IBUS_ADDRESS"); !address.isEmpty()) return address;
    QFile file(TInputMethod::IBusAddressFile());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    const QByteArray key = "IBUS_ADDRESS=";
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith(key)) return QString::fromUtf8(line.mid(key.size()));
    }
    return {};
}

// The name and language of an engine description, when it is one.
std::optional<QPair<QString, QString>> Engine(const QVariant& element) {
    if (!Signature(element).startsWith(EngineDescription)) return std::nullopt;
    const auto description = element.value<QDBusArgument>();
    QString type, name, longName, text, language;
    QVariantMap attachments;
    description.beginStructure();
    description >> type >> attachments >> name >> longName >> text >> language;
    description.endStructure();
    if (type != QLatin1String("IBusEngineDesc")) return std::nullopt;
    return QPair{name, language};
}

// A property of the daemon's; no value when it has none (or cannot say).
QVariant Property(const QDBusConnection& bus, const QString& name) {
    return Call(bus, Service, Path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                {Service, name})
        .arguments()
        .value(0)
        .value<QDBusVariant>()
        .variant();
}

// The Engines property: av, each an engine description; what is not one is
// passed over.
TMethods InstalledEngines(const QDBusConnection& bus) {
    TMethods engines;
    const QVariant list = Property(bus, QStringLiteral("Engines"));
    if (Signature(list) != QLatin1String("av")) return engines;
    const auto elements = list.value<QDBusArgument>();
    elements.beginArray();
    while (!elements.atEnd()) {
        QDBusVariant element;
        elements >> element;
        if (const auto engine = Engine(element.variant())) engines.append(*engine);
    }
    elements.endArray();
    return engines;
}

// The GlobalEngine property, itself a variant around the description.
std::optional<QPair<QString, QString>> GlobalEngine(const QDBusConnection& bus) {
    return Engine(Property(bus, QStringLiteral("GlobalEngine")).value<QDBusVariant>().variant());
}

bool IsKeyboard(const QString& engine) { return engine.startsWith(QLatin1String("xkb:")); }

// The daemon holds its name on the session bus too, served by the same loop
// as its own bus: when it answers there, connecting to its bus (which no
// limit bounds) will not hang.
bool Answers(const QDBusConnection& session) {
    return session.isConnected() &&
           Call(session, Service, Path, QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")).type() ==
               QDBusMessage::ReplyMessage;
}

void SetGlobalEngine(const QDBusConnection& bus, const QString& engine) {
    Call(bus, Service, Path, Service, QStringLiteral("SetGlobalEngine"), {engine});
}

}   // namespace ibus

}   // namespace

QString TInputMethod::PinyinEngine(const TMethods& methods) {
    QString found;
    for (const auto& [unique, language] : methods) {
        if (unique == QLatin1String("pinyin")) return unique;
        if (found.isEmpty() && language.startsWith(QLatin1String("zh_CN")) &&
            unique.contains(QLatin1String("pinyin"), Qt::CaseInsensitive))
            found = unique;
    }
    return found;
}

// As ibus names it: the Wayland display's name, else the X display's host
// ("unix" for a local one) and number; display 0 without either.
QString TInputMethod::IBusAddressFile() {
    if (const QString file = qEnvironmentVariable("IBUS_ADDRESS_FILE"); !file.isEmpty()) return file;
    QString host = QStringLiteral("unix");
    QString number = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (number.isEmpty()) {
        const QString display = qEnvironmentVariable("DISPLAY");
        const qsizetype colon = display.indexOf(u':');
        if (colon > 0) host = display.left(colon);
        number = colon < 0 ? QStringLiteral("0") : display.mid(colon + 1).section(u'.', 0, 0);
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/ibus/bus/" +
           QString::fromLatin1(QDBusConnection::localMachineId()) + u'-' + host + u'-' + number;
}

QString TInputMethod::KeyboardEngine(const TMethods& engines) {
    QString found;
    for (const auto& [name, language] : engines) {
        if (name == QLatin1String("xkb:us::eng")) return name;
        if (found.isEmpty() && ibus::IsKeyboard(name)) found = name;
    }
    return found;
}

bool TInputMethod::Request(TFieldInputMethod method) {
    if (fcitx5::Runs(session_)) return RequestFcitx5(method);
    RequestIBus(method);
    return true;
}

// Deactivated, fcitx5 gives the field the first input method of its group:
// the keyboard.
bool TInputMethod::RequestFcitx5(TFieldInputMethod method) {
    if (method == TFieldInputMethod::Latin) {
        fcitx5::Call(session_, QStringLiteral("Deactivate"));
        return fcitx5::State(session_) == fcitx5::InactiveState;
    }
    const QString engine = PinyinEngine(fcitx5::InstalledMethods(session_));
    if (engine.isEmpty()) {
        TellNoPinyin(QStringLiteral("fcitx5"), QStringLiteral("fcitx5-pinyin"));
        return true;
    }
    fcitx5::Call(session_, QStringLiteral("Activate"));
    fcitx5::Call(session_, QStringLiteral("SetCurrentIM"), {engine});
    return fcitx5::State(session_) == fcitx5::ActiveState;
}

// An engine of the kind asked for that is in use is kept: the operator may
// have chosen it among several, and the whole list is not read again at
// every focus. Latin input goes back to the keyboard that pinyin replaced.
void TInputMethod::RequestIBus(TFieldInputMethod method) {
    if (!ibus::Answers(session_)) return;
    const ibus::TConnection connection(ibus::Address());
    const QDBusConnection& bus = connection.Bus();
    if (!bus.isConnected()) return;
    const std::optional<QPair<QString, QString>> current = ibus::GlobalEngine(bus);
    if (method == TFieldInputMethod::Latin) {
        if (current && ibus::IsKeyboard(current->first)) return;
        const QString engine = !ibusKeyboard_.isEmpty() ? ibusKeyboard_ : KeyboardEngine(ibus::InstalledEngines(bus));
        if (!engine.isEmpty()) ibus::SetGlobalEngine(bus, engine);
        return;
    }
    if (current && !PinyinEngine({*current}).isEmpty()) return;
    const QString engine = PinyinEngine(ibus::InstalledEngines(bus));
    if (engine.isEmpty()) {
        TellNoPinyin(QStringLiteral("ibus"), QStringLiteral("ibus-libpinyin"));
        return;
    }
    if (current && ibus::IsKeyboard(current->first)) ibusKeyboard_ = current->first;
    ibus::SetGlobalEngine(bus, engine);
}

// Once per framework: the administrator needs to hear it, not at every focus.
void TInputMethod::TellNoPinyin(const QString& framework, const QString& package) {
    if (toldNoPinyin_ == framework) return;
    toldNoPinyin_ = framework;
    log_(("输入法：找到了 " + framework + "，但它没有简体中文拼音输入法，中文字段无法自动切换到拼音。请安装 " +
          package + "。")
             .toStdString());
}
