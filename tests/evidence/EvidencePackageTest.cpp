// Making and checking evidence packages: what goes in and what is left out (and why), the
// signing key's life, refusals, the half-built package that never appears under the final
// name, the zip form, and the report page.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "evidence/PackageContents.h"
#include "evidence/PackageNames.h"
#include "evidence/PackageVerification.h"
#include "evidence/SignatureCheck.h"
#include "evidence/StoredZip.h"
#include "tests/evidence/EvidenceFixture.h"

using namespace dvr;
using dvr::test::readAll;
namespace fs = std::filesystem;

namespace {

struct EvidencePackage : test::EvidenceFixture {
    std::vector<std::string> statesOf(const PackageManifest& manifest) const {
        std::vector<std::string> states;
        for (const auto& left : manifest.leftOut) states.push_back(left.start.substr(11, 2) + " " + left.state);
        return states;
    }
    std::vector<std::string> entriesBeside(const fs::path& target) const {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(target.parent_path())) names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(EvidencePackage, HoldsOnlyConfirmedRecordingsAndNamesTheRestWithWhy) {
    {
        Ledger ledger(out.string());
        addRecording(ledger, 9, LedgerOutcome::Done);
        addRecording(ledger, 10, LedgerOutcome::Failed, "refused");
        addRecording(ledger, 11, LedgerOutcome::Unconfirmed, "size not listed");
        addRecording(ledger, 12, LedgerOutcome::Done);
        addRecording(ledger, 13, LedgerOutcome::Done);
        addRecording(ledger, 14, LedgerOutcome::Done, {}, 2);  // another channel: outside the selection
    }
    // 12 changed since (same size, other bytes); 13 gone.
    {
        std::fstream file(out / pathFromUtf8(pathOf(12)), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(100);
        file.put('\x5a');
    }
    fs::remove(out / pathFromUtf8(pathOf(13)));
    Ledger ledger(out.string());
    const SigningKey key = SigningKey::openOrCreate(keys);
    ExportRequest made = request("case");
    made.selection.channel = 1;
    made.listed = {identity(15), identity(9)};  // 15: listed by the DVR, never fetched

    const ExportResult result = exportPackage(made, ledger, key);

    ASSERT_EQ(result.manifest.recordings.size(), 1u);
    const PackagedRecording& packaged = result.manifest.recordings[0];
    EXPECT_EQ(packaged.path, pathOf(9));
    EXPECT_EQ(packaged.channelName, "Gate");
    EXPECT_EQ(packaged.start, "2024-05-01 09:00:00");
    EXPECT_EQ(packaged.run, "process 4711 on nvr-1");
    EXPECT_EQ(packaged.sha256, *sha256OfFile(out / pathFromUtf8(pathOf(9))));
    EXPECT_EQ(statesOf(result.manifest), (std::vector<std::string>{"10 failed", "11 unconfirmed", "12 changed since",
                                                                   "13 changed since", "15 never downloaded"}));
    EXPECT_EQ(result.manifest.leftOut[0].why, "refused");
    EXPECT_EQ(result.manifest.leftOut[1].why, "size not listed");
    EXPECT_EQ(result.manifest.keyFingerprint, *publicKeyFingerprint(key.publicKeyPem()));
    // The changed file was hashed and dropped: it is not in the package either.
    EXPECT_FALSE(fs::exists(result.package / pathFromUtf8(pathOf(12))));
    EXPECT_TRUE(readAll(result.package / pathFromUtf8(pathOf(9))) == readAll(out / pathFromUtf8(pathOf(9))));

    const PackageCheck check = verifyPackage(result.package);
    EXPECT_TRUE(check.holds()) << (check.problems.empty() ? "" : check.problems[0].what + " " + check.problems[0].path);
    EXPECT_EQ(check.recordingsOk, 1u);
    EXPECT_EQ(check.fingerprint, result.manifest.keyFingerprint);
    EXPECT_EQ(entriesBeside(result.package), (std::vector<std::string>{"case", "keys", "out"}));
}

TEST_F(EvidencePackage, ATaskFilesSelectionTakesExactlyThoseFiles) {
    {
        Ledger ledger(out.string());
        for (int hour : {9, 10, 11}) addRecording(ledger, hour, LedgerOutcome::Done);
    }
    Ledger ledger(out.string());
    ExportRequest made = request("task");
    made.selection = {};
    made.selection.files = {pathOf(9), pathOf(11)};
    const ExportResult result = exportPackage(made, ledger, SigningKey::openOrCreate(keys));
    ASSERT_EQ(result.manifest.recordings.size(), 2u);
    EXPECT_EQ(result.manifest.recordings[1].path, pathOf(11));
    EXPECT_TRUE(result.manifest.leftOut.empty());
}

TEST_F(EvidencePackage, RefusesATargetInUseAndLeavesNothingWhenStopped) {
    {
        Ledger ledger(out.string());
        addRecording(ledger, 9, LedgerOutcome::Done);
    }
    Ledger ledger(out.string());
    const SigningKey key = SigningKey::openOrCreate(keys);
    fs::create_directories(folder / "used");
    std::ofstream(folder / "used" / "note.txt") << "someone's";
    try {
        exportPackage(request("used"), ledger, key);
        FAIL() << "a folder in use was written into";
    } catch (const ExportError& error) {
        EXPECT_EQ(error.kind(), ExportError::Kind::Refused);
    }
    EXPECT_EQ(readAll(folder / "used" / "note.txt"), "someone's");

    // A stop in the middle (as a kill or a full disk would end it) leaves no package and no
    // half-built folder beside it.
    try {
        exportPackage(request("stopped"), ledger, key, {}, [] { return true; });
        FAIL() << "the export did not stop";
    } catch (const ExportError& error) {
        EXPECT_EQ(error.kind(), ExportError::Kind::Stopped);
    }
    EXPECT_EQ(entriesBeside(folder / "stopped"), (std::vector<std::string>{"keys", "out", "used"}));

    // An empty folder (what a folder picker makes) is taken.
    fs::create_directories(folder / "empty");
    EXPECT_EQ(exportPackage(request("empty"), ledger, key).manifest.recordings.size(), 1u);
    EXPECT_TRUE(verifyPackage(folder / "empty").holds());
}

TEST_F(EvidencePackage, TheKeyIsMadeOnceAndNeverSilentlyReplaced) {
    const SigningKey first = SigningKey::openOrCreate(keys);
    EXPECT_TRUE(first.madeNow());
    struct stat info {};
    ASSERT_EQ(stat((keys / kSigningKeyFileName).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const SigningKey again = SigningKey::openOrCreate(keys);
    EXPECT_FALSE(again.madeNow());
    EXPECT_EQ(again.publicKeyPem(), first.publicKeyPem());
    EXPECT_TRUE(signatureHolds(first.publicKeyPem(), "manifest", again.sign("manifest")));
    EXPECT_FALSE(signatureHolds(first.publicKeyPem(), "manifest!", again.sign("manifest")));

    const std::string original = readAll(keys / kSigningKeyFileName);
    const struct {
        const char* what;
        std::function<void()> damage;
    } cases[] = {
        {"damaged", [&] { std::ofstream(keys / kSigningKeyFileName, std::ios::trunc) << original.substr(0, 60); }},
        {"missing with its public key there", [&] { fs::remove(keys / kSigningKeyFileName); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        const std::string left = fs::exists(keys / kSigningKeyFileName) ? readAll(keys / kSigningKeyFileName) : "";
        EXPECT_THROW(SigningKey::openOrCreate(keys), SigningKeyError);
        EXPECT_EQ(fs::exists(keys / kSigningKeyFileName) ? readAll(keys / kSigningKeyFileName) : "", left);
    }
    // Only when asked: a new key, the old files kept aside.
    const SigningKey renewed = SigningKey::openOrCreate(keys, true);
    EXPECT_TRUE(renewed.madeNow());
    EXPECT_NE(publicKeyFingerprint(renewed.publicKeyPem()), publicKeyFingerprint(first.publicKeyPem()));
    int keptAside = 0;
    for (const auto& item : fs::directory_iterator(keys)) keptAside += item.path().filename().string().find(".replaced-") != std::string::npos;
    EXPECT_EQ(keptAside, 1);  // the public half; the private one was already gone
}

TEST_F(EvidencePackage, NamesThatAZipOrWindowsCannotHoldAreRefusedWithAReason) {
    const struct {
        const char* path;
        bool refused;
    } cases[] = {
        {"127_0_0_2/Gate2024年5月1日9时0分0秒.mpg", false},
        {"127_0_0_2/a:b.mpg", true},
        {"127_0_0_2/a\\b.mpg", true},
        {"127_0_0_2/CON.mpg", true},
        {"127_0_0_2/lpt1", true},
        {"127_0_0_2/name.", true},
        {"../x.mpg", true},
        {"/abs.mpg", true},
        {"127_0_0_2//x.mpg", true},
        {"Manifest.json", true},
        {"127_0_0_2/\x01.mpg", true},
        {"127_0_0_2/\xff\xfe.mpg", true},
    };
    for (const auto& c : cases) {
        const auto problem = packagePathProblem(c.path);
        EXPECT_EQ(problem.has_value(), c.refused) << c.path << ": " << problem.value_or("");
    }
}

TEST_F(EvidencePackage, AZipPackageVerifiesAndCatchesAFlippedByte) {
    {
        Ledger ledger(out.string());
        addRecording(ledger, 9, LedgerOutcome::Done);
        addRecording(ledger, 10, LedgerOutcome::Done);
    }
    Ledger ledger(out.string());
    ExportRequest made = request("case");
    made.zip = true;
    const ExportResult result = exportPackage(made, ledger, SigningKey::openOrCreate(keys));
    EXPECT_EQ(result.package.filename(), "case.zip");
    EXPECT_FALSE(fs::exists(folder / "case"));
    EXPECT_TRUE(verifyPackage(result.package).holds());
    // Python's zipfile (another implementation) reads it, CRCs included.
    const std::string python = "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                               "sys.exit(1 if z.testzip() else 0)\" '" + result.package.string() + "'";
    if (std::system("command -v python3 >/dev/null") == 0) {
        EXPECT_EQ(std::system(python.c_str()), 0);
    }

    // A byte of the first recording's data: after its 30-byte header and its name.
    std::fstream zip(result.package, std::ios::in | std::ios::out | std::ios::binary);
    StoredZipReader reader(result.package);
    const auto entry = std::find_if(reader.entries().begin(), reader.entries().end(),
                                    [&](const StoredZipEntry& e) { return e.name == pathOf(9); });
    ASSERT_NE(entry, reader.entries().end());
    zip.seekp(static_cast<std::streamoff>(entry->localHeaderOffset + 30 + entry->name.size() + 1000));
    zip.put('\0');
    zip.close();
    const PackageCheck check = verifyPackage(result.package);
    ASSERT_FALSE(check.holds());
    EXPECT_EQ(check.problems[0].path, pathOf(9));
}

TEST_F(EvidencePackage, TheReportStandsAloneAndEscapesWhatItQuotes) {
    {
        Ledger ledger(out.string());
        addRecording(ledger, 9, LedgerOutcome::Done);
        addRecording(ledger, 10, LedgerOutcome::Failed, "cut");
    }
    Ledger ledger(out.string());
    ExportRequest made = request("case");
    made.language = ReportLanguage::Chinese;
    const ExportResult result = exportPackage(made, ledger, SigningKey::openOrCreate(keys));
    const std::string html = readAll(result.package / kReportFileName);
    EXPECT_NE(html.find("Case 2024/117 &lt;gate&gt;"), std::string::npos);
    EXPECT_EQ(html.find("<gate>"), std::string::npos);
    EXPECT_NE(html.find("证据包报告"), std::string::npos);
    EXPECT_NE(html.find(groupedFingerprint(result.manifest.keyFingerprint)), std::string::npos);
    EXPECT_NE(html.find("<svg"), std::string::npos);
    EXPECT_NE(html.find("#e65100"), std::string::npos);  // the left-out recording's bar
    for (const char* outside : {"<script", "src=", "href=", "@import", "url(http"})
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
}

}  // namespace
