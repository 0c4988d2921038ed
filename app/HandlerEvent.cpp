/*
 * Runs a handler synchronously inside a one-off custom event sent to a stack receiver whose
 * event() calls it, so a throw leaves through QCoreApplication::sendEvent.
 */
#include "app/HandlerEvent.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace dvr {

namespace {

class HandlerEvent final : public QEvent {
public:
    explicit HandlerEvent(const std::function<void()>& handler) : QEvent(type()), handler(handler) {}
    static QEvent::Type type() {
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }
    // A reference, valid only because the event lives on runHandler's stack for the whole
    // synchronous send.
    const std::function<void()>& handler;
};

class HandlerReceiver final : public QObject {
protected:
    bool event(QEvent* event) override {
        if (event->type() != HandlerEvent::type()) return QObject::event(event);
        static_cast<HandlerEvent*>(event)->handler();
        return true;
    }
};

}  // namespace

void runHandler(const std::function<void()>& handler) {
    HandlerReceiver receiver;
    HandlerEvent event(handler);
    QCoreApplication::sendEvent(&receiver, &event);
}

}  // namespace dvr
