// dvrfetch: the desktop program. Creates the four windows (main window first), shows only the
// main window and runs the event loop.

#include <exception>
#include <memory>

#include "AppSettings.h"
#include "DvrFetchApplication.h"
#include "MessageBoxPrompt.h"
#include "TForm1.h"
#include "TForm2.h"
#include "TraceCategory.h"
#include "hosts/TForm3.h"
#include "query/TNewForm.h"
#include "sdk/LibrarySdk.h"

int main(int argc, char** argv) {
    using namespace dvr;
    DvrFetchApplication app(argc, argv);
    MessageBoxPrompt prompt;
    app.setErrorPrompt(&prompt);
    try {
        installTraceSink();
        const auto settingsFile = openAppSettings();
        const AppSettings settings = AppSettings::load(*settingsFile);
        const auto sdk = std::make_unique<LibrarySdk>(settings.sdk);

        TForm1 form1(*sdk, prompt, settings.account);
        prompt.setOwner(&form1);
        TNewForm newForm(*sdk, settings.account, form1.taskList(), form1, prompt, &form1);
        TForm2 form2;
        TForm3 form3;
        newForm.setHostList(form3);
        form1.attachWindows(&newForm, &form2, &form3);
        form1.show();
        DvrFetchApplication::exec();
    } catch (const std::exception& error) {
        prompt.showError(error.what());
    }
    return 0;
}
