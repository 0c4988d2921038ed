/*
 * Stands in for the user in tests: each UserPrompt call is appended to a vector as text, and
 * confirm and chooseDirectory return whatever confirmAnswer and chosenDirectory hold at that
 * moment, so a test sets those before the call and reads the vectors afterwards.
 */
#pragma once
// A UserPrompt that answers from a script and remembers what it was asked.

#include <deque>
#include <string>
#include <vector>

#include "engine/UserPrompt.h"

namespace dvr::test {

class RecordingPrompt : public UserPrompt {
public:
    void showMessage(const std::string& text) override { messages.push_back(text); }
    bool confirm(const std::string& text, const std::string& title) override {
        // Stored as "title: text", so one string holds both parts of a confirmation.
        confirmations.push_back(title + ": " + text);
        return confirmAnswer;
    }
    void showError(const std::string& text) override { errors.push_back(text); }
    std::optional<std::string> chooseDirectory(const std::string& caption, const std::string& root) override {
        directoryRequests.push_back(caption + " @ " + root);
        return chosenDirectory;
    }

    bool confirmAnswer = true;
    // Empty by default, so chooseDirectory returns no folder unless a test sets one.
    std::optional<std::string> chosenDirectory;
    std::vector<std::string> messages;
    std::vector<std::string> confirmations;
    std::vector<std::string> errors;
    std::vector<std::string> directoryRequests;
};

}  // namespace dvr::test
