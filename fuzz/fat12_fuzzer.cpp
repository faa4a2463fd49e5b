// libFuzzer target for the FAT12 reader: any disk at all must read without
// a fault or a hang, into a description that holds together, and so must
// the input's own bytes taken as a short image, read from a file. The
// texts, the boot-sector checks, the decoded boot sector and the overwrite
// check must then hold for whatever was read.
//
// The disk is a blank formatted floppy with the input's patches laid over
// it (see fat12_patches.h).

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "fat12_patches.h"
#include "files/disk/boot_sector.h"
#include "files/disk/disk_checks.h"
#include "files/disk/disk_reads.h"
#include "files/disk/fat12.h"
#include "files/io/inputs.h"
#include "layout/layout.h"
#include "placement_inputs.h"

using namespace sectorsmith;

namespace {

// Feeds each input to the FAT12 reader twice, as a short image of its own and as patches over a
// blank floppy, and aborts through Require at the first result that contradicts itself, which
// libFuzzer reports as a crash. LLVMFuzzerInitialize has to run first: it fills the whole-disk
// layout, the blank floppy, the working disk and the in-memory image file that the runs share.
// CheckFileSystem drives the checks of a disk that was read, while the boot-sector checks also
// take bytes that hold no file system. Each run ends by putting back the rows it patched, so the
// next one starts from the blank floppy.
void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "FAT12 fuzzer: %s\n", what);
  std::abort();
}

// Rows of these two uses carry an item number and a place in its chain; Free, Bad and Lost rows
// must carry item -1 instead. The root folder has a use of its own and does not count here.
bool OfItem(DiskUse use) { return use == DiskUse::File || use == DiskUse::Folder; }

// Every row says what the shape and the items say it holds, and the
// items' clusters say the same of them.
void CheckRows(const DiskFileSystem& fs) {
  const FatShape& shape = fs.Shape;
  Require(fs.Rows.size() == static_cast<size_t>(kSectorsOnDisk), "a use for every row");
  // Clusters are numbered from 2, so the last one is ClusterCount + 1: three clusters are 2, 3 and
  // 4.
  Require(shape.Cluster(shape.ClusterCount + 1).Last <= kSectorsOnDisk,
          "the clusters fit the disk");
  // Counts rows, not clusters; the sum after the loop converts between the two.
  int freeRows = 0;
  for (int row = 1; row <= kSectorsOnDisk; ++row) {
    const RowUse& use = fs.At(row);
    if (row == 1) {
      Require(use.Use == DiskUse::BootSector, "row 1 is the boot sector");
    } else if (shape.Reserved().Contains(row)) {
      Require(use.Use == DiskUse::Reserved, "reserved rows");
    } else if (row < shape.RootFolder().First) {
      // The branches follow the disk's order, so with the boot sector and reserved rows already
      // taken, whatever lies before the root folder has to be a FAT, and one of the copy the row
      // names.
      Require(use.Use == DiskUse::Fat && shape.Fat(use.Copy).Contains(row), "FAT rows");
    } else if (shape.RootFolder().Contains(row)) {
      Require(use.Use == DiskUse::RootFolder, "root folder rows");
    } else if (row > shape.Cluster(shape.ClusterCount + 1).Last) {
      // A data area that is no whole number of clusters leaves rows over: five rows at two sectors
      // per cluster make two clusters and one row that belongs to none.
      Require(use.Use == DiskUse::None, "rows past the last cluster hold nothing");
    } else {
      // The number's range is tested before the shape is asked for that cluster's rows, so a wild
      // number fails here rather than in the lookup.
      Require(use.Cluster >= 2 && use.Cluster <= shape.ClusterCount + 1 &&
                  shape.Cluster(use.Cluster).Contains(row),
              "a data row names its own cluster");
      if (OfItem(use.Use)) {
        // Must come before the lookup below, which indexes Items with this number.
        Require(use.Item >= 0 && static_cast<size_t>(use.Item) < fs.Items.size(), "a real item");
        const DiskItem& item = fs.Items[static_cast<size_t>(use.Item)];
        Require(item.IsFolder == (use.Use == DiskUse::Folder), "a folder's rows say folder");
        // Index counts from 1 and the chain from 0: a row with Index 1 has to name the chain's
        // entry 0. The bounds are tested first, which keeps the subscript inside the chain.
        Require(use.Index >= 1 && use.Index <= item.ChainLength &&
                    fs.ClustersOf(item)[static_cast<size_t>(use.Index - 1)] == use.Cluster,
                "cluster k of n is the item's k-th");
        // -1 stands for a cluster nobody else claims; an item may not be named as sharing with
        // itself.
        Require(use.SharedWith == -1 || (use.SharedWith != use.Item && use.SharedWith >= 0 &&
                                         static_cast<size_t>(use.SharedWith) < fs.Items.size()),
                "a cluster is shared with another real item");
      } else {
        Require(use.Use == DiskUse::Free || use.Use == DiskUse::Bad || use.Use == DiskUse::Lost,
                "a data row is a cluster");
        Require(use.Item == -1 && use.SharedWith == -1, "only items' rows name an item");
      }
      freeRows += use.Use == DiskUse::Free;
    }
    // Holds both ways for every row: a used row without a text fails, and so does an unused row
    // with one.
    Require(RowUseText(fs, row).empty() == !UsedByFileSystem(use.Use), "a text for each used row");
  }
  // Ten free clusters of two sectors must have shown up as twenty free rows.
  Require(freeRows == fs.FreeClusters * shape.SectorsPerCluster, "free clusters counted");

  // The loop above went from rows to items; this one goes from items back to rows, so a chain
  // entry that no row answers to is caught as well.
  for (size_t index = 0; index < fs.Items.size(); ++index) {
    const DiskItem& item = fs.Items[index];
    Require(item.Path.size() > 1 && item.Path[0] == '/', "paths start at the root");
    // A folder at the deepest level allowed may still hold items, and these lie one level further
    // down.
    Require(item.Depth >= 1 && item.Depth <= kMaxFolderDepth + 1, "items lie within the bound");
    // "/A/B.TXT" has two slashes and depth 2.
    Require(std::count(item.Path.begin(), item.Path.end(), '/') == item.Depth,
            "a path has a name for each level");
    const std::string shown = ShownPath(item);
    Require(std::count(shown.begin(), shown.end(), '/') == item.Depth && shown[0] == '/',
            "the path shown has a name for each level");
    Require(item.LongPath.empty() || item.LowerCase == 0, "a long path needs no case flags");
    if (!item.LongPath.empty()) {
      Require(item.LongPath != item.Path && item.LongPath[0] == '/',
              "a long path differs from the short one and starts at the root");
      Require(std::count(item.LongPath.begin(), item.LongPath.end(), '/') == item.Depth,
              "a long name holds no \"/\"");
      // The cast matters where char is signed: a byte such as 0xC3 would be negative there and
      // pass for a control character.
      Require(std::none_of(item.LongPath.begin(), item.LongPath.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
              "a long name holds no control character");
    }
    // An item without clusters has length 0, and its start may then equal the size of Chains.
    Require(item.ChainStart >= 0 && item.ChainLength >= 0 &&
                static_cast<size_t>(item.ChainStart + item.ChainLength) <= fs.Chains.size(),
            "a chain lies in the chains");
    const std::span<const uint16_t> chain = fs.ClustersOf(item);
    for (size_t k = 0; k < chain.size(); ++k) {
      const RowUse& use = fs.At(shape.Cluster(chain[k]).First);
      // A cluster claimed by two items can stand in the chain of one alone, the other being named
      // by SharedWith; in both chains it would fail here for one of them.
      Require(use.Item == static_cast<int>(index) && use.Index == static_cast<int>(k + 1),
              "each cluster of a chain is that item's alone");
    }
  }
  // Follows from each cluster standing in one chain at most, so a FAT whose links run in a circle
  // must have been cut short by the reader.
  Require(fs.Chains.size() <= static_cast<size_t>(shape.ClusterCount), "chains are bounded");
  Require(fs.Notes.size() <= static_cast<size_t>(kMaxDamageNotes), "notes are bounded");
  Require(fs.NotesLeftOut == 0 || fs.Notes.size() == static_cast<size_t>(kMaxDamageNotes),
          "notes are left out only once the list is full");
  for (const DamageNote& note : fs.Notes) Require(!note.Text.empty(), "a note says something");
  Require(DamageLines(fs).size() == fs.Notes.size() + (fs.NotesLeftOut > 0 ? 1 : 0),
          "a line for each note, and one for those left out");
  // Copies count from 1, and the first is never listed as differing, so the numbers start at 2.
  for (const int copy : fs.DifferingFats) {
    Require(copy >= 2 && copy <= shape.FatCount, "a FAT copy that differs is one of the FATs");
  }
}

void CheckRegions(const DiskFileSystem& fs) {
  // The first row not yet accounted for. Moving it through regions and gaps alike takes every row
  // of the disk once, so overlaps and forgotten rows both show.
  int next = 1;
  for (const DiskRegion& region : Regions(fs)) {
    // After a region of rows 2 to 10, next is 11, and a region starting at row 10 would fail.
    Require(!region.Rows.Empty() && region.Rows.First >= next, "regions in row order");
    for (; next < region.Rows.First; ++next) {
      Require(fs.At(next).Use == DiskUse::None, "only rows of no use lie between regions");
    }
    for (int row = region.Rows.First; row <= region.Rows.Last; ++row) {
      const RowUse& use = fs.At(row);
      Require(use.Use == region.Use && use.Copy == region.Copy && use.Item == region.Item &&
                  use.SharedWith == region.SharedWith,
              "a region holds one thing");
      // A region of a file or folder is numbered by places in the chain, the others by the rows'
      // cluster numbers.
      const int number = OfItem(use.Use) ? use.Index : use.Cluster;
      Require(number >= region.First && number <= region.Last, "a region's numbers hold its rows");
    }
    Require(!RegionText(fs, region).empty(), "a text for each region");
    next = region.Rows.Last + 1;
  }
  for (; next <= kSectorsOnDisk; ++next) {
    Require(fs.At(next).Use == DiskUse::None, "only rows of no use follow the last region");
  }
}

// The decoded sector holds together for any bytes: its fields in the
// sector's order and inside it, and the reader's verdict on the block,
// with the reader's areas where it takes it.
void CheckDescription(std::span<const uint8_t> sector) {
  const BootSectorReport report = DescribeBootSector(sector);
  // The first byte past the last field seen. Bytes between fields may go undescribed, but two
  // fields may not overlap: one of 8 bytes at offset 3 moves this to 11.
  int next = 0;
  for (const BootField& field : report.Fields) {
    Require(!field.Name.empty() && !field.Value.empty(), "a field is named and has a value");
    Require(field.Offset >= next && field.Offset + field.Size <= kBytesPerSector,
            "fields in order, inside the sector");
    next = field.Offset + field.Size;
  }
  for (const BootArea& area : report.Areas) {
    Require(!area.Rows.Empty() && area.Rows.First >= 2, "an area has rows after the boot sector");
  }
  const std::optional<FatShape> shape = ReadParameterBlock(sector);
  Require(report.FileSystemKnown == shape.has_value(), "known exactly when the reader takes it");
  // One way only: a block the reader takes may have problems listed too.
  Require(report.FileSystemKnown || !report.Problems.empty(), "a refused block has a problem");
  if (shape) {
    // With two FATs there are four areas: 0 and 1 the FATs, 2 the root folder, 3 the data. The
    // count is settled first because the checks below index by it.
    Require(report.Areas.size() == static_cast<size_t>(shape->FatCount) + 2,
            "the FATs, the root folder and the data");
    for (int copy = 1; copy <= shape->FatCount; ++copy) {
      Require(report.Areas[static_cast<size_t>(copy - 1)].Rows == shape->Fat(copy),
              "the FATs where the reader has them");
    }
    Require(report.Areas[static_cast<size_t>(shape->FatCount)].Rows == shape->RootFolder(),
            "the root folder where the reader has it");
    // The data ends with the last cluster, which can be before the disk's last row.
    Require(report.Areas.back().Rows ==
                RowRange{shape->FirstDataRow(), shape->Cluster(shape->ClusterCount + 1).Last},
            "the data where the reader has it");
  }
}

// `placed` is what would go over the boot sector and may be shorter than a sector or empty; `fs`
// is what the disk holds now.
void CheckBootSectorOf(std::span<const uint8_t> placed, const std::optional<DiskFileSystem>& fs) {
  const std::vector<BootWarning> warnings = CheckBootSector(placed, fs);
  Require(warnings.size() <= 2, "two warnings at most");
  if (!fs) return;
  const std::array<uint8_t, kBytesPerSector> kept = KeepParameterBlock(placed, fs->BootSector);
  for (size_t i = 0; i < kept.size(); ++i) {
    // For a file of 100 bytes, bytes 3 to 61 and 100 onwards come from the image. The second half
    // also keeps placed[i] below from being read past its end.
    const bool fromImage = (i >= kKeptFirst && i < kParameterBlockEnd) || i >= placed.size();
    Require(kept[i] == (fromImage ? fs->BootSector[i] : placed[i]),
            "bytes 3 to 61, and those past the file's end, kept");
  }
  // A missing signature may remain, since it sits at the sector's end, outside the block that is
  // kept.
  const std::vector<BootWarning> again = CheckBootSector(kept, fs);
  Require(std::all_of(again.begin(), again.end(),
                      [](BootWarning warning) { return warning == BootWarning::NoSignature; }),
          "a kept block replaces nothing and brings no serial number or label");
}

// Runs placed over the disk: one over all of it and one of a few sectors
// where the input says. Every row the file system would lose lies in
// exactly one part of the run's overwrite, and a row two items share in
// one part of each.
Layout gWholeDisk, gFewSectors;

void CheckOverwrite(const Layout& layout, const DiskFileSystem& fs) {
  const std::optional<RunOverwrite> overwrite = FindOverwrite(layout, 1, fs);
  const RowRange run = layout.RunOf(1);
  // One slot more than there are rows, so that row numbers index it directly; slot 0 stays unused.
  std::vector<int> parts(kSectorsOnDisk + 1, 0);
  if (overwrite) {
    Require(!overwrite->Parts.empty() && !overwrite->Text.empty(), "an overwrite says what");
    for (const OverwrittenPart& part : overwrite->Parts) {
      for (const RowRange& rows : part.Rows) {
        for (int row = rows.First; row <= rows.Last; ++row) {
          Require(run.Contains(row), "an overwritten row lies in the run");
          const RowUse& use = fs.At(row);
          const bool holds =
              use.Use == part.Use && (!OfItem(part.Use) || use.Item == part.Item);
          // The part is of the sharing item's own kind, not the row's: a file's row that a folder
          // also claims may be listed under that folder.
          const bool shares = OfItem(use.Use) && OfItem(part.Use) && use.SharedWith == part.Item &&
                              fs.Items[static_cast<size_t>(part.Item)].IsFolder ==
                                  (part.Use == DiskUse::Folder);
          Require(holds || shares, "a part's rows hold it, or share it");
          ++parts[static_cast<size_t>(row)];
        }
      }
    }
  }
  // Runs without an overwrite too: all counts are then 0, so a single row worth warning about in
  // the run fails.
  for (int row = run.First; row <= run.Last; ++row) {
    const RowUse& use = fs.At(row);
    // A file's row that a second item shares is expected twice, an unshared one once.
    Require(parts[static_cast<size_t>(row)] ==
                (DamagedByOverwrite(use.Use) ? 1 : 0) + (use.SharedWith >= 0 ? 1 : 0),
            "each row the file system would lose, once for each item that holds it");
  }
}

void CheckFileSystem(const std::optional<DiskFileSystem>& fs, std::span<const uint8_t> disk) {
  Require(fs.has_value() == ReadParameterBlock(disk).has_value(),
          "a file system exactly when the block describes this disk");
  if (!fs) return;
  Require(fs->Shape == *ReadParameterBlock(disk), "the shape is the block's");
  // Goes first, as it proves the row table's size and the item numbers that the two checks after
  // it index with.
  CheckRows(*fs);
  CheckRegions(*fs);
  CheckOverwrite(gWholeDisk, *fs);
  CheckOverwrite(gFewSectors, *fs);
}

// gBlank stays as it was made; gDisk is patched by each run and restored from it.
std::vector<uint8_t> gBlank, gDisk;
// Stays open for the life of the process, since gImagePath reaches the file through this
// descriptor.
int gImageFd = -1;
std::string gImagePath;

void WriteImage(std::span<const uint8_t> bytes) {
  // Emptied first, or a shorter input would keep the tail of a longer one before it.
  Require(::ftruncate(gImageFd, 0) == 0, "the image empties");
  // pwrite may take only part of the bytes, so the loop goes on from where it stopped. An empty
  // input leaves an empty file.
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n =
        ::pwrite(gImageFd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    Require(n > 0, "the image takes the input");
    done += static_cast<size_t>(n);
  }
}

// A file of `sectors` sectors in the fuzzers' input folder, made once.
std::string MakeInput(const char* name, int sectors) {
  const std::string path = std::string(kInputFolder) + "/" + name;
  struct stat info {};
  const off_t size = off_t{sectors} * kBytesPerSector;
  // Only type and size are compared; a file of another size is made anew.
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == size)
    return path;
  // Made aside and renamed, as another fuzzer process may be placing it.
  const std::string aside = path + "." + std::to_string(::getpid());
  const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // Growing the emptied file gives zero bytes without writing any.
  Require(fd >= 0 && ::ftruncate(fd, size) == 0 && ::close(fd) == 0, "an input is made");
  // A rename within one folder replaces the name in one step, so another process sees a whole file
  // or none.
  Require(::rename(aside.c_str(), path.c_str()) == 0, "an input goes into place");
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The folder is usually there from an earlier run, which is no failure.
  if (::mkdir(std::string(kInputFolder).c_str(), 0755) != 0) {
    Require(errno == EEXIST, "the input folder can be made");
  }
  Require(AddFile(gWholeDisk, MakeInput("whole-disk.bin", kSectorsOnDisk), "", 0, 0, 1).Placed(),
          "a whole disk places");
  MakeInput("seven-sectors.bin", 7);
  gBlank = BlankFloppy();
  gDisk = gBlank;
  gImageFd = ::memfd_create("image.img", MFD_CLOEXEC);
  Require(gImageFd >= 0, "an image in memory");
  gImagePath = "/proc/self/fd/" + std::to_string(gImageFd);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);

  // The input's bytes as a short image, from bytes and from a file alike.
  const std::optional<DiskFileSystem> raw = ReadFat12(input);
  CheckFileSystem(raw, input);
  WriteImage(input);
  const ImageRead read = ReadImageFileSystem(gImagePath);
  Require(read.Outcome == (raw ? ImageReadOutcome::FileSystem : ImageReadOutcome::NoFileSystem),
          "a file reads as its bytes");
  Require(read.FileSystem == raw, "a file reads into what its bytes do");

  // The patches over a blank floppy.
  const std::vector<int> touched = ApplyPatches(input, gDisk);
  const std::optional<DiskFileSystem> patched = ReadFat12(gDisk);
  // Without this the seven sectors of earlier inputs would still be in the layout.
  gFewSectors.Reset();
  // The first two bytes, low one first, pick a row from 1 to 2874, so that seven sectors end at
  // row 2880 at the latest. 0xFF 0xFF is 65535, which leaves 2307 and gives row 2308.
  const int row = size >= 2 ? (input[0] | input[1] << 8) % (kSectorsOnDisk - 6) + 1 : 1;
  const SectorAddress at = AddressOfRow(row);
  Require(AddFile(gFewSectors, std::string(kInputFolder) + "/seven-sectors.bin", "", at.Head, at.Cylinder,
                       at.Sector)
              .Placed(),
          "seven sectors place");
  CheckFileSystem(patched, gDisk);
  // The input plays the file placed over the patched disk's boot sector, cut to one sector at
  // most; the call further down swaps the parts, with the patched sector over the raw image.
  CheckBootSectorOf(input.first(std::min(input.size(), size_t{kBytesPerSector})), patched);
  CheckDescription(input);
  CheckDescription({gDisk.data(), static_cast<size_t>(kBytesPerSector)});
  CheckBootSectorOf({gDisk.data(), static_cast<size_t>(kBytesPerSector)}, raw);
  // Copying back the touched rows alone is cheaper than the whole disk, but relies on ApplyPatches
  // reporting each row it changes; one left out would carry over into later inputs.
  for (const int patchedRow : touched) {
    const auto from = static_cast<std::ptrdiff_t>(OffsetOfRow(patchedRow));
    std::copy_n(gBlank.begin() + from, kBytesPerSector, gDisk.begin() + from);
  }
  return 0;
}
