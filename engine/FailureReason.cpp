/*
 * Maps each FailureReason to its report word and back through one shared table, and builds the
 * text people read. Both lookups scan the same table, so a word written by failureReasonWord reads
 * back to the same reason through failureReasonFromWord. describeFailure starts from that word and
 * appends byte figures, grouped with groupedDigits, only for the reasons where they mean
 * something.
 */
#include "engine/FailureReason.h"

#include <array>
#include <utility>

namespace dvr {

namespace {

// Both lookups scan this table front to back. Each word appears once, so the first match is the
// only match.
constexpr std::array<std::pair<FailureReason, std::string_view>, 13> kWords{{
    {FailureReason::None, ""},
    {FailureReason::Refused, "refused"},
    {FailureReason::Cut, "cut"},
    {FailureReason::Stalled, "stalled"},
    {FailureReason::NoAnswer, "no answer"},
    {FailureReason::ConnectionLost, "connection lost"},
    {FailureReason::WriteFailed, "write failed"},
    {FailureReason::UnsafePath, "unsafe path"},
    {FailureReason::InProgressElsewhere, "in progress elsewhere"},
    {FailureReason::DiskFloor, "disk floor"},
    // Code page 936 is the only encoding besides UTF-8 a library speaks, and UTF-8 holds all.
    {FailureReason::NameNotRepresentable, "name not representable in code page 936"},
    {FailureReason::SizeNotListed, "size not listed"},
    {FailureReason::ListingOutOfDate, "listing out of date"},
}};

}  // namespace

std::string_view failureReasonWord(FailureReason reason) {
    for (const auto& [value, word] : kWords)
        if (value == reason) return word;
    // A value that is not in the table, such as an integer cast to the enum, gets an empty view.
    // That is the same text as None.
    return {};
}

std::optional<FailureReason> failureReasonFromWord(std::string_view word) {
    for (const auto& [value, text] : kWords)
        if (text == word) return value;
    // The empty word matches None's entry, so it never reaches this line.
    return std::nullopt;
}

std::string groupedDigits(std::uint64_t value) {
    std::string digits = std::to_string(value);
    // Commas are inserted from the right, so positions still to the left keep their meaning. For
    // 1048576, "1048576" gets a comma at 4 ("1048,576") and then at 1 ("1,048,576"); the next
    // position, -2, ends the loop. The index is signed so that strings shorter than four digits
    // give a start of 0 or below and get no comma.
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

std::string describeFailure(FailureReason reason, std::uint64_t bytesOnDisk, std::uint64_t bytesExpected) {
    std::string text(failureReasonWord(reason));
    const bool figuresSaySomething =
        reason == FailureReason::Cut || reason == FailureReason::Stalled || reason == FailureReason::WriteFailed;
    // With bytesExpected 0 these reasons get the bare word: Stalled with 5000 on disk and 0
    // expected gives just "stalled". SizeNotListed below is shown even when nothing is expected.
    if (figuresSaySomething && bytesExpected != 0)
        text += ": " + groupedDigits(bytesOnDisk) + " of " + groupedDigits(bytesExpected) + " bytes";
    else if (reason == FailureReason::ListingOutOfDate && bytesExpected != 0)
        text += ": " + groupedDigits(bytesOnDisk) + " bytes, listed " + groupedDigits(bytesExpected);
    else if (reason == FailureReason::SizeNotListed)
        text += ": " + groupedDigits(bytesOnDisk) + " bytes";
    return text;
}

}  // namespace dvr
