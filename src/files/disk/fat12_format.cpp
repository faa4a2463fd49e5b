/*
 * Lays out an empty FAT12 file system for a 512-byte-sector disk and builds the image's bytes in
 * memory. The layout step settles the sizes and checks that they fit; the formatting step runs it
 * first, then checks the texts and the time, and only then writes the boot sector, the FATs and
 * the label entry. Failures come back as a sentence in Error, so a caller tests that before using
 * the rest. The volume serial is a hash of the inputs unless one is given, which makes equal
 * inputs produce equal images.
 */
#include "files/disk/fat12_format.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "files/disk/fat12_entries.h"

namespace sectorsmith {
namespace {

using namespace fat12_entries;

constexpr int32_t kSectorBytes = kBytesPerSector;
constexpr int32_t kEntriesPerSector = kSectorBytes / static_cast<int32_t>(kEntryBytes);
// The largest power of two that the one-byte field of the parameter block can hold.
constexpr int32_t kMaxSectorsPerCluster = 128;
constexpr int32_t kMaxFats = 2;
// The largest multiple of 16 that fits the 16-bit root entries field: 65520.
constexpr int32_t kMaxRootEntries = 0xFFF0;
constexpr int32_t kMaxReserved = 0xFFFF;
constexpr size_t kLabelBytes = 11;
constexpr size_t kOemBytes = 8;

// A disk that holds no system starts this: it says so and starts the
// next disk once a key is pressed.
//   xor ax,ax / mov ds,ax / mov si,message / cld
//   next: lodsb / test al,al / jz wait / mov ah,0Eh / mov bx,7 / int 10h / jmp next
//   wait: xor ax,ax / int 16h / int 19h
constexpr uint8_t kBootCode[] = {
    0x31, 0xC0, 0x8E, 0xD8, 0xBE, 0x5A, 0x7C, 0xFC, 0xAC, 0x84, 0xC0, 0x74, 0x09, 0xB4,
    0x0E, 0xBB, 0x07, 0x00, 0xCD, 0x10, 0xEB, 0xF2, 0x31, 0xC0, 0xCD, 0x16, 0xCD, 0x19,
};
constexpr char kBootMessage[] =
    "This disk holds no system to start.\r\nTake it out and press a key.\r\n";
// The boot code names its message by a fixed address, so the code must end exactly where the
// message is copied, at offset 0x5A. Code of another length needs that address changed too.
static_assert(kBootCodeAt + sizeof kBootCode == 0x5A);
// sizeof counts the message's closing zero, which the print loop needs to stop; it too must fit
// before the boot signature.
static_assert(kBootCodeAt + sizeof kBootCode + sizeof kBootMessage <= kBootCodeEnd);

// Low byte first, as FAT stores numbers. Bits above the 16th are dropped, which Put32 relies on
// when it passes its whole value for the lower half.
void Put16(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  Put16(bytes, at, value);
  Put16(bytes, at + 2, value >> 16);
}

// Copies `text` into the `width` bytes at `at`, padded with spaces.
void PutPadded(std::vector<uint8_t>& bytes, size_t at, std::string_view text, size_t width) {
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), width, uint8_t{' '});
  // Copies the text whole, without clipping to the width: a longer one would run into the next
  // field, so FormatFat12 checks lengths with FieldFault beforehand.
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// Empty when `value` lies in min..max, else why not.
std::string Within(const char* what, int32_t value, int32_t min, int32_t max) {
  if (value >= min && value <= max) return {};
  return std::string(what) + " must be " + std::to_string(min) + " to " + std::to_string(max) +
         ", not " + std::to_string(value);
}

// Empty when `text` may stand in a field of `width` bytes, else why not.
std::string FieldFault(const char* what, std::string_view text, size_t width,
                       std::string_view forbidden) {
  if (text.size() > width) {
    return std::string("the ") + what + " holds at most " + std::to_string(width) +
           " characters, not " + std::to_string(text.size());
  }
  for (const char c : text) {
    // Bytes above 0x7F are refused whether char is signed (they are then below 0x20) or unsigned
    // (above 0x7E).
    if (c < 0x20 || c > 0x7E) {
      return std::string("the ") + what + " may hold printable ASCII characters only";
    }
    if (forbidden.find(c) != std::string_view::npos) {
      return std::string("the ") + what + " cannot hold \"" + c + "\"";
    }
  }
  return {};
}

}  // namespace

// An option left unset takes the named format's standard value, or 1.44M's when the format has no
// name. The checks run in order and the first to fail decides the message; the shape may be partly
// filled by then, so it counts only when Error is empty.
FatLayout LayFat12(const DiskFormat& format, const FatFormatOptions& options) {
  FatLayout layout;
  const NamedFormat* named = NamedFormatOf(format);
  const FatParameters standard = named ? named->Fat : NamedFormatOf(kFloppy144)->Fat;
  const auto fail = [&](std::string why) {
    layout.Error = "No FAT12 file system fits " + FormatText(format) + ": " + why + ".";
    return layout;
  };
  if (!WithinLimits(format)) return fail("it is no floppy a PC can address");
  if (format.BytesPerSector != kSectorBytes) {
    return fail("its sectors hold " + std::to_string(format.BytesPerSector) +
                " bytes, and the file system is laid on 512-byte sectors only");
  }

  FatShape& shape = layout.Shape;
  shape.Format = format;
  shape.SectorsPerCluster = options.SectorsPerCluster.value_or(standard.SectorsPerCluster);
  shape.RootEntries = options.RootEntries.value_or(standard.RootEntries);
  shape.FatCount = options.Fats.value_or(standard.Fats);
  shape.ReservedSectors = options.ReservedSectors.value_or(standard.ReservedSectors);
  layout.MediaDescriptor = standard.MediaDescriptor;

  const int32_t cluster = shape.SectorsPerCluster;
  // Taking 1 away flips the lowest set bit and those below it, so the AND is 0 only for a single
  // set bit: 4 & 3 is 0, 6 & 5 is 4. Zero would pass that test too, hence the range check first.
  if (cluster < 1 || cluster > kMaxSectorsPerCluster || (cluster & (cluster - 1)) != 0) {
    return fail("sectors per cluster must be a power of two from 1 to 128, not " +
                std::to_string(cluster));
  }
  if (std::string why = Within("the number of FATs", shape.FatCount, 1, kMaxFats); !why.empty()) {
    return fail(why);
  }
  if (std::string why = Within("reserved sectors", shape.ReservedSectors, 1, kMaxReserved);
      !why.empty()) {
    return fail(why + " (the boot sector is the first)");
  }
  // Whole sectors are required because the division below drops any remainder: 230 entries would
  // get 14 sectors, room for only 224.
  if (shape.RootEntries < kEntriesPerSector || shape.RootEntries > kMaxRootEntries ||
      shape.RootEntries % kEntriesPerSector != 0) {
    return fail("root entries must fill whole sectors of 16 entries, 16 to 65520, not " +
                std::to_string(shape.RootEntries));
  }

  // The fewest FAT sectors with an entry for each cluster the disk then
  // has room for, the two reserved entries first.
  const int32_t total = format.SectorsOnDisk();
  const int32_t fixed = shape.ReservedSectors + shape.RootEntries / kEntriesPerSector;
  // A larger FAT leaves fewer clusters to number, so sizes are tried upwards. The loop ends
  // because each step takes at least one sector from the data area, until a size fits or no
  // cluster does.
  for (int32_t sectors = 1;; ++sectors) {
    const int32_t data = total - fixed - shape.FatCount * sectors;
    if (data < cluster) {
      return fail("the boot sector, reserved sectors, FATs and root folder leave no room for a "
                  "cluster of " + std::to_string(cluster) + " sectors");
    }
    const int32_t clusters = data / cluster;
    // An entry takes 12 bits, so n entries need n * 3 / 2 bytes; both sides are doubled to stay in
    // whole numbers. With 2880 sectors, 1 reserved, 224 root entries, two FATs and 1 sector a
    // cluster, 8 FAT sectors fail (2851 * 3 = 8553 over 8192) and 9 pass (2849 * 3 = 8547 within
    // 9216), leaving 2847 clusters.
    if ((int64_t{clusters} + 2) * 3 <= int64_t{sectors} * kSectorBytes * 2) {
      shape.SectorsPerFat = sectors;
      shape.ClusterCount = clusters;
      break;
    }
  }
  // For example, 5760 sectors with 1 reserved, 240 root entries and two FATs give 5710 clusters of
  // 1 sector, which is refused, but 2863 clusters of 2 sectors, which pass.
  if (shape.ClusterCount > kMaxFat12Clusters) {
    return fail("it would have " + std::to_string(shape.ClusterCount) +
                " clusters, and FAT12 numbers at most " + std::to_string(kMaxFat12Clusters) +
                "; give more sectors per cluster");
  }
  return layout;
}

namespace {

// FNV-1a over what makes the disk: the same inputs, the same serial.
class SerialHash {
 public:
  void Mix(uint64_t value) {
    // Takes the bytes lowest first by shifting, so the hash does not depend on the machine's byte
    // order; the multiplication wraps at 32 bits by design.
    for (int i = 0; i < 8; ++i) hash_ = (hash_ ^ static_cast<uint8_t>(value >> (8 * i))) * 16777619u;
  }
  void Mix(std::string_view text) {
    // Each character goes in as a 64-bit value, itself and seven zero bytes. The cast keeps the
    // result the same whether char is signed or not.
    for (const char c : text) Mix(static_cast<uint8_t>(c));
  }
  uint32_t Get() const { return hash_; }

 private:
  uint32_t hash_ = 2166136261u;
};

// Hashes the settled shape, so an option left out and the same value given outright yield one
// serial. The FAT size and cluster count follow from these values and need no mixing. Changing the
// order or adding a value changes the serial of every disk.
SerialHash ShapeHash(const FatLayout& layout, const FatFormatOptions& options) {
  SerialHash hash;
  const FatShape& shape = layout.Shape;
  for (const int64_t value :
       {int64_t{shape.Format.Cylinders}, int64_t{shape.Format.Heads},
        int64_t{shape.Format.SectorsPerTrack}, int64_t{shape.SectorsPerCluster},
        int64_t{shape.RootEntries}, int64_t{shape.FatCount}, int64_t{shape.ReservedSectors},
        options.Time}) {
    hash.Mix(static_cast<uint64_t>(value));
  }
  hash.Mix(options.Label);
  return hash;
}

}  // namespace

// Only carries the settings over; their ranges are checked later, by LayFat12 and FormatFat12.
FatFormatOptions FormatOptionsOf(const FileSystemFormat& format, int64_t time) {
  FatFormatOptions options;
  options.Label = format.Label;
  options.Serial = format.Serial;
  options.Oem = format.Oem;
  options.RootEntries = format.RootEntries;
  options.SectorsPerCluster = format.ClusterSectors;
  options.Fats = format.Fats;
  options.ReservedSectors = format.Reserved;
  options.Time = time;
  return options;
}

uint32_t FormatSerial(const FatLayout& layout, const FatFormatOptions& options) {
  return ShapeHash(layout, options).Get();
}

// Covers the OEM name and the files as well, in the order given: the same files listed in another
// order yield another serial.
uint32_t FormatSerial(const FatLayout& layout, const FatFormatOptions& options,
                      std::span<const SerialPart> files) {
  SerialHash hash = ShapeHash(layout, options);
  // Each text ends with a zero, so that no two lists of names run together
  // into the same bytes.
  hash.Mix(options.Oem);
  hash.Mix(uint64_t{0});
  for (const SerialPart& file : files) {
    hash.Mix(file.Path);
    hash.Mix(uint64_t{0});
    hash.Mix(file.Size);
    hash.Mix(static_cast<uint64_t>(file.Time));
  }
  return hash.Get();
}

// All checks come before the first byte is allocated, so on failure Bytes stays empty. On success
// it holds the whole disk, every sector included.
FormattedDisk FormatFat12(const DiskFormat& format, const FatFormatOptions& options) {
  FormattedDisk disk;
  const FatLayout layout = LayFat12(format, options);
  if (!layout.Error.empty()) {
    disk.Error = layout.Error;
    return disk;
  }
  std::string why = FieldFault("volume label", options.Label, kLabelBytes, "\"*+,./:;<=>?[\\]|");
  if (why.empty() && !options.Label.empty() && options.Label.front() == ' ') {
    why = "the volume label cannot start with a space";
  }
  if (why.empty()) why = FieldFault("OEM name", options.Oem, kOemBytes, "");
  const std::optional<EntryTime> time = EntryTimeOf(options.Time);
  // An unusable time is refused even without a label, when no folder entry would hold it. Past
  // this check the time is known to be set, so the label entry can read it directly.
  if (why.empty() && !time) {
    why = "the time " + std::to_string(options.Time) +
          " lies outside 1980 to 2107, the years a folder entry holds";
  }
  if (!why.empty()) {
    disk.Error = "Cannot format the disk: " + why + ".";
    return disk;
  }

  const FatShape& shape = layout.Shape;
  std::vector<uint8_t>& bytes = disk.Bytes;
  // The zeros do much of the formatting: a zero FAT entry is a free cluster, and a zero first byte
  // ends the root folder. Only what differs from zero is written below.
  bytes.assign(static_cast<size_t>(format.Bytes()), 0);

  // Sector 1: the jump over the parameter block, the block, the boot code.
  bytes[0] = 0xEB;
  // The jump counts from the byte after its two: 2 + 0x3C = 0x3E, where the boot code starts.
  bytes[1] = 0x3C;
  bytes[2] = 0x90;
  PutPadded(bytes, kOemNameAt, options.Oem.empty() ? kDefaultOemName : options.Oem, kOemBytes);
  Put16(bytes, kBytesPerSectorAt, static_cast<uint32_t>(format.BytesPerSector));
  bytes[kSectorsPerClusterAt] = static_cast<uint8_t>(shape.SectorsPerCluster);
  Put16(bytes, kReservedSectorsAt, static_cast<uint32_t>(shape.ReservedSectors));
  bytes[kFatCountAt] = static_cast<uint8_t>(shape.FatCount);
  Put16(bytes, kRootEntriesAt, static_cast<uint32_t>(shape.RootEntries));
  Put16(bytes, kTotalSectors16At, static_cast<uint32_t>(format.SectorsOnDisk()));
  bytes[kMediaAt] = layout.MediaDescriptor;
  Put16(bytes, kSectorsPerFatAt, static_cast<uint32_t>(shape.SectorsPerFat));
  Put16(bytes, kSectorsPerTrackAt, static_cast<uint32_t>(format.SectorsPerTrack));
  Put16(bytes, kHeadsAt, static_cast<uint32_t>(format.Heads));
  // The hidden sectors and the 32-bit sector count stay 0; drive 0 (byte
  // 36) is the first floppy drive.
  bytes[kExtendedSignatureAt] = kExtendedSignature;
  Put32(bytes, kSerialAt, options.Serial.value_or(FormatSerial(layout, options)));
  PutPadded(bytes, kLabelAt, options.Label.empty() ? "NO NAME" : options.Label, kLabelBytes);
  PutPadded(bytes, kTypeAt, "FAT12", kTypeBytes);
  std::copy(std::begin(kBootCode), std::end(kBootCode), bytes.begin() + kBootCodeAt);
  std::copy(std::begin(kBootMessage), std::end(kBootMessage),
            bytes.begin() + kBootCodeAt + sizeof kBootCode);
  bytes[kBootCodeEnd] = 0x55;  // the boot signature ends the sector
  bytes[kBootCodeEnd + 1] = 0xAA;

  // Each FAT: entry 0 holds the media descriptor, entry 1 the end of a
  // chain; every cluster is free.
  for (int copy = 1; copy <= shape.FatCount; ++copy) {
    // Two 12-bit entries share these three bytes. With a descriptor of 0xF0 they are F0 FF FF,
    // read as 0xFF0 and 0xFFF. Each copy gets the same bytes, as a reader reports copies that
    // differ.
    const size_t at = static_cast<size_t>(shape.OffsetOf(shape.Fat(copy).First));
    bytes[at] = layout.MediaDescriptor;
    bytes[at + 1] = 0xFF;
    bytes[at + 2] = 0xFF;
  }

  // Without a label the root folder stays empty, and only the boot sector says "NO NAME". With
  // one, its entry comes first, its cluster and size left 0.
  if (!options.Label.empty()) {
    const size_t at = static_cast<size_t>(shape.OffsetOf(shape.RootFolder().First));
    PutPadded(bytes, at, options.Label, kLabelBytes);
    bytes[at + kAttributesAt] = kVolumeLabel;
    for (const size_t field : {kCreatedTimeAt, kWrittenTimeAt}) Put16(bytes, at + field, time->Time);
    for (const size_t field : {kCreatedDateAt, kReadDateAt, kWrittenDateAt}) {
      Put16(bytes, at + field, time->Date);
    }
  }
  return disk;
}

// Takes exactly the form "1A2B-3C4D", in either letter case, giving 0x1A2B3C4D. Eight digits of 4
// bits fill the 32 bits, so nothing overflows.
std::optional<uint32_t> ParseVolumeSerial(std::string_view text) {
  if (text.size() != 9 || text[4] != '-') return std::nullopt;
  uint32_t serial = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == 4) continue;
    const char c = text[i];
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    serial = serial << 4 | digit;
  }
  return serial;
}

// Leading zeros are kept, 0x2A giving "0000-002A", so ParseVolumeSerial reads each result back to
// the same number.
std::string VolumeSerialText(uint32_t serial) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (int shift = 28; shift >= 0; shift -= 4) {
    text += kDigits[serial >> shift & 0xF];
    if (shift == 16) text += '-';
  }
  return text;
}

// Reads the seconds as UTC, with no time zone applied. The limits are those of the 7-bit year,
// 1980 + 127 = 2107.
std::optional<EntryTime> EntryTimeOf(int64_t seconds) {
  using namespace std::chrono;
  // 1980-01-01 00:00:00 to 2107-12-31 23:59:59.
  if (seconds < 315532800 || seconds > 4354819199) return std::nullopt;
  const sys_seconds at{std::chrono::seconds{seconds}};
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const int year = static_cast<int>(date.year());
  const hh_mm_ss clock{at - day};
  // The date packs year, month and day as 7, 4 and 5 bits, so 1980-01-01 is 0x0021. The time packs
  // hours, minutes and half seconds as 5, 6 and 5 bits: 13:45:31 becomes 0x6DAF, and its odd
  // second is lost.
  return EntryTime{
      static_cast<uint16_t>((year - 1980) << 9 | static_cast<int>(unsigned{date.month()}) << 5 |
                            static_cast<int>(unsigned{date.day()})),
      static_cast<uint16_t>(clock.hours().count() << 11 | clock.minutes().count() << 5 |
                            clock.seconds().count() / 2)};
}

}  // namespace sectorsmith
