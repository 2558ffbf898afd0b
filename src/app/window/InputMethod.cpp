#include "app/window/InputMethod.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace {

const QString Service = QStringLiteral("org.fcitx.Fcitx5");
const QString ControllerPath = QStringLiteral("/controller");
const QString Controller = QStringLiteral("org.fcitx.Fcitx.Controller1");
constexpr int CallLimitMs = 250;
constexpr int ActiveState = 2;   // State(): the focused field's input method is on

// A call to the controller, waited for at most CallLimitMs.
QDBusMessage Call(QDBusConnection& bus, const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(Service, ControllerPath, Controller, method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, CallLimitMs);
}

// AvailableInputMethods: a(ssssssb), of which the unique name and the
// language code (the first and the sixth) matter here.
QList<QPair<QString, QString>> InstalledMethods(QDBusConnection& bus) {
    QList<QPair<QString, QString>> methods;
    const QDBusMessage reply = Call(bus, QStringLiteral("AvailableInputMethods"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return methods;
    const auto list = reply.arguments().constFirst().value<QDBusArgument>();
    if (list.currentType() != QDBusArgument::ArrayType) return methods;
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

}   // namespace

QString TInputMethod::PinyinEngine(const QList<QPair<QString, QString>>& methods) {
    QString found;
    for (const auto& [unique, language] : methods) {
        if (unique == QLatin1String("pinyin")) return unique;
        if (found.isEmpty() && language.startsWith(QLatin1String("zh_CN")) &&
            unique.contains(QLatin1String("pinyin"), Qt::CaseInsensitive))
            found = unique;
    }
    return found;
}

bool TInputMethod::RequestPinyin() {
    if (!bus_.isConnected() || bus_.interface() == nullptr || !bus_.interface()->isServiceRegistered(Service))
        return true;
    const QString engine = PinyinEngine(InstalledMethods(bus_));
    if (engine.isEmpty()) return true;
    Call(bus_, QStringLiteral("Activate"));
    Call(bus_, QStringLiteral("SetCurrentIM"), {engine});
    const QDBusMessage state = Call(bus_, QStringLiteral("State"));
    return state.arguments().value(0).toInt() == ActiveState;
}
