/*
 * Sets up an empty modal dialog with its object name, title and size.
 */
#include "TNewForm.h"

namespace dvr {

TNewForm::TNewForm(QWidget* parent) : QDialog(parent) {
    setObjectName("TNewForm");
    setWindowTitle(QString::fromUtf8("新建窗口"));
    resize(803, 538);
    setModal(true);
}

TNewForm::~TNewForm() = default;

}  // namespace dvr
