/*
 * Turns unfinished download tasks into a versioned JSON text and back, and keeps that text in one
 * file. rememberTask copies a job's selected files into a task. rememberedTasksJson and
 * writeRememberedTasksFile save tasks; readRememberedTasksFile and parseRememberedTasks load them.
 * selectRememberedRecordings later matches a task's recordings against a fresh listing from the
 * DVR. Each task and recording has one helper that writes its JSON and one that reads it, and both
 * must use the same keys. Any JSON error met while reading reaches callers as
 * RememberedTasksError.
 */
#include "query/RememberedTasks.h"

#include <nlohmann/json.hpp>

#include <array>
#include <fstream>
#include <iterator>
#include <system_error>

#include "query/FileSelection.h"
#include "text/NewFileBeside.h"
#include "text/Utf8Path.h"

namespace dvr {

namespace {

using Json = nlohmann::json;

// Six numbers rather than a time text: a DVR may list a recording with fields no calendar has,
// and such a recording must come back exactly as it was listed.
Json timeJson(const SdkTime& time) {
    return Json::array({time.year, time.month, time.day, time.hour, time.minute, time.second});
}

SdkTime timeFromJson(const Json& fields) {
    // An array shorter than six entries, or one holding non-numbers, throws a nlohmann exception,
    // which parseRememberedTasks rethrows as RememberedTasksError.
    const auto numbers = fields.get<std::array<std::int32_t, 6>>();
    return SdkTime{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]};
}

Json recordingJson(const RememberedRecording& recording) {
    return {{"channel", recording.channel},
            {"start", timeJson(recording.start)},
            {"end", timeJson(recording.end)},
            {"sizeKb", recording.sizeKb},
            {"savePath", recording.savePath}};
}

RememberedRecording recordingFromJson(const Json& json) {
    RememberedRecording recording;
    // at() throws out_of_range for a missing key, so a recording lacking any of the five keys
    // fails the whole parse rather than taking a default.
    recording.channel = json.at("channel").get<int>();
    recording.start = timeFromJson(json.at("start"));
    recording.end = timeFromJson(json.at("end"));
    recording.sizeKb = json.at("sizeKb").get<std::int32_t>();
    recording.savePath = json.at("savePath").get<std::string>();
    return recording;
}

Json taskJson(const RememberedTask& task) {
    Json recordings = Json::array();
    for (const RememberedRecording& recording : task.recordings) recordings.push_back(recordingJson(recording));
    // The port stays a text in the file, as tasks remembered by earlier versions have it.
    return {{"address", task.query.dvr.host},
            {"port", std::to_string(task.query.dvr.port)},
            {"channelChoice", task.query.channelChoice},
            {"channelText", task.channelText},
            {"start", timeJson(task.query.start)},
            {"end", timeJson(task.query.end)},
            {"outputFolder", task.query.outputDirectory},
            {"recordings", std::move(recordings)}};
}

RememberedTask taskFromJson(const Json& json) {
    RememberedTask task;
    task.query.dvr.host = json.at("address").get<std::string>();
    // The port is read as text, as taskJson writes it. A text parsePort refuses throws
    // RememberedTasksError naming the task's host; that is not a Json::exception, so
    // parseRememberedTasks passes it on as thrown.
    const auto portText = json.at("port").get<std::string>();
    const auto port = parsePort(portText);
    if (!port) throw RememberedTasksError("task of " + task.query.dvr.host + ": " + badPortMessage(portText));
    task.query.dvr.port = *port;
    task.query.channelChoice = json.at("channelChoice").get<int>();
    task.channelText = json.at("channelText").get<std::string>();
    task.query.start = timeFromJson(json.at("start"));
    task.query.end = timeFromJson(json.at("end"));
    task.query.outputDirectory = json.at("outputFolder").get<std::string>();
    for (const Json& recording : json.at("recordings")) task.recordings.push_back(recordingFromJson(recording));
    return task;
}

// Only channel, start and end are compared. The listing's size and the remembered save path play
// no part in the match.
bool sameRecording(const RememberedRecording& remembered, int channel, const RecordFileInfo& listed) {
    return remembered.channel == channel && remembered.start == listed.start && remembered.end == listed.end;
}

}  // namespace

// Keeps only files whose selected flag is exactly 1, in job order. channels, selected and names
// are read with at(), so a job whose vectors are shorter than infos throws out_of_range. Each
// infos entry is dereferenced. The listed size becomes sizeKb and the job's name becomes savePath.
RememberedTask rememberTask(const QueryRequest& query, std::string channelText, const FileInfo& job) {
    RememberedTask task{query, std::move(channelText), {}};
    for (std::size_t file = 0; file < job.infos.size(); ++file) {
        if (job.selected.at(file) != 1) continue;
        const RecordFileInfo& record = *job.infos[file];
        task.recordings.push_back({job.channels.at(file), record.start, record.end, record.size, job.names.at(file)});
    }
    return task;
}

std::string rememberedTasksJson(const std::vector<RememberedTask>& tasks) {
    Json list = Json::array();
    for (const RememberedTask& task : tasks) list.push_back(taskJson(task));
    const Json document{{"version", kRememberedTasksVersion}, {"tasks", std::move(list)}};
    // Indented by two spaces and ended with a newline.
    return document.dump(2) + "\n";
}

// Checks the document's shape before reading tasks: the top must be an object whose version is an
// integer equal to kRememberedTasksVersion. For example, a version of "1" (a string) or 2 is
// refused, with its JSON text in the message. Malformed or empty text, missing keys and wrong
// types raise nlohmann exceptions, which the catch rewraps with their message.
std::vector<RememberedTask> parseRememberedTasks(std::string_view json) {
    try {
        const Json document = Json::parse(json);
        if (!document.is_object()) throw RememberedTasksError("not a JSON object");
        const Json& version = document.at("version");
        if (!version.is_number_integer() || version.get<int>() != kRememberedTasksVersion)
            throw RememberedTasksError("unknown version " + version.dump());
        std::vector<RememberedTask> tasks;
        for (const Json& task : document.at("tasks")) tasks.push_back(taskFromJson(task));
        return tasks;
    } catch (const Json::exception& error) {
        throw RememberedTasksError(error.what());
    }
}

// Clears every selection first, so nothing from an earlier pick survives. Each listed file is
// compared against the task's recordings, and the break ends that file's search at its first
// match, so it is toggled at most once even when the task holds two equal recordings. toggleFile
// gets the listing's size, not the remembered one.
int selectRememberedRecordings(FileInfo& job, const RememberedTask& task) {
    deselectAllFiles(job);
    for (std::size_t file = 0; file < job.infos.size(); ++file) {
        const RecordFileInfo& listed = *job.infos[file];
        for (const RememberedRecording& remembered : task.recordings) {
            if (!sameRecording(remembered, job.channels.at(file), listed)) continue;
            toggleFile(job, static_cast<int>(file), true, listed.size);
            break;
        }
    }
    return job.selectedCount;
}

// Only std::system_error is rewrapped, with the file's name added; any other exception from
// replaceFileWhole passes through unchanged.
void writeRememberedTasksFile(const std::filesystem::path& file, const std::vector<RememberedTask>& tasks) {
    try {
        replaceFileWhole(file, rememberedTasksJson(tasks), /*ownerOnly=*/true);
    } catch (const std::system_error& error) {
        throw std::runtime_error("cannot write " + utf8FromPath(file) + ": " + error.what());
    }
}

// The error_code form of exists returns false instead of throwing when the check fails, so an
// unreachable path also reads as no tasks. The binary read hands the bytes to the parser
// unchanged. bad() separates a failed read from the normal end of the file.
std::vector<RememberedTask> readRememberedTasksFile(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return {};
    std::ifstream in(file, std::ios::binary);
    if (!in) throw RememberedTasksError("cannot open " + utf8FromPath(file));
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw RememberedTasksError("cannot read " + utf8FromPath(file));
    return parseRememberedTasks(bytes);
}

}  // namespace dvr
