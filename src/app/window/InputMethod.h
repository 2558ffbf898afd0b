#pragma once
// The input method every field of the form asks for: Simplified Chinese
// pinyin. When a field takes the focus, the running framework is asked for
// it: fcitx5 when it runs (through its D-Bus controller on the session bus:
// activated, with a pinyin engine that is installed made the current one),
// ibus otherwise (when its daemon answers on the session bus: on the bus of
// its own, found through $IBUS_ADDRESS or the address file the daemon writes
// for the display, its installed pinyin engine made the global one). Without
// a framework, or without a pinyin engine, nothing is changed. No call waits
// long, and none starts a framework: one that hangs must not hold the window.
#include <QDBusConnection>
#include <QString>

class TInputMethod {
public:
    // Through `session` (the session bus in the window): fcitx5, and ibus's
    // daemon is seen there.
    explicit TInputMethod(QDBusConnection session) : session_(std::move(session)) {}

    // False when the framework has no focused field of ours yet (fcitx5's
    // front end tells it a moment after the focus moved): ask again shortly.
    bool RequestPinyin();

    // The pinyin engine among a framework's input methods (unique name and
    // language code of each), preferring the one named "pinyin"; empty when
    // there is none.
    static QString PinyinEngine(const QList<QPair<QString, QString>>& methods);

    // Where ibus's daemon said its bus is for this display: the file it
    // writes ($IBUS_ADDRESS_FILE, else $XDG_CONFIG_HOME/ibus/bus/
    // <machine id>-<display host>-<display number>).
    static QString IBusAddressFile();

private:
    QDBusConnection session_;
};
