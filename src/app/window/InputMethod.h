#pragma once
// The input method a field of the form asks for when it takes the focus (see
// FieldInputMethod): Simplified Chinese pinyin, or Latin input. The running
// framework is asked: fcitx5 when it runs (through its D-Bus controller on
// the session bus: activated, with a pinyin engine that is installed made
// the current one; deactivated for Latin input), ibus otherwise (when its
// daemon answers on the session bus: on the bus of its own, found through
// $IBUS_ADDRESS or the address file the daemon writes for the display, its
// installed pinyin engine or its keyboard engine made the global one).
// Without a framework nothing is changed; a framework without a pinyin
// engine is told to the administrator's log once. No call waits long, and
// none starts a framework: one that hangs must not hold the window.
#include <functional>
#include <string>

#include <QDBusConnection>
#include <QString>

#include "app/form/FieldInput.h"

class TInputMethod {
public:
    using TMethods = QList<QPair<QString, QString>>;   // unique name and language code of each

    // Through `session` (the session bus in the window): fcitx5, and ibus's
    // daemon is seen there. `log` takes a line for the administrator.
    TInputMethod(QDBusConnection session, std::function<void(const std::string&)> log)
        : session_(std::move(session)),
          log_(std::move(log)) {}

    // False when the framework has no focused field of ours yet (fcitx5's
    // front end tells it a moment after the focus moved): ask again shortly.
    bool Request(TFieldInputMethod method);

    // The pinyin engine among a framework's input methods (unique name and
    // language code of each), preferring the one named "pinyin"; empty when
    // there is none.
    static QString PinyinEngine(const TMethods& methods);
    // ibus's keyboard engine among its engines: the US layout's, else the
    // first; empty when there is none.
    static QString KeyboardEngine(const TMethods& engines);

    // Where ibus's daemon said its bus is for this display: the file it
    // writes ($IBUS_ADDRESS_FILE, else $XDG_CONFIG_HOME/ibus/bus/
    // <machine id>-<display host>-<display number>).
    static QString IBusAddressFile();

private:
    bool RequestFcitx5(TFieldInputMethod method);
    void RequestIBus(TFieldInputMethod method);
    void TellNoPinyin(const QString& framework, const QString& package);

    QDBusConnection session_;
    std::function<void(const std::string&)> log_;
    QString ibusKeyboard_;   // ibus's engine that pinyin replaced, when a keyboard's
    QString toldNoPinyin_;   // the framework whose missing pinyin engine was logged
};
