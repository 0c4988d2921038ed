#pragma once
// The DVRs' own login accounts ("文件" → "账号管理"): list them (address and user), add or
// change one, remove one. Stored in the settings file both front ends read; a DVR that is not
// listed logs in with the default account. The password field is only ever typed into: it
// never shows a stored password, and left empty when changing an account it keeps the
// stored one.

#include <QDialog>

#include <memory>

#include "config/SettingsFile.h"
#include "engine/UserPrompt.h"

namespace Ui {
class AccountsDialog;
}

namespace dvr {

class AccountsDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountsDialog)

public:
    AccountsDialog(SettingsFile& settings, UserPrompt& prompt, QWidget* parent = nullptr);
    ~AccountsDialog() override;

    /// Fills the list from the settings file and empties the fields.
    void reload();
    /// Stores the fields' account (adds it, or changes the address's account).
    void saveClick();
    /// Forgets the selected address's account.
    void removeClick();
    /// A row was chosen: its address and user go to the fields, the password field is emptied.
    void accountListCurrentChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::AccountsDialog> ui_;
    SettingsFile& settings_;
    UserPrompt& prompt_;
};

}  // namespace dvr
