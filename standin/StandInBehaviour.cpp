/*
 * Parses a comma-separated behaviour list into flags, one word at a time. Words it does not
 * recognise are collected instead of rejected. A word repeated only sets its flag again.
 */
#include "standin/StandInBehaviour.h"

namespace dvr::standin {

namespace {

// Strips only spaces and tabs, from both ends.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

ParsedBehaviour parseStandInBehaviour(std::string_view text) {
    ParsedBehaviour parsed;
    StandInBehaviour& b = parsed.behaviour;
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view word = trimmed(text.substr(0, comma));
        // With no comma left the remainder is the last word, and the loop ends after it.
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        // Empty words, as from "a,,b" or a trailing comma, are skipped.
        if (word.empty()) continue;
        if (word == "buffered") b.buffered = true;
        else if (word == "coarse") b.coarse = true;
        else if (word == "one-per-login") b.onePerLogin = true;
        else if (word == "late-reports") b.lateReports = true;
        else if (word == "sync-end") b.syncEnd = true;
        else if (word == "one-thread") b.oneThread = true;
        else if (word == "stop-hangs") b.stopHangs = true;
        else parsed.unknownWords.emplace_back(word);
    }
    return parsed;
}

}  // namespace dvr::standin
