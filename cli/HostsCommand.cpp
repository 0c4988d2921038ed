// dvrfetch-cli hosts list | add ADDRESS | remove ADDRESS: the host list dialog's work for
// scripts, over the same host file.

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "hosts/HostAddress.h"
#include "hosts/HostFile.h"
#include "text/Cp936.h"
#include "text/Utf8Path.h"

namespace dvr::cli {

namespace {

// A missing file is an empty list, as the dialog treats it.
std::vector<HostRow> loadRowsIfExists(const std::filesystem::path& file) {
    return hostFileExists(file) ? loadHostFile(file) : std::vector<HostRow>{};
}

// Runs one hosts command; read and write errors end it with their message and exit code 1.
template <typename Command>
void runReportingErrors(CliContext& context, Command command) {
    try {
        context.exitCode = command();
    } catch (const HostFileError& error) {
        std::cerr << error.what() << '\n';
        context.exitCode = kExitFailure;
    }
}

}  // namespace

void addHostsCommand(CLI::App& app, CliContext& context) {
    CLI::App* hosts = app.add_subcommand("hosts", "Show or change the host list");
    hosts->require_subcommand(1);

    CLI::App* list = hosts->add_subcommand("list", "Print each host, one per line, in order");
    list->callback([&context] {
        runReportingErrors(context, [&context] {
            for (const std::string& address : hostAddresses(loadRowsIfExists(pathFromUtf8(context.hostsFile))))
                std::cout << address << '\n';
            return kExitOk;
        });
    });

    auto addAddress = std::make_shared<std::string>();
    CLI::App* add = hosts->add_subcommand("add", "Append a host and save the list");
    add->add_option("ADDRESS", *addAddress, "The host's address, kept exactly as given")->required();
    add->callback([&context, addAddress] {
        runReportingErrors(context, [&context, addAddress] {
            // The file holds code page 936: a character it cannot hold would be stored as '?'
            // and the saved address would name another DVR, or none.
            if (addAddress->empty()) {
                std::cerr << "A host needs an address, not an empty text\n";
                return kExitFailure;
            }
            // A port the DVR cannot have would only fail every later sync of this entry.
            if (const auto problem = hostAddressProblem(*addAddress)) {
                std::cerr << *problem << '\n';
                return kExitUsage;
            }
            if (cp936ToUtf8(utf8ToCp936(*addAddress)) != *addAddress) {
                std::cerr << "The address '" << *addAddress
                          << "' holds characters the host list file (code page 936) cannot store\n";
                return kExitFailure;
            }
            std::vector<HostRow> rows = loadRowsIfExists(pathFromUtf8(context.hostsFile));
            rows.push_back(makeHostRow(*addAddress));
            saveHostFile(pathFromUtf8(context.hostsFile), rows);
            return kExitOk;
        });
    });

    auto removeAddress = std::make_shared<std::string>();
    CLI::App* remove = hosts->add_subcommand("remove", "Delete the first host with this address and save the list");
    remove->add_option("ADDRESS", *removeAddress, "The host's address")->required();
    remove->callback([&context, removeAddress] {
        runReportingErrors(context, [&context, removeAddress] {
            std::vector<HostRow> rows = loadRowsIfExists(pathFromUtf8(context.hostsFile));
            if (!removeFirstHost(rows, *removeAddress)) {
                std::cerr << "No host " << *removeAddress << " in " << context.hostsFile << '\n';
                return kExitFailure;
            }
            saveHostFile(pathFromUtf8(context.hostsFile), rows);
            return kExitOk;
        });
    });
}

}  // namespace dvr::cli
