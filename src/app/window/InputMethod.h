#pragma once
// The input method every field of the form asks for: Simplified Chinese
// pinyin. When a field takes the focus, the running framework is asked for
// it (fcitx5, through its D-Bus controller: activated, with a pinyin engine
// that is installed made the current one). Without a framework, or without
// a pinyin engine, nothing is changed. No call waits long: a framework that
// hangs must not hold the window.
#include <QDBusConnection>
#include <QString>

class TInputMethod {
public:
    // Through `bus` (the session bus in the window).
    explicit TInputMethod(QDBusConnection bus) : bus_(std::move(bus)) {}

    // False when the framework has no focused field of ours yet (its front
    // end tells it a moment after the focus moved): ask again shortly.
    bool RequestPinyin();

    // The pinyin engine among a framework's input methods (unique name and
    // language code of each), preferring the one named "pinyin"; empty when
    // there is none.
    static QString PinyinEngine(const QList<QPair<QString, QString>>& methods);

private:
    QDBusConnection bus_;
};
