#pragma once
// The file status window: one row per selected file of a task's job, with whether it has been
// downloaded. A snapshot, rebuilt each time it is opened.

#include <QTreeWidget>
#include <QWidget>

#include <memory>

namespace Ui {
class TForm2;
}

namespace dvr {

class TForm2 final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TForm2)

public:
    static constexpr int kFileNameWidth = 401;
    static constexpr int kStateWidth = 100;

    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    QTreeWidget& fileList();

private:
    std::unique_ptr<Ui::TForm2> ui_;
};

}  // namespace dvr
