#pragma once
// The new-task dialog. (Filled in by the record query work.)

#include <QDialog>

namespace dvr {

class TNewForm final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TNewForm)

public:
    explicit TNewForm(QWidget* parent = nullptr);
    ~TNewForm() override;
};

}  // namespace dvr
