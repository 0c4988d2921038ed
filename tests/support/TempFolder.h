#pragma once
// A fresh folder under the system's temporary directory, removed with everything in it when
// the test ends.

#include <atomic>
#include <filesystem>
#include <random>
#include <string>

namespace dvr::test {

class TempFolder {
public:
    TempFolder() {
        // A random part keeps test programs running side by side (ctest -j) apart.
        static const unsigned long long run = std::random_device{}();
        static std::atomic<int> serial{0};
        path_ = std::filesystem::temp_directory_path() /
                ("dvrfetch-test-" + std::to_string(run) + "-" + std::to_string(serial++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string path() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace dvr::test
