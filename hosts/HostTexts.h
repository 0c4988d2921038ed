#pragma once
// The cell texts of one host row.
//
// A text keeps the form it came in. Read from the host file, it keeps the file's code page 936
// bytes exactly, even bytes that are not valid code page 936 (an older program may have written
// them), so a list that is loaded and saved again comes back byte for byte; its UTF-8 form is
// made when someone asks for it. Given by the program as UTF-8, it is kept as its code page 936
// bytes when that encoding holds it exactly, and as UTF-8 otherwise (it then gets the encoding's
// closest bytes, '?' for what cannot be held, only when it is saved).
//
// The texts of a row share one buffer: a hostile file may declare millions of texts at a few
// bytes each, and a text costs only four bytes here beside its own bytes.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace dvr {

class HostTexts {
public:
    HostTexts() = default;
    /// UTF-8 texts, in cell order.
    HostTexts(std::initializer_list<std::string_view> texts);

    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }

    /// Text `index` as UTF-8; file bytes that are not code page 936 show as U+FFFD.
    std::string text(std::size_t index) const;
    /// Every text as UTF-8, in cell order.
    std::vector<std::string> texts() const;

    /// The bytes the host file holds for text `index`: those read from it, unchanged, or the
    /// code page 936 form of a text the program gave.
    std::string fileBytes(std::size_t index) const;
    /// True when text `index` is held as file bytes: it was read from a file, or the program gave
    /// a text that code page 936 holds exactly. False for a text held as UTF-8.
    bool heldAsFileBytes(std::size_t index) const;

    /// Appends a text given by the program (UTF-8).
    void append(std::string_view text);
    /// Appends a text as the host file holds it; its bytes are written back unchanged.
    void appendFileBytes(std::string_view bytes);
    /// Makes room for `count` more texts of `byteCount` bytes in all, so that a reader that knows
    /// them ahead allocates exactly once.
    void reserve(std::size_t count, std::size_t byteCount);

    /// Equal when every text shows the same and saves to the same bytes.
    bool operator==(const HostTexts&) const = default;

private:
    // The top bit of an end marks a text held as UTF-8; the rest is where it ends in bytes_.
    static constexpr std::uint32_t kHeldAsUtf8 = 0x8000'0000u;
    static constexpr std::size_t kMaxBytes = kHeldAsUtf8 - 1;

    std::string_view stored(std::size_t index) const;
    void appendStored(std::string_view bytes, bool heldAsUtf8);

    std::string bytes_;                // every text's stored bytes, one after another
    std::vector<std::uint32_t> ends_;  // one per text: its end in bytes_, plus the flag above
};

}  // namespace dvr
