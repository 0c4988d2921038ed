/*
 * Keeps a row's texts in one byte buffer, with one 32-bit end per text whose top bit marks UTF-8
 * storage. Appends choose the stored form. Reads convert between code page 936 and UTF-8 only for
 * non-ASCII bytes held in the other form.
 */
#include "hosts/HostTexts.h"

#include <algorithm>
#include <stdexcept>

#include "text/Cp936.h"

namespace dvr {

namespace {

// Host addresses are nearly always ASCII, which both encodings spell the same way.
bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

HostTexts::HostTexts(std::initializer_list<std::string_view> texts) {
    for (const std::string_view text : texts) append(text);
}

std::string_view HostTexts::stored(std::size_t index) const {
    // Text i runs from the previous end to its own end, with the flag masked off. For texts "ab"
    // and "cde", ends_ is {2, 5}, so text 1 is bytes 2 to 5. at() throws std::out_of_range for an
    // index past the last text.
    const std::size_t begin = index == 0 ? 0 : (ends_.at(index - 1) & ~kHeldAsUtf8);
    const std::size_t end = ends_.at(index) & ~kHeldAsUtf8;
    return std::string_view(bytes_).substr(begin, end - begin);
}

bool HostTexts::heldAsFileBytes(std::size_t index) const { return (ends_.at(index) & kHeldAsUtf8) == 0; }

std::string HostTexts::text(std::size_t index) const {
    const std::string_view bytes = stored(index);
    // ASCII bytes read the same in both encodings, so only non-ASCII file bytes go through the
    // conversion.
    return !heldAsFileBytes(index) || isAscii(bytes) ? std::string(bytes) : cp936ToUtf8(bytes);
}

std::vector<std::string> HostTexts::texts() const {
    std::vector<std::string> all;
    all.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) all.push_back(text(i));
    return all;
}

std::string HostTexts::fileBytes(std::size_t index) const {
    const std::string_view bytes = stored(index);
    return heldAsFileBytes(index) || isAscii(bytes) ? std::string(bytes) : utf8ToCp936(bytes);
}

void HostTexts::append(std::string_view text) {
    if (isAscii(text)) return appendStored(text, false);
    // Held as code page 936 only when that loses nothing, so that equal texts are held alike
    // whether they came from a file or from the program.
    const std::string encoded = utf8ToCp936(text);
    if (cp936ToUtf8(encoded) == text) return appendStored(encoded, false);
    appendStored(text, true);
}

void HostTexts::appendFileBytes(std::string_view bytes) { appendStored(bytes, false); }

void HostTexts::reserve(std::size_t count, std::size_t byteCount) {
    ends_.reserve(ends_.size() + count);
    bytes_.reserve(bytes_.size() + byteCount);
}

void HostTexts::appendStored(std::string_view bytes, bool heldAsUtf8) {
    // The check is written as a subtraction so the sum cannot overflow, and the limit keeps every
    // end below the flag bit.
    if (bytes.size() > kMaxBytes - bytes_.size()) throw std::length_error("host row texts longer than 2 GB");
    bytes_ += bytes;
    ends_.push_back(static_cast<std::uint32_t>(bytes_.size()) | (heldAsUtf8 ? kHeldAsUtf8 : 0));
}

}  // namespace dvr
