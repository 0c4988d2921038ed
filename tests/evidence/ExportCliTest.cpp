// dvrfetch-cli export and verify-export from the outside: the tamper table, where our verifier
// and a receiver's stock openssl and sha256sum must agree on every case, and the left-out list
// of a range against dvrsim with a failed, an unconfirmed and a never-asked recording.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "evidence/PackageManifest.h"
#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/E2eSupport.h"
#include "tests/evidence/EvidenceFixture.h"

using namespace dvr;
namespace fs = std::filesystem;

namespace {

// What a receiver runs with nothing of ours (docs/evidence.md shows the same lines): the
// signature, SHA256SUMS as the signed manifest names it, every file's hash, no file added.
constexpr char kReceiverCheck[] = R"sh(
set -e
cd "$1"
openssl dgst -sha256 -verify public-key.pem -signature manifest.sig manifest.json
grep -q "\"sha256sums_sha256\": \"$(sha256sum SHA256SUMS | cut -c1-64)\"" manifest.json
sha256sum --quiet --strict -c SHA256SUMS
{ cut -c67- SHA256SUMS; printf '%s\n' SHA256SUMS manifest.json manifest.sig; } | LC_ALL=C sort > "$2/listed"
find . -type f | sed 's|^\./||' | LC_ALL=C sort > "$2/present"
cmp -s "$2/listed" "$2/present"
)sh";

struct ExportCli : test::EvidenceFixture {
    int runs = 0;

    struct Ran {
        int code;
        std::string out, err;
    };
    Ran cli(std::vector<std::string> arguments) {
        const std::string name = folder.path() + "/run" + std::to_string(++runs);
        test::ChildProcess run(DVRFETCH_CLI_PATH, std::move(arguments), name + ".out", name + ".err");
        const int code = run.wait();
        return {code, run.out(), run.err()};
    }
    int receiverCheck(const fs::path& package) {
        const fs::path script = folder / "receiver.sh";
        std::ofstream(script) << kReceiverCheck;
        const std::string name = folder.path() + "/receiver" + std::to_string(++runs);
        test::ChildProcess run("/bin/sh", {script.string(), package.string(), folder.path()}, name + ".out", name + ".err");
        return run.wait();
    }
};

TEST_F(ExportCli, EveryTamperingFailsOurCheckAndTheReceiversAlike) {
    {
        Ledger ledger(out.string());
        addRecording(ledger, 9, LedgerOutcome::Done);
        addRecording(ledger, 10, LedgerOutcome::Done);
    }
    const fs::path made = folder / "made";
    const Ran exported = cli({"export", "--out", out.string(), "--package", made.string(), "--key-folder",
                              keys.string(), "--case", "117", "--operator", "Li"});
    ASSERT_EQ(exported.code, 0) << exported.err;
    EXPECT_NE(exported.out.find("key fingerprint (SHA-256): "), std::string::npos);
    // Another installation's key, for the swap.
    ASSERT_EQ(cli({"export", "--out", out.string(), "--package", (folder / "other").string(), "--key-folder",
                   (folder / "otherkeys").string()}).code, 0);

    const std::string recording = pathOf(9);
    const struct {
        const char* what;
        std::function<void(const fs::path&)> tamper;
        const char* said;  // what verify-export must print: the problem and its file
    } cases[] = {
        {"untouched", [](const fs::path&) {}, nullptr},
        {"a byte flipped in a recording",
         [&](const fs::path& p) {
             std::fstream file(p / pathFromUtf8(recording), std::ios::in | std::ios::out | std::ios::binary);
             file.seekg(777);
             const char byte = static_cast<char>(file.get());
             file.seekp(777);
             file.put(static_cast<char>(byte ^ 0x01));
         },
         "changed  127_0_0_2/Gate2024年5月1日9时0分0秒.mpg"},
        {"a manifest field edited",
         [](const fs::path& p) {
             std::string text = test::readAll(p / kManifestFileName);
             text.replace(text.find("\"operator\": \"Li\""), 16, "\"operator\": \"Lu\"");
             std::ofstream(p / kManifestFileName, std::ios::trunc) << text;
         },
         "bad signature  manifest.sig"},
        {"a recording removed", [&](const fs::path& p) { fs::remove(p / pathFromUtf8(recording)); },
         "missing  127_0_0_2/Gate2024年5月1日9时0分0秒.mpg"},
        {"a file added", [](const fs::path& p) { std::ofstream(p / "127_0_0_2" / "extra.mpg") << "planted"; },
         "added  127_0_0_2/extra.mpg"},
        {"the public key swapped for another",
         [&](const fs::path& p) { fs::copy_file(folder / "other" / kPublicKeyFileName, p / kPublicKeyFileName,
                                                fs::copy_options::overwrite_existing); },
         "bad signature  manifest.sig"},
        {"the signature truncated",
         [](const fs::path& p) { fs::resize_file(p / kSignatureFileName, fs::file_size(p / kSignatureFileName) - 5); },
         "bad signature  manifest.sig"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path copy = folder / "tampered";
        fs::remove_all(copy);
        fs::copy(made, copy, fs::copy_options::recursive);
        c.tamper(copy);
        const Ran verified = cli({"verify-export", copy.string()});
        if (c.said == nullptr) {
            EXPECT_EQ(verified.code, 0) << verified.out;
            EXPECT_NE(verified.out.find("the package holds"), std::string::npos) << verified.out;
            EXPECT_EQ(receiverCheck(copy), 0);
        } else {
            EXPECT_EQ(verified.code, 1) << verified.out;
            EXPECT_NE(verified.out.find(c.said), std::string::npos) << verified.out;
            EXPECT_NE(receiverCheck(copy), 0);
        }
    }
    // The fingerprint handed over apart from the package is checked when given.
    EXPECT_EQ(cli({"verify-export", made.string(), "--fingerprint", std::string(64, 'a')}).code, 1);
}

TEST_F(ExportCli, RefusesAFolderInUseAndAKeyThatCannotBeRead) {
    {
        Ledger ledger(out.string());
        addRecording(ledger, 9, LedgerOutcome::Done);
    }
    fs::create_directories(folder / "busy");
    std::ofstream(folder / "busy" / "x") << "x";
    const Ran busy = cli({"export", "--out", out.string(), "--package", (folder / "busy").string(), "--key-folder", keys.string()});
    EXPECT_EQ(busy.code, 2);
    EXPECT_NE(busy.err.find("exists and is not an empty folder"), std::string::npos) << busy.err;

    fs::create_directories(keys);
    std::ofstream(keys / kSigningKeyFileName) << "-----BEGIN PRIVATE KEY-----\nbroken\n-----END PRIVATE KEY-----\n";
    const Ran damaged = cli({"export", "--out", out.string(), "--package", (folder / "p").string(), "--key-folder", keys.string()});
    EXPECT_EQ(damaged.code, 1);
    EXPECT_NE(damaged.err.find("is damaged; it was not replaced"), std::string::npos) << damaged.err;
    EXPECT_FALSE(fs::exists(folder / "p"));
    const Ran renewed = cli({"export", "--out", out.string(), "--package", (folder / "p").string(), "--key-folder",
                             keys.string(), "--new-key"});
    EXPECT_EQ(renewed.code, 0) << renewed.err;
}

// Four recordings listed in a range: one downloaded, one the DVR refuses, one listed as 0 KB
// and cut short (kept unconfirmed), one never asked for. The package holds the first and names
// the other three with why.
TEST_F(ExportCli, TheLeftOutListOfARangeAgainstDvrsim) {
    nlohmann::json config = {{"recordings", nlohmann::json::array()}};
    for (int slot = 0; slot < 4; ++slot) {
        nlohmann::json recording = test::recordingAt(slot);
        recording["file"] = test::writeRecording(folder.path(), "r" + std::to_string(slot) + ".bin", 200 * 1024 + slot);
        config["recordings"].push_back(recording);
    }
    config["recordings"][1]["refuse_download"] = true;
    config["recordings"][2]["size_kb"] = 0;
    config["recordings"][2]["drop_after_kb"] = 100;
    test::Dvrsim dvr(folder.path(), "dvr", "127.0.0.2", 0, test::writeConfig(folder.path(), "dvr.json", config));
    const std::string target = "127.0.0.2:" + std::to_string(dvr.port());

    const std::string settings = folder.path() + "/dvrfetch.ini";
    const Ran downloaded = cli({"--config", settings, "download", "--host", target, "--from", test::kFrom, "--to", test::kTo, "--out",
                                out.string(), "--only", "0,1,2", "--retries", "0"});
    EXPECT_EQ(downloaded.code, 1) << downloaded.err;

    const fs::path package = folder / "case";
    const Ran exported = cli({"--config", settings, "export", "--out", out.string(), "--package",
                              package.string(), "--key-folder", keys.string(), "--host", target, "--from", test::kFrom,
                              "--to", test::kTo, "--ask-dvr"});
    ASSERT_EQ(exported.code, 0) << exported.err;
    const auto manifest = parseManifest(test::readAll(package / kManifestFileName));
    ASSERT_TRUE(manifest);
    ASSERT_EQ(manifest->recordings.size(), 1u);
    EXPECT_EQ(manifest->recordings[0].start, "2024-05-01 10:00:00");
    EXPECT_EQ(manifest->recordings[0].bytes, 200 * 1024);
    std::vector<std::string> leftOut;
    for (const auto& left : manifest->leftOut) leftOut.push_back(left.start + " " + left.state + ": " + left.why);
    EXPECT_EQ(leftOut, (std::vector<std::string>{
                           "2024-05-01 11:00:00 failed: refused",
                           "2024-05-01 12:00:00 unconfirmed: size not listed",
                           "2024-05-01 13:00:00 never downloaded: listed by the DVR, never fetched into this folder"}));
    EXPECT_EQ(manifest->selection.hosts, std::vector<std::string>{target});
    const Ran verified = cli({"verify-export", package.string()});
    EXPECT_EQ(verified.code, 0) << verified.out;
}

}  // namespace
