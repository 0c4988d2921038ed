// The desktop's evidence export: the dialog for a finished task's files makes the package on its
// worker thread, shows the fingerprint and opens the package's folder; a target in use is
// refused with the reason in the dialog.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>

#include "app/DvrFetchApplication.h"
#include "app/ExportDialog.h"
#include "evidence/PackageVerification.h"
#include "evidence/SignatureCheck.h"
#include "tests/evidence/EvidenceFixture.h"

using namespace dvr;
namespace fs = std::filesystem;

namespace {

struct RecordingOpener final : FolderOpener {
    std::vector<QString> opened;
    void openFolder(const QString& folder, const QString&) override { opened.push_back(folder); }
};

struct ExportDialogTest : test::EvidenceFixture {
    RecordingOpener opener;

    void exportAndWait(ExportDialog& dialog) {
        dialog.startExport();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.exporting(); }, 20000));
        QCoreApplication::processEvents();
    }
};

TEST_F(ExportDialogTest, PackagesATasksFilesAndShowsTheFingerprint) {
    {
        Ledger ledger(out.string());
        addRecording(ledger, 9, LedgerOutcome::Done);
        addRecording(ledger, 10, LedgerOutcome::Done);
        addRecording(ledger, 11, LedgerOutcome::Done);  // not the task's
    }
    ExportDialog dialog(opener);
    dialog.setKeyFolder(QString::fromStdString(keys.string()));
    dialog.chooseTaskFiles(QString::fromStdString(out.string()),
                           {(out / pathFromUtf8(pathOf(9))).string(), (out / pathFromUtf8(pathOf(10))).string()});
    dialog.findChild<QLineEdit*>("package")->setText(QString::fromStdString((folder / "case").string()));
    dialog.findChild<QLineEdit*>("caseName")->setText("117");
    exportAndWait(dialog);

    const PackageCheck check = verifyPackage(folder / "case");
    ASSERT_TRUE(check.holds());
    EXPECT_EQ(check.manifest->recordings.size(), 2u);
    EXPECT_EQ(check.manifest->caseName, "117");
    EXPECT_TRUE(dialog.outcomeText().contains(QString::fromStdString(groupedFingerprint(check.fingerprint))))
        << dialog.outcomeText().toStdString();
    EXPECT_EQ(dialog.findChild<QProgressBar*>("progress")->value(), 100);
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(fs::path(opener.opened[0].toStdString()), folder / "case");

    // Again into the same, now full, folder: refused, said in the dialog, nothing opened.
    exportAndWait(dialog);
    EXPECT_TRUE(dialog.outcomeText().contains("exists and is not an empty folder")) << dialog.outcomeText().toStdString();
    EXPECT_EQ(opener.opened.size(), 1u);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    DvrFetchApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
