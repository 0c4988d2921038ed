#pragma once
// The host list dialog. (Filled in by the host address book work.)

#include <QWidget>

namespace dvr {

class TForm3 final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TForm3)

public:
    explicit TForm3(QWidget* parent = nullptr);
    ~TForm3() override;
};

}  // namespace dvr
