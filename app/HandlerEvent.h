#pragma once
// Runs an event handler that may throw so that its error reaches the application's notify()
// (which shows it, and the program goes on) without unwinding Qt's signal delivery: Qt is not
// exception-safe there and leaves its sender bookkeeping dangling. The handler runs inside an
// event sent to a short-lived receiver, so the error passes only through event dispatch.
//
//   connect(button, &QPushButton::clicked, this, handlerSlot(this, &HostListWindow::addHostClicked));

#include <functional>

namespace dvr {

/// Runs `handler` now, inside an event; an exception it throws goes to notify().
void runHandler(const std::function<void()>& handler);

/// A slot that runs `handler` on `receiver` through runHandler, passing the signal's arguments.
template <typename Receiver, typename... Args>
auto handlerSlot(Receiver* receiver, void (Receiver::*handler)(Args...)) {
    return [receiver, handler](Args... args) { runHandler([&] { (receiver->*handler)(args...); }); };
}

}  // namespace dvr
