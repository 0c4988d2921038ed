/*
 * Turns each prompt call into a modal message box or a folder picker parented to owner_, so it
 * opens over that window. Each call blocks until the user answers. Messages, captions and titles
 * pass through shownMessage, but error text goes into its box as given.
 */
#include "app/MessageBoxPrompt.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include "app/ShownText.h"

namespace dvr {

void MessageBoxPrompt::showMessage(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), shownMessage(QString::fromStdString(text)),
                    QMessageBox::Ok, owner_);
    box.exec();
}

bool MessageBoxPrompt::confirm(const std::string& text, const std::string& title) {
    QMessageBox box(QMessageBox::NoIcon, shownMessage(QString::fromStdString(title)),
                    shownMessage(QString::fromStdString(text)),
                    QMessageBox::Ok | QMessageBox::Cancel, owner_);
    box.setDefaultButton(QMessageBox::Ok);
    // True only when OK was pressed. Cancel, Escape or closing the box all count as a refusal.
    return box.exec() == QMessageBox::Ok;
}

void MessageBoxPrompt::showError(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), QString::fromStdString(text),
                    QMessageBox::Ok, owner_);
    box.exec();
}

std::optional<std::string> MessageBoxPrompt::chooseDirectory(const std::string& caption, const std::string& root) {
    const QString chosen = QFileDialog::getExistingDirectory(owner_, shownMessage(QString::fromStdString(caption)),
                                                             QString::fromStdString(root), QFileDialog::ShowDirsOnly);
    // A cancelled picker returns an empty string, which becomes nullopt rather than an empty path.
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
}

}  // namespace dvr
