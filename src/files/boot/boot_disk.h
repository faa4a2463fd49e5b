#pragma once

// The disk a boot runs on: always a private copy, in a folder of its own,
// so that whatever the guest writes to its floppy, and whatever a half-done
// build leaves, never reaches the user's image. A layout is built into it as
// `create --fresh --full-disk` builds it; an image is copied into it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "layout/disk_format.h"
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
  std::string Path;  // the copy, as long as Format's disk; empty when it could not be made
  // Why not, in the program's own words (the core's Create report for a
  // layout, with its file names); unset when the copy was made.
  std::optional<Message> Problem;
  // An image shorter than its disk was given: the copy holds it and
  // zeros after it. Its length, when so.
  std::optional<int64_t> PaddedFrom;
  // The format the copy is booted as (QemuSetup::Format).
  DiskFormat Format = kFloppy144;

  bool Made() const { return !Path.empty(); }
};

// How a disk of `length` bytes whose first sector is `first` (a shorter
// span reads as zeros) is booted:
//  - with `layoutFormat` (the layout it is booted for), as that format:
//    padded when shorter, refused when longer;
//  - else as the named format its size is, whatever its parameter block
//    claims, since QEMU lays a floppy out by its size alone (a 1.44M-sized
//    image whose block says 2.88M is 1.44M); a size no named format has
//    is the shape its block (ReadParameterBlockShape) gives it, when that
//    is exactly its size (FormatsOfSize);
//  - else, shorter than 1.44M (a boot sector alone, say), padded to 1.44M;
//  - else refused: longer than 1.44M and of no floppy size, it is some
//    other disk.
struct BootShape {
  std::optional<DiskFormat> Format;  // unset when refused
  bool Padded = false;               // zeros follow the disk's bytes up to Format's size
  // Why it is refused, to follow the disk's name ("is 2,000,000 bytes,
  // ..."), with bytes grouped by ","; empty when it is not.
  std::string Refusal;
};
BootShape BootShapeOf(int64_t length, std::span<const uint8_t> first,
                      const std::optional<DiskFormat>& layoutFormat = std::nullopt);

// The note a padded copy gets, after the disk's name: "512 bytes, shorter
// than a floppy: booted with zeros after it, as 1,474,560 bytes" (for
// another format than 1.44M, "shorter than a 720K floppy"), bytes grouped
// with `groupSeparator`; empty when the copy was not padded.
std::string PaddingNote(const BootCopy& copy, std::string_view groupSeparator);

// Writes `layout` into `folder` as a fresh full-size image of the
// layout's format, through CreateImage with CreateOptions{Fresh, FullDisk}:
// the layout's own output image is neither read nor written. What Create
// leaves shorter than that format is padded, as BootShapeOf says; longer is
// refused. `layoutFile` is the layout's file, which an image may never
// overwrite; empty when there is none.
BootCopy BuildBootCopy(const Layout& layout, const std::string& layoutFile,
                       const PrivateFolder& folder);

// Copies the image at `image` into `folder`, sized and formatted as
// BootShapeOf says from what was read (so an image that grows or shrinks
// while it is copied is judged by the bytes copied), with `layoutFormat`
// when it is booted for a layout. Refused besides: anything but a regular
// file or a disk, and an empty one.
BootCopy CopyBootImage(const std::string& image, const PrivateFolder& folder,
                       const std::optional<DiskFormat>& layoutFormat = std::nullopt);

}  // namespace sectorsmith
