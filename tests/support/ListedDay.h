#pragma once
// A query's listing made up in memory: `channels` channels (named or not), each with
// `perChannel` recordings of `length` seconds every `every` seconds from 2024-05-01 00:00, as
// the file list model and the timeline receive it.

#include <memory>
#include <string>
#include <vector>

#include "query/RecordQuery.h"

namespace dvr::test {

inline QueryResult listedDay(int channels, int perChannel, int every, int length,
                             const std::vector<std::string>& names = {}) {
    QueryResult result;
    result.outcome = QueryOutcome::Done;
    result.job = std::make_shared<FileInfo>();
    for (int channel = 1; channel <= channels; ++channel) {
        for (int i = 0; i < perChannel; ++i) {
            auto file = std::make_unique<RecordFileInfo>();
            const int start = i * every;  // seconds into 2024-05-01, may run into later days
            const int end = start + length;
            file->start = {2024, 5, 1 + start / 86400, start / 3600 % 24, start / 60 % 60, start % 60};
            file->end = {2024, 5, 1 + end / 86400, end / 3600 % 24, end / 60 % 60, end % 60};
            file->size = 1000 + i;
            QueryRow row{};
            row.number = static_cast<int>(result.rows.size());
            row.channel = channel;
            row.sizeKb = file->size;
            if (channel - 1 < static_cast<int>(names.size())) row.channelName = names[static_cast<std::size_t>(channel - 1)];
            result.job->infos.push_back(std::move(file));
            result.job->names.push_back("ch" + std::to_string(channel) + "-" + std::to_string(i) + ".mpg");
            result.job->channels.push_back(channel);
            result.job->selected.push_back(1);
            result.job->done.push_back(0);
            result.rows.push_back(row);
        }
    }
    result.total = static_cast<int>(result.rows.size());
    result.job->count = result.total;
    return result;
}

}  // namespace dvr::test
