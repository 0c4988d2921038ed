// The desktop program against a library that buffers its files until the stop call and reports
// progress on a timer, never at the total (ctest runs this with DVRSDK_SIM_BEHAVIOUR set so):
// a task of three files still ends "下载完成" with three done, each file whole under its name.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <filesystem>

#include "app/MainWindow.h"
#include "engine/RecordingFiles.h"
#include "query/RecordQuery.h"
#include "query/SavePaths.h"
#include "query/TaskCreation.h"
#include "sdk/LibrarySdk.h"
#include "sim/DvrSimulator.h"
#include "tests/support/TempFolder.h"
#include "tests/support/RecordingPrompt.h"

using namespace dvr;

TEST(VendorBehaviourWindow, ATaskOfThreeFilesEndsDoneWithAllThree) {
    // Fails at once unless ctest started the run with the behaviour variable set.
    ASSERT_NE(std::getenv("DVRSDK_SIM_BEHAVIOUR"), nullptr) << "run by ctest with the library's behaviour set";
    sim::SimConfig config;
    config.channelNames = {"Door"};
    for (const char* start : {"2008-06-02 09:00:00", "2008-06-02 10:00:00", "2008-06-02 11:00:00"}) {
        sim::SimRecording recording;
        recording.channel = 1;
        recording.start = *sim::parseCivilTime(start);
        recording.end = recording.start + 600;
        recording.sizeKb = 300;
        // Matches sizeKb * 1024, the size each saved file is checked against.
        recording.contentBytes = 300 * 1024;
        config.recordings.push_back(recording);
    }
    sim::DvrSimulator dvr(config);
    // Started on port 0; the port in use is read back through dvr.port().
    dvr.start("127.0.0.1", 0);
    SdkLibrarySettings settings;
    settings.libraryPath = STAND_IN_LIBRARY;
    LibrarySdk sdk(settings);
    test::RecordingPrompt prompt;
    MainWindow form(sdk, prompt);
    test::TempFolder folder;

    QueryRequest request;
    request.dvr = {"127.0.0.1", dvr.port()};
    request.start = SdkTime{2008, 6, 2, 0, 0, 0};
    request.end = SdkTime{2008, 6, 2, 23, 59, 59};
    // The output folder ends in a separator.
    request.outputDirectory = withTrailingSeparator(folder.path());
    const QueryResult result = RecordQuery().run(sdk, LoginAccount{}, request);
    ASSERT_EQ(result.total, 3);
    // The query's job goes straight to the session without the new-task dialog; "1" is the channel
    // text.
    const TaskKey key = startDownloadTask(form.session(), result.job,
                                          {request.dvr, "1", request.outputDirectory});

    QElapsedTimer clock;
    clock.start();
    std::optional<TaskSnapshot> task;
    // Waits until the task settles, the session loses it, or 30 seconds pass, handling events at
    // most 5 ms at a time so library callbacks reach the window.
    while ((task = form.session().snapshot(key)) && !task->settled() && clock.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    ASSERT_TRUE(task && task->settled());
    EXPECT_EQ(task->phase, TaskPhase::Finished);
    EXPECT_EQ(task->done, 3);
    EXPECT_EQ(task->failed, 0);
    for (const FileStatus& file : task->files) EXPECT_EQ(file.failureText(), "") << file.name;
    for (const std::string& name : result.job->names) {
        EXPECT_EQ(fileSizeOf(name), 300u * 1024) << name;
        EXPECT_FALSE(std::filesystem::exists(partPathOf(name))) << name;
    }
    // The task is deleted before the simulator stops.
    form.session().deleteTask(key);
    dvr.stop();
}
