#pragma once

// What the floors must pay to replace an image without changing who may
// use it, done by hand as plainly as it can be.

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <vector>

namespace sectorsmith {

// Gives the new file `out`, once its bytes are in, what guards the old
// image open as `old` and looked at as `info`: its owner (its group alone
// where the owner cannot be given), its extended attributes (an access
// list among them), then its mode, last because a change of owner and a
// write clear the set-user- and set-group-ID bits.
inline void KeepAccess(int old, int out, const struct stat& info) {
  if (::fchown(out, info.st_uid, info.st_gid) != 0) {
    [[maybe_unused]] const int ignored = ::fchown(out, static_cast<uid_t>(-1), info.st_gid);
  }
  const ssize_t listed = ::flistxattr(old, nullptr, 0);
  if (listed > 0) {
    std::vector<char> names(static_cast<size_t>(listed)), value;
    const ssize_t got = ::flistxattr(old, names.data(), names.size());
    for (ssize_t at = 0; at < got;) {
      const char* name = names.data() + at;
      const ssize_t size = ::fgetxattr(old, name, nullptr, 0);
      if (size >= 0) {
        value.resize(static_cast<size_t>(size));
        const ssize_t read = ::fgetxattr(old, name, value.data(), value.size());
        if (read >= 0) ::fsetxattr(out, name, value.data(), static_cast<size_t>(read), 0);
      }
      while (names[static_cast<size_t>(at)] != '\0') ++at;
      ++at;
    }
  }
  [[maybe_unused]] const int kept = ::fchmod(out, info.st_mode & 07777);
}

}  // namespace sectorsmith
