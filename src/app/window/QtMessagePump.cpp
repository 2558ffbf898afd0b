#include "app/window/QtMessagePump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

namespace {
constexpr int PumpLimitMs = 100;
}

void TQtMessagePump::ProcessAllPending() { QCoreApplication::processEvents(QEventLoop::AllEvents, PumpLimitMs); }

bool TQtMessagePump::MessagePending() { return QAbstractEventDispatcher::instance() != nullptr; }

void TQtMessagePump::ProcessOneMessage() { QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents); }
