// dvrfetch-cli accounts set ADDRESS --user NAME --password-stdin | list | remove ADDRESS: the
// DVRs' own accounts in the settings file both front ends read. A password is only ever read
// from standard input (never from the command line, where other users could see it) and never
// printed.

#include <iostream>
#include <memory>
#include <string>

#include "cli/Commands.h"

namespace dvr::cli {

namespace {

struct SetOptions {
    std::string address;
    std::string user;
    bool passwordFromStdin = false;
};

// The first line of standard input, without its line end: `echo secret | …` and a typed
// password both work.
std::string readPasswordLine() {
    std::string password;
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
}

template <typename Command>
void runReportingErrors(CliContext& context, Command command) {
    try {
        context.exitCode = command();
    } catch (const SettingsError& error) {
        std::cerr << error.what() << '\n';
        context.exitCode = kExitFailure;
    }
}

}  // namespace

void addAccountsCommand(CLI::App& app, CliContext& context) {
    CLI::App* accounts = app.add_subcommand("accounts", "Show or change the DVRs' own login accounts");
    accounts->require_subcommand(1);

    auto setOptions = std::make_shared<SetOptions>();
    CLI::App* set = accounts->add_subcommand("set", "Store the account to log in to one DVR with");
    set->add_option("ADDRESS", setOptions->address, "The DVR's address, as given to --host")->required();
    set->add_option("--user", setOptions->user, "Login user")->required();
    set->add_flag("--password-stdin", setOptions->passwordFromStdin, "Read the password from standard input")
        ->required();
    set->callback([&context, setOptions] {
        runReportingErrors(context, [&context, setOptions] {
            if (setOptions->address.empty() || setOptions->user.empty()) {
                std::cerr << "an account needs the DVR's address and a user name\n";
                return kExitUsage;
            }
            // Empty input is far more often a script whose secret did not arrive than a DVR
            // without a password: storing it would lock the DVR's backups out without a word.
            const std::string password = readPasswordLine();
            if (password.empty()) {
                std::cerr << "No password on standard input: the stored account is left as it was\n";
                return kExitUsage;
            }
            context.settings().setAccount(setOptions->address, LoginAccount{setOptions->user, password});
            return kExitOk;
        });
    });

    CLI::App* list = accounts->add_subcommand("list", "Print each DVR with its own account and the user (no password)");
    list->callback([&context] {
        runReportingErrors(context, [&context] {
            for (const StoredAccount& account : context.settings().accounts())
                std::cout << account.address << '\t' << account.user << '\n';
            return kExitOk;
        });
    });

    auto removeAddress = std::make_shared<std::string>();
    CLI::App* remove = accounts->add_subcommand("remove", "Forget a DVR's own account (it uses the default again)");
    remove->add_option("ADDRESS", *removeAddress, "The DVR's address")->required();
    remove->callback([&context, removeAddress] {
        runReportingErrors(context, [&context, removeAddress] {
            if (!context.settings().removeAccount(*removeAddress)) {
                std::cerr << "No account for " << *removeAddress << " in " << context.settings().path() << '\n';
                return kExitFailure;
            }
            return kExitOk;
        });
    });
}

}  // namespace dvr::cli
