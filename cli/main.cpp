// dvrfetch-cli: the command-line front end over the same engine as the desktop program.

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>

#include "cli/CliContext.h"
#include "cli/Commands.h"

int main(int argc, char** argv) {
    using namespace dvr::cli;
    CliContext context;

    CLI::App app{"dvrfetch-cli: fetch recordings from DVRs on the local network"};
    app.option_defaults()->always_capture_default();
    app.add_option("--hosts-file", context.hostsFile, "Host list file")->capture_default_str();
    app.add_option("--sdk-library", context.sdkSettings.libraryPath,
                   "SDK library to load (default: the stand-in library beside this program)");
    app.add_option("--user", context.account.user, "Login user")->capture_default_str();
    if (const char* password = std::getenv("DVRFETCH_PASSWORD"); password && *password)
        context.account.password = password;
    app.require_subcommand(1);

    addHostsCommand(app, context);
    addQueryCommand(app, context);
    addDownloadCommand(app, context);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        return kExitUsage;  // every usage error exits 2, whatever CLI11 would say
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return kExitFailure;
    }
    return context.exitCode;
}
