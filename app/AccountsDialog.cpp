/*
 * Edits the stored DVR login accounts in a modal dialog backed by SettingsFile. Each
 * program-initiated show reloads the list, and choosing a row copies its address and user into the
 * fields. Saving or removing writes to the settings and then reloads, so the list and the fields
 * always come back in step. Save checks the address with hostEntryProblem before storing it, and
 * an empty password keeps the one already stored for that address. Messages go through UserPrompt.
 */
#include "app/AccountsDialog.h"

#include <QShowEvent>

#include "app/HandlerEvent.h"
#include "app/HostEntryCheck.h"
#include "ui_AccountsDialog.h"

namespace dvr {

AccountsDialog::AccountsDialog(SettingsFile& settings, UserPrompt& prompt, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::AccountsDialog>()), settings_(settings), prompt_(prompt) {
    ui_->setupUi(this);
    setModal(true);
    connect(ui_->saveButton, &QPushButton::clicked, this, handlerSlot(this, &AccountsDialog::saveClick));
    connect(ui_->removeButton, &QPushButton::clicked, this, handlerSlot(this, &AccountsDialog::removeClick));
    connect(ui_->closeButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->accountList, &QTreeWidget::currentItemChanged, this, &AccountsDialog::accountListCurrentChanged);
}

AccountsDialog::~AccountsDialog() = default;

void AccountsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only non-spontaneous shows reload, meaning the program called show(). A window-system
    // re-show, such as after un-minimising, keeps whatever the user was typing.
    if (!event->spontaneous()) reload();
}

void AccountsDialog::reload() {
    // Blocks currentItemChanged while the list is cleared and refilled, so
    // accountListCurrentChanged does not copy a row into the fields that are emptied below.
    const QSignalBlocker quiet(ui_->accountList);
    ui_->accountList->clear();
    for (const StoredAccount& account : settings_.accounts())
        new QTreeWidgetItem(ui_->accountList,
                            {QString::fromStdString(account.address), QString::fromStdString(account.user)});
    ui_->addressEdit->clear();
    ui_->userEdit->clear();
    ui_->passwordEdit->clear();
    ui_->passwordEdit->setPlaceholderText({});
}

void AccountsDialog::accountListCurrentChanged() {
    const QTreeWidgetItem* item = ui_->accountList->currentItem();
    if (!item) return;
    ui_->addressEdit->setText(item->text(0));
    ui_->userEdit->setText(item->text(1));
    ui_->passwordEdit->clear();
    ui_->passwordEdit->setPlaceholderText(tr("不修改密码请留空"));
}

void AccountsDialog::saveClick() {
    const std::string address = ui_->addressEdit->text().trimmed().toStdString();
    // The address is trimmed, but the user name is taken exactly as typed.
    const std::string user = ui_->userEdit->text().toStdString();
    if (address.empty() || user.empty()) {
        prompt_.showMessage("请输入主机IP和用户名");
        return;
    }
    // An account for a text no DVR can have would never be used: said, not stored.
    if (const auto problem = hostEntryProblem(address, {})) {
        const QString why = *problem == HostEntryProblem::BadPort ? tr("端口必须是1到65535。") : tr("这不是IP地址或主机名。");
        prompt_.showMessage(QStringLiteral("%1\n%2").arg(QString::fromStdString(address), why).toStdString());
        return;
    }
    LoginAccount account{user, ui_->passwordEdit->text().toStdString()};
    // Example: changing only the user of an existing address, with the password field left blank,
    // stores the new user together with the old stored password.
    if (account.password.empty())
        if (const auto stored = settings_.storedAccount(address)) account.password = stored->password;
    settings_.setAccount(address, account);
    reload();
}

void AccountsDialog::removeClick() {
    const QTreeWidgetItem* item = ui_->accountList->currentItem();
    // The selected row takes precedence over the address field. With no row selected, the typed
    // and trimmed address is the one removed.
    const std::string address =
        item ? item->text(0).toStdString() : ui_->addressEdit->text().trimmed().toStdString();
    if (address.empty()) return;
    settings_.removeAccount(address);
    reload();
}

}  // namespace dvr
