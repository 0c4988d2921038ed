#include "TForm3.h"

namespace dvr {

TForm3::TForm3(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("TForm3");
    setWindowTitle("Form3");
    resize(344, 383);
}

TForm3::~TForm3() = default;

}  // namespace dvr
