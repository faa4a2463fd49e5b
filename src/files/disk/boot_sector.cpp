/*
 * Turns the raw bytes of a first sector into named fields, row ranges and problem sentences, and
 * separately tells an ISO 9660 file by its descriptors. DescribeBootSector copies its input into a
 * zero-filled Sector of fixed size, so the small readers can index it by constant offsets without
 * bounds checks. The parameter block's numbers are decoded once into locals, from which the field
 * meanings, the areas and the problems are then worked out. Divisors are tested for zero before
 * use. Areas must be in the report before the check for those past the disk's end, which reads
 * them back. Nothing is kept between calls.
 */
#include "files/disk/boot_sector.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>

#include "files/disk/disk_checks.h"
#include "files/disk/fat12.h"
#include "layout/geometry.h"
#include "layout/base/text.h"

namespace sectorsmith {
namespace {

using Sector = std::array<uint8_t, kBytesPerSector>;

// A FAT12 entry is twelve bits: two clusters to three bytes. Clusters
// count from 2; entries 0 and 1 hold the media byte and an end mark.
constexpr int64_t kFirstCluster = 2;
constexpr int64_t kEntryBytes = 32;  // of a folder
constexpr uint8_t kExtendedBlock = 0x29;
constexpr uint8_t kShortExtendedBlock = 0x28;  // the serial number alone
constexpr uint8_t kMediaOfThisDisk = 0xF0;
constexpr uint8_t kNop = 0x90;

// Low byte first: 00 02 reads as 0x0200, 512. The shift binds tighter than the OR. The index is
// not checked, so `at + 1` has to lie inside the sector.
unsigned Le16(const Sector& s, size_t at) { return s[at] | unsigned{s[at + 1]} << 8; }
uint32_t Le32(const Sector& s, size_t at) { return Le16(s, at) | uint32_t{Le16(s, at + 2)} << 16; }

// `digits` is a minimum, padded with zeros: a larger value prints longer instead of being cut. A
// 32-bit value takes at most 8 digits, well within the buffer.
std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string HexBytes(const Sector& s, size_t at, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += (i ? " " : "") + Hex(s[at + i], 2);
  return text;
}

// A text field as stored, padding kept, in quotes: bytes outside printable
// ASCII as "\x.." escapes, so that the value is the bytes and stays one line.
std::string StoredText(const Sector& s, size_t at, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = s[at + i];
    if (byte >= 0x20 && byte < 0x7F) {
      text += static_cast<char>(byte);
    } else {
      text += "\\x" + Hex(byte, 2);
    }
  }
  return Quoted(text);
}

std::string MediaMeaning(uint8_t media) {
  switch (media) {
    case 0xF0:
      return "3.5-inch floppy, 1.44 MB or 2.88 MB";
    case 0xF8:
      return "Fixed disk";
    case 0xF9:
      return "3.5-inch floppy, 720 KB, or 5.25-inch, 1.2 MB";
    case 0xFA:
      return "5.25-inch floppy, 320 KB, one side";
    case 0xFB:
      return "3.5-inch floppy, 640 KB";
    case 0xFC:
      return "5.25-inch floppy, 180 KB";
    case 0xFD:
      return "5.25-inch floppy, 360 KB";
    case 0xFE:
      return "5.25-inch floppy, 160 KB";
    case 0xFF:
      return "5.25-inch floppy, 320 KB";
    default:
      return "Names no disk";
  }
}

// Where the jump lands, or why it is none a system looks for.
struct Jump {
  // Depends on the opcode alone: a jump that lands outside the sector is still Valid, so that is
  // told in Meaning and adds no entry to Problems.
  bool Valid = false;
  std::string Meaning;
};

// Example: EB 3C 90 lands on 2 + 0x3C = 62, the first byte after the parameter block, and reads
// "Short jump to byte 62". EB 10 00 lands on 18 and gets both remarks, the one for landing inside
// the block and the one for the missing NOP.
Jump ReadJump(const Sector& s) {
  const std::optional<int64_t> target = JumpTarget(s);
  if (!target) return {false, "No jump (EB xx 90 or E9 xx xx)"};
  const std::string kind = s[0] == 0xEB ? "Short jump" : "Near jump";
  std::string where = " to byte " + std::to_string(*target);
  if (*target < 0 || *target >= kBytesPerSector) {
    where += ", outside this sector";
  } else if (*target < static_cast<int64_t>(kParameterBlockEnd)) {
    where += ", inside bytes 0 to 61, the jump and the parameter block";
  }
  // A short jump is two bytes; the NOP that pads it to the field's three
  // is custom, and systems start from the jump without it.
  if (s[0] == 0xEB && s[2] != kNop)
    where += ", without its NOP (byte 2 is " + Hex(s[2], 2) + ", not 90)";
  return {true, kind + where};
}

// Rows are int, while a 32-bit sector total can reach 4,294,967,295, so the end of the data area
// may not fit. Clamping keeps it a huge positive row, still past the disk's end, where a plain
// cast could turn it negative and hide the problem.
int ClampedRow(int64_t row) { return static_cast<int>(std::min<int64_t>(row, INT_MAX)); }

}  // namespace

// Displacements count from the end of the instruction, hence 2 and 3, and the casts to signed
// types make backward jumps work: EB FE gives 2 - 2 = 0, and E9 FD FF gives 3 - 3 = 0. Three bytes
// are required even for the two-byte short jump.
std::optional<int64_t> JumpTarget(std::span<const uint8_t> sector) {
  if (sector.size() < 3) return std::nullopt;
  if (sector[0] == 0xEB) return 2 + int64_t{static_cast<int8_t>(sector[1])};
  if (sector[0] == 0xE9) {
    return 3 + int64_t{static_cast<int16_t>(sector[1] | unsigned{sector[2]} << 8)};
  }
  return std::nullopt;
}

std::optional<IsoFile> ReadIsoDescriptors(std::span<const uint8_t> descriptors) {
  static constexpr std::string_view kStandard = "CD001";
  // The boot record's system identifier begins with these words, whatever follows.
  static constexpr std::string_view kElTorito = "EL TORITO ";
  constexpr uint8_t kBootRecord = 0, kTerminator = 255, kVersion = 1;
  // Compares text at an offset and is false when the text would run past the span, so a truncated
  // file simply fails to match.
  const auto holds = [&](size_t at, std::string_view text) {
    return at + text.size() <= descriptors.size() &&
           std::equal(text.begin(), text.end(),
                      descriptors.begin() + static_cast<std::ptrdiff_t>(at));
  };
  // The version byte sits after the type byte and "CD001", at `at + 6`. Its bounds test comes
  // first and also covers the type byte at `at`, which the loop reads only after this has returned
  // true.
  const auto isDescriptor = [&](size_t at) {
    const size_t version = at + 1 + kStandard.size();
    return version < descriptors.size() && holds(at + 1, kStandard) &&
           descriptors[version] == kVersion;
  };
  if (!isDescriptor(0)) return std::nullopt;
  // Stops at the first block that is no descriptor, at the terminator or where the bytes run out.
  // None of these undoes the finding that this is an ISO file: it is then returned with ElTorito
  // false.
  for (size_t i = 0; i < kIsoDescriptorsRead; ++i) {
    const size_t at = i * kIsoDescriptorBytes;
    if (!isDescriptor(at) || descriptors[at] == kTerminator) break;
    if (descriptors[at] == kBootRecord && holds(at + 7, kElTorito)) {
      return IsoFile{true};
    }
  }
  return IsoFile{};
}

BootSectorReport DescribeBootSector(std::span<const uint8_t> bytes,
                                    std::string_view groupSeparator) {
  // Zero-filled before the copy: input shorter than 512 bytes leaves zeros behind it, and an empty
  // span describes a sector of zeros.
  Sector s{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), s.size()), s.begin());
  BootSectorReport report;
  // The FAT12 reader's own verdict, taken before and apart from the problems collected below.
  // Neither is derived from the other.
  report.FileSystemKnown = ReadParameterBlock(s).has_value();
  std::vector<std::string>& problems = report.Problems;
  const auto field = [&](std::string name, int offset, int size, std::string value,
                         std::string meaning = {}) {
    report.Fields.push_back({std::move(name), offset, size, std::move(value), std::move(meaning)});
  };
  const auto number = [](int64_t value) { return std::to_string(value); };
  const auto bytesText = [&](int64_t count) { return ByteCountText(count, groupSeparator); };

  const Jump jump = ReadJump(s);
  field("Jump", 0, 3, HexBytes(s, 0, 3), jump.Meaning);
  if (!jump.Valid) problems.emplace_back(kNoJumpText);
  field("OEM name", 3, 8, StoredText(s, 3, 8), "The system that formatted the disk; read by none");

  const int64_t bytesPerSector = Le16(s, 11);
  const int64_t perCluster = s[13];
  const int64_t reserved = Le16(s, 14);
  const int64_t fats = s[16];
  const int64_t rootEntries = Le16(s, 17);
  const int64_t total16 = Le16(s, 19);
  const uint8_t media = s[21];
  const int64_t perFat = Le16(s, 22);
  const int64_t perTrack = Le16(s, 24);
  const int64_t heads = Le16(s, 26);
  // The 16-bit total wins whenever it is not 0; the 32-bit one is then neither used nor listed as
  // a field.
  const int64_t total = total16 != 0 ? total16 : int64_t{Le32(s, 32)};
  // In the block's own sectors, which need not be this disk's 512 bytes.
  const int64_t rootSectors =
      bytesPerSector == 0 ? 0 : (rootEntries * kEntryBytes + bytesPerSector - 1) / bytesPerSector;
  // Example: 1 reserved sector, 2 FATs of 9 sectors and 224 root entries (7,168 bytes, 14 sectors)
  // give 1 + 18 + 14 = 33. With 2,880 sectors in all and one sector a cluster, 2,847 clusters
  // remain. Sectors left over that do not fill a cluster are not counted.
  const int64_t dataStart = reserved + fats * perFat + rootSectors;  // sectors before the data
  // The clusters the block gives, as a system reading it counts them.
  const int64_t clusters = perCluster != 0 && bytesPerSector != 0 && total > dataStart
                               ? (total - dataStart) / perCluster
                               : 0;
  const auto notThisDisk = [&](int64_t value, int64_t ours) {
    return value == ours ? std::string() : "This disk has " + number(ours);
  };

  field("Bytes per sector", 11, 2, number(bytesPerSector),
        notThisDisk(bytesPerSector, kBytesPerSector));
  // A power of two has a single bit set, so clearing its lowest bit leaves 0: 4 & 3 is 0, but 6 &
  // 5 is 4. Zero would pass that test too and is ruled out first.
  const bool powerOfTwo = perCluster != 0 && (perCluster & (perCluster - 1)) == 0;
  field("Sectors per cluster", 13, 1, number(perCluster),
        perCluster == 0
            ? "None: the data area cannot be read"
            : bytesText(perCluster * bytesPerSector) + " a cluster, " +
                  CountText(clusters, "cluster") + (powerOfTwo ? "" : "; no power of two"));
  field("Reserved sectors", 14, 2, number(reserved),
        reserved == 0   ? "None: FAT 1 would start over the boot sector"
        : reserved == 1 ? "The boot sector alone"
                        : "The boot sector and " + number(reserved - 1) + " after it");
  field("FATs", 16, 1, number(fats),
        fats == 0   ? "None"
        : fats == 1 ? "FAT 1 alone"
        : fats == 2 ? "FAT 1 and a copy"
                    : "FAT 1 and " + number(fats - 1) + " copies");
  field("Root entries", 17, 2, number(rootEntries),
        rootEntries == 0      ? "None: no root folder"
        : bytesPerSector == 0 ? "No sector can hold them: the block gives sectors of 0 bytes"
                              : CountText(rootSectors, "sector"));
  field("Total sectors", 19, 2, number(total16),
        total16 == 0
            ? "0: the 32-bit total at byte 32 holds it"
            : bytesText(total16 * bytesPerSector) +
                  (total16 == kSectorsOnDisk ? "" : "; this disk has " + number(kSectorsOnDisk)));
  field("Media byte", 21, 1, "0x" + Hex(media, 2), MediaMeaning(media));
  // FAT 1's room, in entries for the clusters from 2 on.
  const int64_t fatRoom = std::max<int64_t>(0, perFat * bytesPerSector * 2 / 3 - kFirstCluster);
  // Example: 9 sectors of 512 bytes are 4,608 bytes, which hold 3,072 entries of twelve bits;
  // without the two reserved entries there is room for 3,070 clusters. A FAT too small for even
  // those two shows 0, not a negative count.
  field("Sectors per FAT", 22, 2, number(perFat),
        perFat == 0
            ? "None"
            : bytesText(perFat * bytesPerSector) + ", room for " + CountText(fatRoom, "cluster"));
  field("Sectors per track", 24, 2, number(perTrack), notThisDisk(perTrack, kSectorsPerTrack));
  field("Heads", 26, 2, number(heads), notThisDisk(heads, kHeads));
  field("Hidden sectors", 28, 4, number(Le32(s, 28)), "Sectors before this one; 0 on a floppy");
  if (total16 == 0) {
    field("Total sectors (32-bit)", 32, 4, number(total),
          bytesText(total * bytesPerSector) +
              (total == kSectorsOnDisk ? "" : "; this disk has " + number(kSectorsOnDisk)));
  }

  // This byte decides whether the bytes around it mean anything: the drive number before it and
  // the serial number after it are listed only for 0x29 or 0x28, the label and type only for 0x29.
  const uint8_t signature = s[38];
  if (signature == kExtendedBlock || signature == kShortExtendedBlock) {
    const uint8_t drive = s[36];
    field("Drive number", 36, 1, "0x" + Hex(drive, 2),
          drive == 0x00   ? "The first floppy drive"
          : drive == 0x80 ? "The first fixed disk"
                          : "");
    field("Extended block signature", 38, 1, "0x" + Hex(signature, 2),
          signature == kExtendedBlock ? "Serial number, label and type follow"
                                      : "The serial number alone follows");
    // Stored low byte first but shown high half first: bytes 78 56 34 12 read as 0x12345678 and
    // appear as "1234-5678".
    const uint32_t serial = Le32(s, 39);
    field("Serial number", 39, 4, Hex(serial >> 16, 4) + "-" + Hex(serial & 0xFFFF, 4));
    if (signature == kExtendedBlock) {
      // Trimmed only to recognise a blank label or "NO NAME"; the field's value still shows all 11
      // bytes with their padding.
      const std::string label = TrimRight(std::string(s.begin() + 43, s.begin() + 54));
      field("Label", 43, 11, StoredText(s, 43, 11),
            label.empty() || label == "NO NAME" ? "No label" : "");
      field("File-system type", 54, 8, StoredText(s, 54, 8), "Read by no file system");
    }
  } else {
    field("Extended block signature", 38, 1, "0x" + Hex(signature, 2),
          "None (0x29 or 0x28): no serial number or label");
  }
  const bool bootable = s[kBootSignatureAt] == 0x55 && s[kBootSignatureAt + 1] == 0xAA;
  field("Boot signature", static_cast<int>(kBootSignatureAt), 2, HexBytes(s, kBootSignatureAt, 2),
        bootable ? "A BIOS starts from this disk" : "Not 55 AA: a BIOS will not start from it");

  // What the block says of the disk, in the order a reader meets it.
  std::vector<std::string> given, ours;
  // Adds to both lists or to neither, so the nth item of `given` always answers the nth of `ours`
  // in the sentence built from them. The unit goes with the given value only, singular for 1.
  const auto against = [&](int64_t value, int64_t own, std::string_view one,
                           std::string_view many) {
    if (value == own) return;
    given.push_back(number(value) + " " + std::string(value == 1 ? one : many));
    ours.push_back(number(own));
  };
  against(bytesPerSector, kBytesPerSector, "byte a sector", "bytes a sector");
  against(total, kSectorsOnDisk, "sector in all", "sectors in all");
  against(perTrack, kSectorsPerTrack, "sector a track", "sectors a track");
  against(heads, kHeads, "head", "heads");
  if (!given.empty()) {
    problems.push_back("The parameter block does not describe this disk: it gives " +
                       Listed(given) + ", where this disk has " + Listed(ours) + ".");
  }
  // Zero is handled before the power-of-two test, since `powerOfTwo` is false for it as well and
  // the block would otherwise be faulted twice for one field.
  if (perCluster == 0) {
    problems.emplace_back("The parameter block gives no sectors a cluster: no file can be read.");
  } else if (!powerOfTwo) {
    problems.push_back("The parameter block gives " + number(perCluster) +
                       " sectors a cluster, which is no power of two.");
  }
  if (reserved == 0) {
    problems.emplace_back(
        "The parameter block gives no reserved sector: FAT 1 would start over the boot sector.");
  }
  if (fats == 0) problems.emplace_back("The parameter block gives no FAT.");
  if (perFat == 0) problems.emplace_back("The parameter block gives FATs of no sectors.");
  if (rootEntries == 0) {
    problems.emplace_back("The parameter block gives the root folder no entries.");
  }
  // Rows of this disk only when its sectors are this disk's size.
  if (bytesPerSector == kBytesPerSector && reserved > 0 && fats > 0 && perFat > 0) {
    // Rows count from 1 and sectors from 0, hence the + 1. With 1 reserved sector, 2 FATs of 9
    // sectors and a root folder of 14, FAT 1 takes rows 2 to 10, FAT 2 rows 11 to 19, the root
    // folder 20 to 33, and the data starts at row 34.
    for (int64_t copy = 1; copy <= fats; ++copy) {
      const int64_t first = reserved + (copy - 1) * perFat + 1;
      report.Areas.push_back(
          {"FAT " + number(copy), {ClampedRow(first), ClampedRow(first + perFat - 1)}});
    }
    const int64_t rootFirst = reserved + fats * perFat + 1;
    if (rootSectors > 0) {
      report.Areas.push_back(
          {"Root folder", {ClampedRow(rootFirst), ClampedRow(rootFirst + rootSectors - 1)}});
    }
    // Ends with the last whole cluster, not the last sector: with 2,847 sectors left and 2 a
    // cluster, 1,423 clusters cover 2,846 of them, and the last sector belongs to no area.
    if (clusters > 0) {
      report.Areas.push_back(
          {"Data", {ClampedRow(dataStart + 1), ClampedRow(dataStart + clusters * perCluster)}});
    }
    // Holds copies of the names, so rewording them for the sentence leaves the names in
    // `report.Areas` as they are.
    std::vector<std::string> past;
    for (const BootArea& area : report.Areas) {
      if (area.Rows.Last > kSectorsOnDisk) past.push_back(area.Name);
    }
    if (!past.empty()) {
      // "FAT 2" and "Root folder" read "FAT 2" and "the root folder" here.
      for (std::string& name : past) {
        if (name == "Root folder") name = "the root folder";
        if (name == "Data") name = "the data";
      }
      problems.push_back("The parameter block puts " + Listed(past) + " past the disk's end, row " +
                         number(kSectorsOnDisk) + ".");
    }
    // A block with 0 sectors a cluster also has no clusters but was reported above, so it is left
    // out here. What remains is a total that ends before the data starts, or that leaves less than
    // one cluster.
    if (perCluster > 0 && clusters == 0) {
      problems.emplace_back(
          "The parameter block leaves no room for a cluster after the root folder.");
    }
  }
  // Compares bytes with bytes, so it also holds for sectors of another size, unlike the areas
  // above. A cluster count above 0 already implies a sector size other than 0.
  if (perFat > 0 && clusters > 0) {
    // Twelve bits for each cluster from 0 on.
    const int64_t needed = ((clusters + kFirstCluster) * 3 + 1) / 2;
    // Example: 2,847 clusters and the two reserved entries need 2,849 × 1.5 = 4,273.5 bytes,
    // rounded up to 4,274; 9 sectors of 512 bytes hold 4,608, so no problem is added.
    const int64_t has = perFat * bytesPerSector;
    if (needed > has) {
      problems.push_back("FAT 1 is too small for its clusters: " + CountText(clusters, "cluster") +
                         " need " + bytesText(needed) + ", but it holds " +
                         GroupedDigits(has, groupSeparator) + ".");
    }
  }
  // Values from 0xF8 up add no problem, even where the field's meaning names another kind of disk;
  // only those below it, other than 0xF0, do.
  if (media != kMediaOfThisDisk && media < 0xF8) {
    problems.push_back("The media byte 0x" + Hex(media, 2) + " names no disk; this disk's is 0x" +
                       Hex(kMediaOfThisDisk, 2) + ".");
  }
  if (!bootable) problems.emplace_back(kNoBootSignatureText);
  return report;
}

}  // namespace sectorsmith
