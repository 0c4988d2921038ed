#pragma once
// The application object. Every event handler runs inside notify(), so this is the one place
// where an exception that escapes a handler is shown to the user; the program then goes on.

#include <QApplication>

#include "engine/UserPrompt.h"

namespace dvr {

class DvrFetchApplication final : public QApplication {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DvrFetchApplication)

public:
    DvrFetchApplication(int& argc, char** argv);

    /// Where escaped exceptions are shown; the message-box prompt unless a test puts its own.
    void setErrorPrompt(UserPrompt* prompt) { errorPrompt_ = prompt; }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    UserPrompt* errorPrompt_ = nullptr;
};

}  // namespace dvr
