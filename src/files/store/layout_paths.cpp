#include "files/store/layout_paths.h"

#include <filesystem>
#include <system_error>

#include "files/io/file_io.h"

namespace sectorsmith {

namespace fs = std::filesystem;

std::string PathForLayout(const std::string& path, const std::string& layoutFile) {
  if (path.empty() || fs::path(path).is_absolute()) return path;
  std::error_code error;
  // getcwd's folder has its links resolved, so ".." in either path climbs
  // out of the folder the system means.
  const fs::path here = fs::current_path(error);
  if (error) return path;
  const fs::path file = (here / path).lexically_normal();
  const fs::path folder = (here / FolderOf(layoutFile)).lexically_normal();
  const fs::path relative = file.lexically_relative(folder);
  // Empty only when no relative form exists; the absolute one still names the file.
  return relative.empty() ? file.string() : relative.string();
}

}  // namespace sectorsmith
