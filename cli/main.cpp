// dvrfetch-cli: the command-line front end over the same engine as the desktop program.

#include <CLI/CLI.hpp>

#include <csignal>
#include <iostream>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "text/ProgramArguments.h"
#include "text/Utf8Console.h"

int main(int argc, char** argv) {
    using namespace dvr::cli;
#if !defined(_WIN32)
    // A file-size limit (ulimit -f) would otherwise kill the program in the middle of a write;
    // ignored, the write fails and the file is reported as "write failed" like a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    // A sync of hundreds of DVRs holds a connection, a file and a ledger handle per DVR: the
    // usual soft limit of 1024 descriptors would fail the last ones for no reason of theirs.
    if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
#endif
    dvr::Utf8Console console;
    dvr::ProgramArguments arguments(argc, argv);
    CliContext context;

    CLI::App app{"dvrfetch-cli: fetch recordings from DVRs on the local network"};
    app.option_defaults()->always_capture_default();
    app.add_option("--hosts-file", context.hostsFile,
                   "Host list file of the hosts commands (default: the desktop program's, "
                   "~/.local/share/dvrfetch/dvrfetch/IPAddress.dat on Linux, "
                   "%APPDATA%\\dvrfetch\\dvrfetch\\IPAddress.dat on Windows)");
    app.add_option("--config", context.configFile,
                   "Settings file (default: the desktop program's, ~/.config/dvrfetch/dvrfetch.ini on Linux)");
    app.add_option("--sdk-library", context.sdkLibraryOverride,
                   "SDK library to load (overrides sdk/library in the settings file)");
    app.add_option("--user", context.userOverride,
                   "Login user of the default account (overrides login/user; a DVR's own account still wins)");
    app.set_version_flag("--version", "dvrfetch-cli " DVRFETCH_VERSION);
    app.require_subcommand(1);

    addHostsCommand(app, context);
    addQueryCommand(app, context);
    addDownloadCommand(app, context);
    addAccountsCommand(app, context);
#if defined(DVRFETCH_WITH_SYNC)
    addSyncCommand(app, context);
    addVerifyCommand(app, context);
    addPruneCommand(app, context);
    addExportCommand(app, context);
    addVerifyExportCommand(app, context);
#endif

    try {
        app.parse(arguments.argc(), arguments.argv());
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        return kExitUsage;  // every usage error exits 2, whatever CLI11 would say
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return kExitFailure;
    }
    return context.exitCode;
}
