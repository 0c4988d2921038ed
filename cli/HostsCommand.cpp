// dvrfetch-cli hosts list | add ADDRESS | remove ADDRESS | import FILE: the host list dialog's
// work for scripts, over the same host file (the desktop program's, unless --hosts-file names
// another).

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "hosts/HostAddress.h"
#include "hosts/HostFile.h"
#include "hosts/PlainHostLines.h"
#include "sdk/DvrSdk.h"
#include "text/Cp936.h"
#include "text/Utf8Path.h"

namespace dvr::cli {

namespace {

// A missing file is an empty list, as the dialog treats it.
std::vector<HostRow> loadRowsIfExists(const std::filesystem::path& file) {
    return hostFileExists(file) ? loadHostFile(file) : std::vector<HostRow>{};
}

// Saves the list, making the user's data folder the first time: a new user's first `hosts add`
// must not fail for want of a folder the desktop program would have made. A folder named with
// --hosts-file is the user's to make; a mistyped one is an error, not a new folder.
void saveRows(const CliContext& context, const std::vector<HostRow>& rows) {
    const std::filesystem::path file = context.hostListPath();
    std::error_code ignored;
    if (context.hostsFile.empty()) std::filesystem::create_directories(file.parent_path(), ignored);
    saveHostFile(file, rows);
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
            for (const std::string& address : hostAddresses(loadRowsIfExists(context.hostListPath())))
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
            std::vector<HostRow> rows = loadRowsIfExists(context.hostListPath());
            rows.push_back(makeHostRow(*addAddress));
            saveRows(context, rows);
            return kExitOk;
        });
    });

    auto removeAddress = std::make_shared<std::string>();
    CLI::App* remove = hosts->add_subcommand("remove", "Delete the first host with this address and save the list");
    remove->add_option("ADDRESS", *removeAddress, "The host's address")->required();
    remove->callback([&context, removeAddress] {
        runReportingErrors(context, [&context, removeAddress] {
            std::vector<HostRow> rows = loadRowsIfExists(context.hostListPath());
            if (!removeFirstHost(rows, *removeAddress)) {
                std::cerr << "No host " << *removeAddress << " in " << utf8FromPath(context.hostListPath()) << '\n';
                return kExitFailure;
            }
            saveRows(context, rows);
            return kExitOk;
        });
    });

    auto importFile = std::make_shared<std::string>();
    CLI::App* import = hosts->add_subcommand(
        "import", "Append the addresses of a plain text file, one a line ('#' starts a comment), that are not listed yet");
    import->add_option("FILE", *importFile, "The text file (UTF-8); - reads standard input")->required();
    import->callback([&context, importFile] {
        runReportingErrors(context, [&context, importFile] {
            std::ostringstream text;
            if (*importFile == "-") {
                text << std::cin.rdbuf();
            } else {
                std::ifstream in(pathFromUtf8(*importFile), std::ios::binary);
                if (!in) {
                    std::cerr << "Cannot open file " << *importFile << '\n';
                    return kExitFailure;
                }
                text << in.rdbuf();
            }
            std::vector<HostRow> rows = loadRowsIfExists(context.hostListPath());
            const PlainHostImport result = importPlainHostLines(text.str(), rows, kDefaultPort);
            // All or nothing: a list half imported would leave the user to find which half.
            if (!result.problems.empty()) {
                for (const std::string& problem : result.problems) std::cerr << *importFile << ": " << problem << '\n';
                std::cerr << "Nothing imported: correct the lines above and import again\n";
                return kExitFailure;
            }
            if (!result.added.empty()) saveRows(context, rows);
            for (const std::string& address : result.alreadyListed) std::cerr << address << ": already listed\n";
            std::cout << result.added.size() << (result.added.size() == 1 ? " host" : " hosts") << " added to "
                      << utf8FromPath(context.hostListPath()) << '\n';
            return kExitOk;
        });
    });
}

}  // namespace dvr::cli
