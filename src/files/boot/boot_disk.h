#pragma once

// The disk a boot runs on: always a private copy, in a folder of its own,
// so that whatever the guest writes to its floppy, and whatever a half-done
// build leaves, never reaches the user's image. A layout is built into it as
// `create --fresh --full-disk` builds it; an image is copied into it.

#include <optional>
#include <string>

#include "layout/layout.h"
#include "layout/base/message.h"

namespace sectorsmith {

// A folder only we may enter (mode 0700), made under $TMPDIR (or /tmp) as
// "sectorsmith-boot-XXXXXX", and removed with everything in it when the
// object goes. One that a killed run could not remove names its process in
// a file "owner"; the next Make removes such folders of ours whose process
// is gone and that no process still names (a QEMU that outlived it).
class PrivateFolder {
 public:
  PrivateFolder() = default;
  ~PrivateFolder() { Remove(); }
  PrivateFolder(PrivateFolder&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
  }
  PrivateFolder& operator=(PrivateFolder&& other) noexcept;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  // Makes a new folder; the system's reason when it cannot.
  std::optional<std::string> Make();
  // Removes the folder and all it holds; nothing when there is none.
  void Remove();

  bool Made() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }
  // A path in the folder.
  std::string In(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The name of the copy in its folder.
inline constexpr std::string_view kBootCopyName = "disk.img";

struct BootCopy {
  std::string Path;  // the copy, kDiskBytes long; empty when it could not be made
  // Why not, in the program's own words (the core's Create report for a
  // layout, with its file names); unset when the copy was made.
  std::optional<Message> Problem;
  // An image shorter than the disk was given: the copy holds it and
  // zeros after it. Its length, when so.
  std::optional<int64_t> PaddedFrom;

  bool Made() const { return !Path.empty(); }
};

// Writes `layout` into `folder` as a fresh full-size image, through
// CreateImage with CreateOptions{Fresh, FullDisk}: the layout's own output
// image is neither read nor written. `layoutFile` is the layout's file,
// which an image may never overwrite; empty when there is none.
BootCopy BuildBootCopy(const Layout& layout, const std::string& layoutFile,
                       const PrivateFolder& folder);

// Copies the image at `image` into `folder`. Refused: anything but a
// regular file or a disk, an empty one, and one longer than a 1.44 MB
// floppy, since it is some other disk. One shorter (a boot sector alone,
// say) is padded with zeros in the copy, as a floppy has them.
BootCopy CopyBootImage(const std::string& image, const PrivateFolder& folder);

}  // namespace sectorsmith
