// dvrsim: a simulated DVR on a TCP address, for demos, tests and trying the programs without a
// recorder. Prints one "listening on HOST:PORT" line once it accepts connections; SIGINT or
// SIGTERM stop it. Bad arguments or a bad config: a message and exit code 2.

#include <csignal>
#include <iostream>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>
#include <asio.hpp>

#include "sdk/DvrSdk.h"
#include "sim/DvrSimulator.h"
#include "sim/SimConfig.h"
#include "text/DvrAddress.h"
#include "text/ProgramArguments.h"
#include "text/Utf8Console.h"
#include "text/Utf8Path.h"

namespace {

constexpr int kUsageError = 2;

std::optional<dvr::DvrAddress> parseListen(const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string port = text.substr(colon + 1);
    if (port == "0") return dvr::DvrAddress{host, 0};  // a listener may ask for any free port
    const auto value = dvr::parsePort(port);
    if (!value) return std::nullopt;
    return dvr::DvrAddress{host, *value};
}

}  // namespace

int main(int argc, char** argv) {
    using namespace dvr::sim;
    dvr::Utf8Console console;
    dvr::ProgramArguments arguments(argc, argv);
    CLI::App app{"dvrsim: a simulated DVR serving recordings over TCP"};
    std::string listen = "127.0.0.1:" + std::to_string(dvr::kDefaultPort);
    std::string configFile;
    bool demo = false;
    app.add_option("--listen", listen, "HOST:PORT to listen on; port 0 picks a free port")
        ->capture_default_str();
    auto* configOption = app.add_option("--config", configFile, "JSON file with the account, channels and recordings");
    app.add_flag("--demo", demo, "serve the generated demo set")->excludes(configOption);
    app.set_version_flag("--version", "dvrsim " DVRFETCH_VERSION);
    try {
        app.parse(arguments.argc(), arguments.argv());
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        std::cerr << "dvrsim: " << error.what() << "\n";
        return kUsageError;
    }

    const auto address = parseListen(listen);
    if (!address) {
        std::cerr << "dvrsim: --listen '" << listen << "' is not HOST:PORT with a port from 0 to 65535\n";
        return kUsageError;
    }
    SimConfig config;
    try {
        if (demo)
            config = demoSimConfig(localNow());
        else if (!configFile.empty())
            config = loadSimConfig(dvr::pathFromUtf8(configFile));
    } catch (const ConfigError& error) {
        std::cerr << "dvrsim: bad config " << error.what() << "\n";
        return kUsageError;
    }

    // The signal set is in place before any thread starts, so every SIGINT/SIGTERM lands here.
    asio::io_context signals;
    asio::signal_set stopSignals(signals, SIGINT, SIGTERM);
    stopSignals.async_wait([](const asio::error_code&, int) {});

    DvrSimulator simulator(std::move(config));
    try {
        simulator.start(address->host, address->port);
    } catch (const std::exception& error) {
        std::cerr << "dvrsim: " << error.what() << "\n";
        return 1;
    }
    const bool v6 = simulator.host().find(':') != std::string::npos;
    std::cout << "listening on " << (v6 ? "[" : "") << simulator.host() << (v6 ? "]" : "") << ":" << simulator.port()
              << std::endl;
    signals.run();
    simulator.stop();
    return 0;
}
