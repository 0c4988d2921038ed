#include "Commands.h"

namespace dvr::cli {

// Not written yet: the command is registered once its front end exists.
void addDownloadCommand(CLI::App&, CliContext&) {}

}  // namespace dvr::cli
