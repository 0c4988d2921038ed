// dvrfetch-cli: the command-line front end over the same engine as the desktop program.

#include <CLI/CLI.hpp>

#include <iostream>

int main(int argc, char** argv) {
    CLI::App app{"dvrfetch-cli: fetch recordings from DVRs on the local network"};
    app.require_subcommand(1);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        return 2;  // every usage error exits 2, whatever CLI11 would say
    }
    return 0;
}
