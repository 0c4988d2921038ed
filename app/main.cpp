// dvrfetch: the desktop program. Creates the four windows (main window first), shows only the
// main window and runs the event loop.

#include <QCommandLineParser>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "app/AccountsDialog.h"
#include "app/DemoMode.h"
#include "app/DesktopFolderOpener.h"
#include "app/DvrFetchApplication.h"
#include "app/MessageBoxPrompt.h"
#include "app/MainWindow.h"
#include "app/FileStatusWindow.h"
#include "app/InterfaceTranslation.h"
#include "app/ShownText.h"
#include "app/SingleInstance.h"
#include "app/TaskFolderAction.h"
#include "app/ExportEvidenceAction.h"
#include "app/TaskWindowLayout.h"
#include "app/TraceCategory.h"
#include "app/HostListLocation.h"
#include "app/HostListWindow.h"
#include "app/NewTaskDialog.h"
#include "app/UnfinishedTasks.h"
#include "config/SettingsFile.h"
#include "sdk/LibrarySdk.h"
#include "sync/FileEndLedger.h"
#include "sync/DiskFloor.h"
#include "sync/FileStartClaim.h"
#include "text/Utf8Path.h"

int main(int argc, char** argv) {
    using namespace dvr;
    DvrFetchApplication app(argc, argv);
    MessageBoxPrompt prompt;
    app.setErrorPrompt(&prompt);
    QCommandLineParser arguments;
    arguments.addHelpOption();
    const QCommandLineOption demoOption("demo", "Try the program against a simulated DVR on this computer.");
    arguments.addOption(demoOption);
    arguments.process(app);
    // The data folder: host list, remembered tasks; the demo keeps its own.
    const QString dataFolder =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + (arguments.isSet(demoOption) ? "/demo" : "");
    // One program per data folder: a second start brings the first window to the front and
    // ends, before it could offer (and download) the first one's tasks.
    SingleInstance instance(dataFolder);
    if (!instance.isFirst()) {
        if (instance.askFirstToShow()) return 0;
        std::fprintf(stderr, "dvrfetch already runs and could not be asked to show its window\n");
        return 1;
    }
    try {
        installTraceSink();
        // The settings both front ends share (SDK, accounts, downloads) are read through
        // config/; the window's own keys (language, remembered choices, layout) live in the
        // same file, read here directly. The file was created private by the load.
        SettingsFile sharedSettings;
        const AppSettings settings = sharedSettings.load(true);
        const auto settingsFile =
            std::make_unique<QSettings>(QString::fromStdString(sharedSettings.path()), QSettings::IniFormat);
        // Before the first window: widgets take their texts when they are built.
        const InterfaceTranslation translation(InterfaceTranslation::chooseLanguage(*settingsFile));
        // Each DVR's own account, else the default one; read on the UI thread only.
        // An account stored for ADDRESS:PORT wins over one for ADDRESS (two DVRs behind one
        // address), which wins over the default.
        const AccountLookup accounts = [&sharedSettings, fallback = settings.account](const std::string& address,
                                                                                      std::uint16_t port) {
            return sharedSettings.accountFor(address, port, fallback);
        };
        const auto sdk = std::make_unique<LibrarySdk>(settings.sdk);
        std::unique_ptr<DemoMode> demo;
        if (arguments.isSet(demoOption)) {
            const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/demo";
            demo = std::make_unique<DemoMode>(pathFromUtf8(folder.toStdString()));
        }

        // Every file a task ends goes into the ledger of the folder the task writes into, so a
        // later sync (or the new-task dialog) knows it is there. Declared before the
        // window that owns the session, so no worker can outlive it.
        // Each file is claimed there before it is requested, so a sync or download into the same
        // folder never writes the same file at once.
        const auto ledgerProblem = [](const std::string& problem) {
            qCWarning(traceCategory) << QString::fromStdString(problem);
        };
        const auto folderLedgers = std::make_shared<FolderLedgers>();
        FileEndLedger fileEndLedger(ledgerProblem, folderLedgers);
        FileStartClaim fileStartClaim(ledgerProblem, folderLedgers);
        // The disk floor (download/minFree, 1 GB unless set): a file that would leave less free
        // is not started, before it is claimed. The program runs for days, so each file asks
        // afresh and room the user makes counts at once.
        const MinFree minFree = parseMinFree(settings.minFree).value_or(*parseMinFree(kDefaultDesktopMinFree));
        DiskFloorCheck diskFloor(minFree, systemFreeSpace(), DiskFloorCheck::Refusal::ThisFile);
        MainWindow mainWindow(*sdk, prompt, settings.account);
        mainWindow.session().setTransferPolicy(settings.transfer);
        mainWindow.setDiskFloorText(minFree.percent > 0 ? QString::number(minFree.percent) + '%'
                                                        : QString::fromStdString(byteSizeText(minFree.bytes)));
        mainWindow.session().setAccountLookup(accounts);
        mainWindow.session().setFileEndListener([&fileEndLedger](const std::vector<FileEndEvent>& events) { fileEndLedger.record(events); });
        mainWindow.session().setFileStartCheck(
            bothChecks([&diskFloor](const FileRecording& file) { return diskFloor.check(file); },
                       [&fileStartClaim](const FileRecording& file) { return fileStartClaim.check(file); }));
        prompt.setOwner(&mainWindow);
        NewTaskDialog newTaskDialog(mainWindow.session(), accounts, prompt, &mainWindow);
        AccountsDialog accountsDialog(sharedSettings, prompt, &mainWindow);
        mainWindow.attachAccountsDialog(&accountsDialog);
        mainWindow.setAboutDetails(QString::fromStdString(sdk->libraryPath()),
                                   QString::fromStdString(sharedSettings.path()));
        FileStatusWindow fileStatusWindow;
        HostListWindow hostListWindow;
        // Closing the main window ends the program even while a secondary window is open.
        fileStatusWindow.setAttribute(Qt::WA_QuitOnClose, false);
        hostListWindow.setAttribute(Qt::WA_QuitOnClose, false);
        newTaskDialog.setHostList(hostListWindow);
        newTaskDialog.rememberChoicesIn(*settingsFile);
        // The host list of the user's data folder, whichever folder the program was started in.
        // The demo keeps its own list in its folder, which it made the current directory.
        if (!demo)
            hostListWindow.setHostFile(
                prepareHostListFile(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                                    {QDir::currentPath(), QCoreApplication::applicationDirPath()}));
        DesktopFolderOpener folderOpener(prompt);
        fileStatusWindow.setFolderOpener(folderOpener);
        const TaskFolderAction openTaskFolder(mainWindow, folderOpener);
        const ExportEvidenceAction exportEvidence(mainWindow, folderOpener);
        mainWindow.attachWindows(&newTaskDialog, &fileStatusWindow, &hostListWindow);
        // Tasks not finished are kept in the data folder (the demo's in its own) and offered on the next start.
        UnfinishedTasks unfinishedTasks(mainWindow.session(), accounts, prompt, UnfinishedTasks::fileIn(dataFolder), ledgerProblem);
        unfinishedTasks.follow(mainWindow.timer(), mainWindow.taskList());
        newTaskDialog.setTaskStartListener(
            [&unfinishedTasks](TaskKey key, const RememberedTask& task) { unfinishedTasks.taskStarted(key, task); });
        if (demo) mainWindow.setWindowTitle(mainWindow.windowTitle() + shownMessage(QString::fromStdString(demo->titleSuffix())));
        restoreTaskWindowLayout(*settingsFile, mainWindow);
        mainWindow.show();
        instance.onShowRequest([&mainWindow] {
            if (mainWindow.isMinimized()) mainWindow.showNormal();
            mainWindow.show();
            mainWindow.raise();
            mainWindow.activateWindow();
        });
        if (demo) {
            if (const auto notice = demo->portNotice()) prompt.showMessage(*notice);
        }
        QTimer::singleShot(0, &unfinishedTasks, &UnfinishedTasks::offerToResume);  // once the window shows
        DvrFetchApplication::exec();
        saveTaskWindowLayout(*settingsFile, mainWindow);
        // Closing the main window ends the program at once: running downloads are not stopped,
        // sessions are not logged out and nothing waits for a DVR that does not answer. Only
        // our own settings and output are flushed; the process exit ends everything else.
        settingsFile->sync();
        try {
            sharedSettings.save();  // every change was saved when made; this is only a last flush
        } catch (const SettingsError&) {
        }
        instance.release();
        std::fflush(nullptr);
        std::_Exit(0);
    } catch (const std::exception& error) {
        prompt.showError(error.what());
    }
    return 0;
}
