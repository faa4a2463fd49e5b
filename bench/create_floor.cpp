// The least a process can do to make an image from a layout file, whole or
// not at all: read the layout, read each input it names, write each at its
// offset into a new file, give it the old image's owner, attributes and
// mode, flush it, rename it over the image and flush the folder, so that
// the new name lasts too. The floor of cli-create.
//
// sectorsmith_create_floor LAYOUT IMAGE

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "floor_access.h"
#include "layout/geometry.h"

namespace {

constexpr size_t kHeader = 258, kRecord = 332, kPathWidth = 256;

int32_t Int32At(const unsigned char* at) {
  return static_cast<int32_t>(uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 |
                              uint32_t{at[3]} << 24);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace sectorsmith;
  if (argc != 3) return 2;
  const int layout = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (layout < 0 || ::fstat(layout, &info) != 0) return 1;
  const auto bytes =
      std::make_unique_for_overwrite<unsigned char[]>(static_cast<size_t>(info.st_size));
  if (::read(layout, bytes.get(), static_cast<size_t>(info.st_size)) != info.st_size) return 1;
  ::close(layout);

  const std::string image = argv[2], temporary = image + ".tmp";
  // An image replaced keeps who may use it.
  const int old = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat oldInfo {};
  if (old >= 0 && ::fstat(old, &oldInfo) != 0) return 1;
  const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) return 1;
  const auto buffer = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(kDiskBytes));
  const int count = bytes[0] | bytes[1] << 8;
  for (int k = 0; k < count; ++k) {
    const unsigned char* record = bytes.get() + kHeader + kRecord * static_cast<size_t>(k);
    std::string path(reinterpret_cast<const char*>(record), kPathWidth);
    path.erase(path.find_last_not_of(' ') + 1);
    const int32_t head = Int32At(record + 320), cylinder = Int32At(record + 324),
                  sector = Int32At(record + 328);
    const off_t offset =
        static_cast<off_t>((cylinder * kHeads + head) * kSectorsPerTrack + sector - 1) *
        kBytesPerSector;
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return 1;
    const ssize_t got = ::read(in, buffer.get(), static_cast<size_t>(kDiskBytes));
    ::close(in);
    if (got < 0 || ::pwrite(out, buffer.get(), static_cast<size_t>(got), offset) != got) return 1;
  }
  if (old >= 0) {
    KeepAccess(old, out, oldInfo);
    ::close(old);
  }
  if (::fsync(out) != 0 || ::close(out) != 0) return 1;
  if (::rename(temporary.c_str(), image.c_str()) != 0) return 1;
  const size_t slash = image.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : image.substr(0, slash);
  const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return directory >= 0 && ::fsync(directory) == 0 && ::close(directory) == 0 ? 0 : 1;
}
