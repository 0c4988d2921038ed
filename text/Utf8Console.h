#pragma once
// Our programs print UTF-8. A Windows console shows output in its own code page, so for the
// life of this object it is switched to UTF-8, and back when the program ends, since the
// setting outlives us in the user's console. Output into files and pipes is UTF-8 either way.
// Does nothing elsewhere.

namespace dvr {

class Utf8Console {
public:
    Utf8Console();
    ~Utf8Console();
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

private:
    unsigned previousOutputCodePage_ = 0;  // 0: nothing to put back
};

}  // namespace dvr
