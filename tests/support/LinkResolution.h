// Where a symbolic link leads, as the system would resolve it, also when
// what it points to does not exist (yet): a link that dangles today may be
// completed by a later file, so the checks judge the place, not the file.
#pragma once

#include <filesystem>
#include <system_error>

namespace bwtest {

// The place that link leads to: each hop's text is read from the folder of
// the link, whose own links are resolved; a path without links is returned
// made canonical as far as it exists. Sets ec for a loop or an unreadable
// link.
inline std::filesystem::path ResolvedLinkTarget(std::filesystem::path path, std::error_code& ec) {
  namespace fs = std::filesystem;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code statusError;
    if (!fs::is_symlink(path, statusError)) return fs::weakly_canonical(path, ec);
    const fs::path text = fs::read_symlink(path, ec);
    if (ec) return {};
    path = text.is_absolute() ? text : path.parent_path() / text;
    // The last component may be another link: resolve the folder part only,
    // unless the last component climbs.
    const fs::path last = path.filename();
    path = last.empty() || last == "." || last == ".." ? fs::weakly_canonical(path, ec)
                                                        : fs::weakly_canonical(path.parent_path(), ec) / last;
    if (ec) return {};
  }
  ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  return {};
}

}  // namespace bwtest
