/*
 * Checks that a path stays inside a folder and passes through no link. leavesFolderOrHasLink
 * relates the two paths lexically, then calls isLinkAt on each component below the folder in turn.
 */
#include "text/LinkFreePath.h"

#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace dvr {

bool isLinkAt(const std::filesystem::path& path) {
#if defined(_WIN32)
    // Junctions and other reparse points redirect like links but are not all symlinks to the
    // standard library.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
    std::error_code error;
    // The error_code form of symlink_status reports a missing entry as not a link and never
    // throws.
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, error));
#endif
}

bool leavesFolderOrHasLink(const std::filesystem::path& folder, const std::filesystem::path& path) {
    const std::filesystem::path base = folder.lexically_normal();
    const std::filesystem::path inside = path.lexically_normal().lexically_relative(base);
    // An empty result means the paths cannot be related, for example one relative and one
    // absolute. Folder "/out" with path "/out/../etc/x" normalises to "../etc/x", which starts
    // with "..".
    if (inside.empty() || inside.is_absolute() || *inside.begin() == "..") return true;
    std::filesystem::path walked = base;
    for (const auto& part : inside) {
        // A path equal to the folder comes out as ".", which is skipped, so the folder itself is
        // never tested as a link.
        if (part.empty() || part == ".") continue;
        walked /= part;
        if (isLinkAt(walked)) return true;
    }
    return false;
}

}  // namespace dvr
