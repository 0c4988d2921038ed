// dvrfetch-cli verify-export: checks an evidence package (folder or zip) with nothing but what
// it holds, and says what is wrong with which file. Exit 0 only when everything holds.

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/Commands.h"
#include "cli/TerminalLines.h"
#include "evidence/PackageVerification.h"
#include "evidence/SignatureCheck.h"
#include "text/Utf8Path.h"

namespace dvr::cli {

namespace {

// An empty fingerprint means no fingerprint is compared.
struct VerifyExportOptions {
    std::string package;
    std::string fingerprint;
    bool json = false;
};

// Verifies the package, adds a fingerprint mismatch to its problems when --fingerprint was given,
// then reports and sets the exit code from check.holds().
void runVerifyExport(const VerifyExportOptions& options, CliContext& context) {
    TerminalLines progress(stderr);
    PackageCheck check = verifyPackage(pathFromUtf8(options.package), [&progress](std::size_t done, std::size_t total) {
        if (!progress.isTerminal()) return;
        progress.redraw({"checking " + std::to_string(done) + " of " + std::to_string(total) + " recordings"});
        progress.flush();
    });
    if (progress.isTerminal()) progress.redraw({});
    if (!options.fingerprint.empty()) {
        // The fingerprint the operator handed over apart from the package: spaces and case do
        // not matter.
        std::string expected;
        // Colons are dropped as well as spaces: "AB:CD ef" becomes "abcdef", which must equal
        // check.fingerprint exactly.
        for (const char c : options.fingerprint)
            if (c != ' ' && c != ':') expected += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // A mismatch is recorded as one more problem on public-key.pem, so it is printed and
        // counted like the package's own problems.
        if (expected != check.fingerprint)
            check.problems.push_back({"public-key.pem", "other key", "its fingerprint is not " + options.fingerprint});
    }
    // A package whose manifest could not be read reports 0 recordings.
    const std::size_t recordings = check.manifest ? check.manifest->recordings.size() : 0;
    if (options.json) {
        nlohmann::json problems = nlohmann::json::array();
        for (const PackageProblem& problem : check.problems)
            problems.push_back({{"path", problem.path}, {"problem", problem.what}, {"detail", problem.detail}});
        // The replace error handler turns bytes that are not valid UTF-8 in paths or details into
        // replacement characters instead of making dump throw.
        std::cout << nlohmann::json{{"ok", check.holds()},
                                    {"recordings", recordings},
                                    {"recordings_ok", check.recordingsOk},
                                    {"fingerprint", check.fingerprint},
                                    {"problems", problems}}
                         .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                  << '\n';
    } else {
        for (const PackageProblem& problem : check.problems) {
            // A problem with no path concerns the package as a whole, so the package argument is
            // named instead.
            std::cout << problem.what << "  " << (problem.path.empty() ? options.package : problem.path);
            if (!problem.detail.empty()) std::cout << "  (" << problem.detail << ")";
            std::cout << '\n';
        }
        std::cout << recordings << " recordings: " << check.recordingsOk << " ok; "
                  << (check.holds() ? "the package holds" : std::to_string(check.problems.size()) + " problems") << '\n';
        // The fingerprint is shown only when the check found one, grouped for reading aloud
        // against the one handed over.
        if (!check.fingerprint.empty())
            std::cout << "key fingerprint (SHA-256): " << groupedFingerprint(check.fingerprint) << '\n';
    }
    context.exitCode = check.holds() ? kExitOk : kExitFailure;
}

}  // namespace

// As with verify, the options are owned by the callback through the shared_ptr, and context must
// outlive the parse.
void addVerifyExportCommand(CLI::App& app, CliContext& context) {
    auto options = std::make_shared<VerifyExportOptions>();
    CLI::App* command = app.add_subcommand(
        "verify-export", "Check an evidence package: signature, every recording's SHA-256, nothing missing or added");
    command->add_option("package", options->package, "The package folder or zip file")->required();
    command->add_option("--fingerprint", options->fingerprint,
                        "The key fingerprint the package must carry (as given to you apart from it)");
    command->add_flag("--json", options->json, "Print the verdict as JSON");
    command->callback([options, &context] { runVerifyExport(*options, context); });
}

}  // namespace dvr::cli
