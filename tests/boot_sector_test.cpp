/*
 * Checks the decoding of a FAT12 boot sector against three standards: a table of expected texts,
 * rules that hold for arbitrary bytes, and what mtools and dosfstools print for the same image. In
 * the tests on real images, mkfs.fat formats a floppy in the fixture's folder, its bytes are read
 * back, and DescribeBootSector turns them into a report of fields, areas and problems.
 * ReadParameterBlock decodes the same bytes a second time, and the two must agree on whether the
 * file system can be read. The recognition of ISO 9660 descriptors is tested apart from this, on
 * bytes built in memory.
 */
#include "files/disk/boot_sector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <ostream>
#include <regex>

#include "fat_image_test.h"
#include "fat_tools.h"
#include "files/disk/disk_checks.h"
#include "files/disk/fat12.h"
#include "layout/base/text.h"

namespace sectorsmith {
// GoogleTest finds this by the argument's type when a comparison of areas fails, and prints names
// and rows instead of raw bytes. It stands outside the unnamed namespace because that lookup does
// not reach into one.
void PrintTo(const BootArea& a, std::ostream* os) {
  *os << "{\"" << a.Name << "\", " << a.Rows.First << " to " << a.Rows.Last << "}";
}

namespace {

using Bytes = std::vector<uint8_t>;
using Areas = std::vector<BootArea>;
using Texts = std::vector<std::string>;

// The pointer leads into the report, which must outlive it. Null means no field of that name, so
// callers check before they read; of two fields with one name the first is given.
const BootField* FieldNamed(const BootSectorReport& report, const std::string& name) {
  for (const BootField& field : report.Fields) {
    if (field.Name == name) return &field;
  }
  return nullptr;
}

// A field as a case expects it; a null meaning is not looked at.
struct Expected {
  // Null and "" differ for a meaning: null leaves it unchecked, while "" demands that the field
  // has none.
  const char* Name;
  const char* Value;
  const char* Meaning = nullptr;
};

class BootSectorTest : public FatImageTest {
 protected:
  // Sector 1 of a floppy that mkfs.fat formats as FAT12, `kib` KiB long.
  Bytes Formatted(const std::string& name, const std::vector<std::string>& options, int kib) {
    // With -C, mkfs.fat creates the file itself and takes its size in KiB as the last argument, so
    // the image and the size must follow the options. 1440 KiB make 2880 sectors of 512 bytes.
    const std::string image = dir_.Path(name);
    std::vector<std::string> arguments{"-C", "-F", "12"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(image);
    arguments.push_back(std::to_string(kib));
    MustRun("mkfs.fat", arguments);
    Bytes sector = ReadBytes(image);
    // The whole image was read; only the boot sector is kept, so a case can change bytes by their
    // offset in the sector.
    sector.resize(kBytesPerSector);
    return sector;
  }
};

// The layout of a 1.44 MB floppy in map rows, which count from 1: one boot sector, two FATs of 9
// sectors, then 224 root entries of 32 bytes, which fill 14 sectors. The data runs from row 34 to
// the last row.
const Areas kFloppyAreas = {
    {"FAT 1", {2, 10}}, {"FAT 2", {11, 19}}, {"Root folder", {20, 33}}, {"Data", {34, 2880}}};

// Each sector of the table, decoded: the problems in the map's words, the
// areas as rows, and whether the reader takes it. Where the reader does,
// the areas are the rows its shape gives.
TEST_F(BootSectorTest, EachSectorIsDecodedWithItsAreasAndProblems) {
  const Bytes floppy = Formatted("floppy.img", {"-n", "MYDISK", "-i", "1234ABCD"}, 1440);
  const Bytes small = Formatted("720.img", {}, 720);
  // Works on a copy, so no case sees another's changes and each differs from a good floppy in just
  // the bytes it names.
  const auto changed = [&](std::function<void(Bytes&)> change) {
    Bytes sector = floppy;
    change(sector);
    return sector;
  };
  const auto set16 = [&](size_t at, uint16_t value) {
    // The sector stores numbers low byte first: 2000 is 0x07D0, so set16(22, 2000) writes D0 to
    // byte 22 and 07 to byte 23.
    return changed([=](Bytes& b) { b[at] = static_cast<uint8_t>(value), b[at + 1] = value >> 8; });
  };
  const auto set8 = [&](size_t at, uint8_t value) {
    return changed([=](Bytes& b) { b[at] = value; });
  };
  const std::string notThisDisk = "The parameter block does not describe this disk: it gives ";
  struct Case {
    const char* Name;
    Bytes Sector;
    bool Known;
    sectorsmith::Areas Rows;
    Texts Problems;
    std::vector<Expected> Fields = {};
  };
  // Expected numbers follow from the block. A short jump counts from byte 2, so EB 3C lands on 2 +
  // 60 = 62 and EB FE, which is -2, on 0; a near jump counts from byte 3. FAT12 takes one and a
  // half bytes an entry and keeps two entries back: 9 sectors, 4,608 bytes, hold 3072 entries,
  // room for 3070 clusters. With 8 sectors a FAT, 2849 clusters need 2851 entries, 4,277 bytes,
  // but only 4,096 are there.
  const Case cases[] = {
      {"a mkfs.fat floppy",
       floppy,
       true,
       kFloppyAreas,
       {},
       {{"Jump", "EB 3C 90", "Short jump to byte 62"},
        {"OEM name", "\"mkfs.fat\""},
        {"Bytes per sector", "512", ""},
        {"Sectors per cluster", "1", "512 bytes a cluster, 2847 clusters"},
        {"Reserved sectors", "1", "The boot sector alone"},
        {"FATs", "2", "FAT 1 and a copy"},
        {"Root entries", "224", "14 sectors"},
        {"Total sectors", "2880", "1,474,560 bytes"},
        {"Media byte", "0xF0", "3.5-inch floppy, 1.44 MB or 2.88 MB"},
        {"Sectors per FAT", "9", "4,608 bytes, room for 3070 clusters"},
        {"Sectors per track", "18", ""},
        {"Heads", "2", ""},
        {"Hidden sectors", "0"},
        {"Drive number", "0x00", "The first floppy drive"},
        {"Extended block signature", "0x29"},
        {"Serial number", "1234-ABCD"},
        {"Label", "\"MYDISK     \"", ""},
        {"File-system type", "\"FAT12   \""},
        {"Boot signature", "55 AA", "A BIOS starts from this disk"}}},
      {"no 55 AA",
       changed([](Bytes& b) { b[510] = 0x55, b[511] = 0x00; }),
       true,
       kFloppyAreas,
       {std::string(kNoBootSignatureText)},
       {{"Boot signature", "55 00", "Not 55 AA: a BIOS will not start from it"}}},
      {"a 720 KB floppy's",
       small,
       false,
       {{"FAT 1", {2, 4}}, {"FAT 2", {5, 7}}, {"Root folder", {8, 14}}, {"Data", {15, 1440}}},
       {notThisDisk +
        "1440 sectors in all and 9 sectors a track, where this disk has 2880 and 18."},
       {{"Total sectors", "1440", "737,280 bytes; this disk has 2880"},
        {"Media byte", "0xF9", "3.5-inch floppy, 720 KB, or 5.25-inch, 1.2 MB"},
        {"Sectors per track", "9", "This disk has 18"}}},
      {"zero bytes",
       {},
       false,
       {},
       {std::string(kNoJumpText),
        notThisDisk + "0 bytes a sector, 0 sectors in all, 0 sectors a track and 0 heads, where "
                      "this disk has 512, 2880, 18 and 2.",
        "The parameter block gives no sectors a cluster: no file can be read.",
        "The parameter block gives no reserved sector: FAT 1 would start over the boot sector.",
        "The parameter block gives no FAT.", "The parameter block gives FATs of no sectors.",
        "The parameter block gives the root folder no entries.",
        "The media byte 0x00 names no disk; this disk's is 0xF0.",
        std::string(kNoBootSignatureText)},
       {{"Jump", "00 00 00", "No jump (EB xx 90 or E9 xx xx)"},
        {"Extended block signature", "0x00", "None (0x29 or 0x28): no serial number or label"}}},
      {"no sector a cluster",
       set8(13, 0),
       false,
       {{"FAT 1", {2, 10}}, {"FAT 2", {11, 19}}, {"Root folder", {20, 33}}},
       {"The parameter block gives no sectors a cluster: no file can be read."},
       {{"Sectors per cluster", "0", "None: the data area cannot be read"}}},
      {"3 sectors a cluster",
       set8(13, 3),
       false,
       {{"FAT 1", {2, 10}}, {"FAT 2", {11, 19}}, {"Root folder", {20, 33}}, {"Data", {34, 2880}}},
       {"The parameter block gives 3 sectors a cluster, which is no power of two."}},
      {"a FAT too small for its clusters",
       set16(22, 8),
       false,
       {{"FAT 1", {2, 9}}, {"FAT 2", {10, 17}}, {"Root folder", {18, 31}}, {"Data", {32, 2880}}},
       {"FAT 1 is too small for its clusters: 2849 clusters need 4,277 bytes, but it holds "
        "4,096."}},
      {"FATs past the disk's end",
       set16(22, 2000),
       false,
       {{"FAT 1", {2, 2001}}, {"FAT 2", {2002, 4001}}, {"Root folder", {4002, 4015}}},
       {"The parameter block puts FAT 2 and the root folder past the disk's end, row 2880.",
        "The parameter block leaves no room for a cluster after the root folder."}},
      {"a 2.88 MB floppy's count of sectors",
       set16(19, 5760),
       false,
       {{"FAT 1", {2, 10}}, {"FAT 2", {11, 19}}, {"Root folder", {20, 33}}, {"Data", {34, 5760}}},
       {notThisDisk + "5760 sectors in all, where this disk has 2880.",
        "The parameter block puts the data past the disk's end, row 2880.",
        "FAT 1 is too small for its clusters: 5727 clusters need 8,594 bytes, but it holds "
        "4,608."}},
      {"2880 sectors in the 32-bit count",
       changed([](Bytes& b) { b[19] = b[20] = 0, b[32] = 0x40, b[33] = 0x0B; }),
       true,
       kFloppyAreas,
       {},
       {{"Total sectors", "0", "0: the 32-bit total at byte 32 holds it"},
        {"Total sectors (32-bit)", "2880", "1,474,560 bytes"}}},
      {"a near jump",
       changed([](Bytes& b) { b[0] = 0xE9, b[1] = 0x3B, b[2] = 0x00; }),
       true,
       kFloppyAreas,
       {},
       {{"Jump", "E9 3B 00", "Near jump to byte 62"}}},
      {"a jump back into the block",
       changed([](Bytes& b) { b[1] = 0xFE; }),
       true,
       kFloppyAreas,
       {},
       {{"Jump", "EB FE 90",
         "Short jump to byte 0, inside bytes 0 to 61, the jump and the parameter block"}}},
      // The NOP after a short jump is custom; without it the jump is one.
      {"a short jump without its 90",
       set8(2, 0x00),
       true,
       kFloppyAreas,
       {},
       {{"Jump", "EB 3C 00", "Short jump to byte 62, without its NOP (byte 2 is 00, not 90)"}}},
      {"a short jump and the OEM name's first letter",
       set8(2, 0x4D),
       true,
       kFloppyAreas,
       {},
       {{"Jump", "EB 3C 4D", "Short jump to byte 62, without its NOP (byte 2 is 4D, not 90)"}}},
      {"no jump but a NOP",
       changed([](Bytes& b) { b[0] = 0xEA; }),
       true,
       kFloppyAreas,
       {std::string(kNoJumpText)},
       {{"Jump", "EA 3C 90", "No jump (EB xx 90 or E9 xx xx)"}}},
      // Sectors of another size: the root folder and the clusters counted
      // in them, as mkfs.fat -S 1024 lays them out.
      {"1024-byte sectors",
       changed([](Bytes& b) {
         // Bytes 11 and 12 now read 0x0400, 1024, and bytes 19 and 20 read 0x05A0, 1440. The
         // root's 7,168 bytes then fill 7 sectors, and 1440 - 1 - 2 * 3 - 7 leaves 1426 clusters.
         // No areas are expected, since map rows are 512 bytes and these sectors are not.
         b[12] = 0x04, b[19] = 0xA0, b[20] = 0x05, b[22] = 3;
       }),
       false,
       {},
       {notThisDisk + "1024 bytes a sector and 1440 sectors in all, where this disk has 512 and "
                      "2880."},
       {{"Root entries", "224", "7 sectors"},
        {"Sectors per cluster", "1", "1,024 bytes a cluster, 1426 clusters"},
        {"Sectors per FAT", "3", "3,072 bytes, room for 2046 clusters"}}},
      {"sectors of no bytes",
       set16(11, 0),
       false,
       {},
       {notThisDisk + "0 bytes a sector, where this disk has 512."},
       {{"Root entries", "224", "No sector can hold them: the block gives sectors of 0 bytes"},
        {"Sectors per cluster", "1", "0 bytes a cluster, 0 clusters"}}},
      {"a media byte of no disk",
       set8(21, 0x12),
       true,
       kFloppyAreas,
       {"The media byte 0x12 names no disk; this disk's is 0xF0."},
       {{"Media byte", "0x12", "Names no disk"}}},
      {"the short extended block",
       set8(38, 0x28),
       true,
       kFloppyAreas,
       {},
       {{"Extended block signature", "0x28", "The serial number alone follows"},
        {"Serial number", "1234-ABCD"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const BootSectorReport report = DescribeBootSector(c.Sector);
    EXPECT_EQ(report.Problems, c.Problems);
    EXPECT_EQ(report.Areas, c.Rows);
    EXPECT_EQ(report.FileSystemKnown, c.Known);
    for (const Expected& want : c.Fields) {
      const BootField* field = FieldNamed(report, want.Name);
      // A missing field ends the whole test here, because the lines below read through the
      // pointer.
      ASSERT_NE(field, nullptr) << want.Name;
      EXPECT_EQ(field->Value, want.Value) << want.Name;
      if (want.Meaning) {
        EXPECT_EQ(field->Meaning, want.Meaning) << want.Name;
      }
    }
    // The reader and the panel agree on the block.
    const std::optional<FatShape> shape = ReadParameterBlock(c.Sector);
    // This has to stop the test on a mismatch: the areas are compared only where the reader gives
    // a shape, so a wrong refusal would otherwise skip that comparison.
    ASSERT_EQ(shape.has_value(), report.FileSystemKnown);
    if (shape) {
      Areas fromShape;
      for (int copy = 1; copy <= shape->FatCount; ++copy) {
        fromShape.push_back({"FAT " + std::to_string(copy), shape->Fat(copy)});
      }
      fromShape.push_back({"Root folder", shape->RootFolder()});
      // Clusters are numbered from 2, so the last one is ClusterCount + 1: 2847 clusters end with
      // number 2848, on row 2880. The sectors the reader accepts in this table all have one sector
      // a cluster, so no sector is left over between the last cluster and the end of the data.
      fromShape.push_back(
          {"Data", {shape->FirstDataRow(), shape->Cluster(shape->ClusterCount + 1).Last}});
      EXPECT_EQ(report.Areas, fromShape);
    }
  }
  // Whether the extended block is there decides which fields follow it.
  const auto names = [](const BootSectorReport& report) {
    Texts list;
    for (const BootField& field : report.Fields) list.push_back(field.Name);
    return list;
  };
  EXPECT_EQ(names(DescribeBootSector(floppy)),
            (Texts{"Jump", "OEM name", "Bytes per sector", "Sectors per cluster",
                   "Reserved sectors", "FATs", "Root entries", "Total sectors", "Media byte",
                   "Sectors per FAT", "Sectors per track", "Heads", "Hidden sectors",
                   "Drive number", "Extended block signature", "Serial number", "Label",
                   "File-system type", "Boot signature"}));
  // Signature 0x28 announces a serial number but no label and no file-system type, which takes two
  // of the nineteen fields away. Without a known signature four are gone, though the signature's
  // own field stays, as the case of zero bytes shows.
  EXPECT_EQ(names(DescribeBootSector(set8(38, 0x28))).size(), 17u);
  EXPECT_EQ(names(DescribeBootSector(set8(38, 0x00))).size(), 15u);
}

// A span shorter than a sector reads as zeros past its end, and one longer
// is read to byte 511 alone.
TEST_F(BootSectorTest, OnlyTheFirstSectorIsRead) {
  const Bytes floppy = Formatted("floppy.img", {}, 1440);
  const auto same = [](const BootSectorReport& a, const BootSectorReport& b) {
    return a.Fields == b.Fields && a.Areas == b.Areas && a.Problems == b.Problems &&
           a.FileSystemKnown == b.FileSystemKnown;
  };
  EXPECT_TRUE(same(DescribeBootSector({}), DescribeBootSector(Bytes(kBytesPerSector, 0))));
  // The first 62 bytes are the jump and the parameter block with its extension. The cut also loses
  // 55 AA at the end, so both reports must name the missing signature.
  Bytes cut(floppy.begin(), floppy.begin() + 62);
  Bytes zeroed = floppy;
  std::fill(zeroed.begin() + 62, zeroed.end(), 0);
  EXPECT_TRUE(same(DescribeBootSector(cut), DescribeBootSector(zeroed)));
  Bytes longer = floppy;
  // The filler is not zero, so a read past byte 511 would have something to pick up.
  longer.resize(4 * kBytesPerSector, 0xAB);
  EXPECT_TRUE(same(DescribeBootSector(longer), DescribeBootSector(floppy)));
}

// Any bytes at all: fields in the sector's order, inside it, each named;
// areas of at least a row; a problem for every block the reader refuses.
TEST(BootSectorBytes, AnyBytesAreDescribedWithinTheSector) {
  for (uint32_t seed = 0; seed < 300; ++seed) {
    // Lengths go up in steps of 7 and wrap at 600, so there are empty spans, ones cut inside the
    // block and ones longer than a sector: seed 80 gives 560 bytes, seed 86 gives 2.
    Bytes sector = Noise(seed, static_cast<size_t>(seed * 7 % 600));
    // Some with a block of this disk's geometry and noise in the rest.
    if (seed % 3 == 0 && sector.size() >= 28) {
      // These are 512 bytes a sector (0x0200), 2880 sectors (0x0B40), 18 sectors a track and 2
      // heads. Pure noise would hardly ever match the disk, and the checks behind that match would
      // go untried. The last byte written is 27, hence the minimum of 28: seed 3 has 21 bytes and
      // stays noise, seed 6 has 42.
      sector[11] = 0x00, sector[12] = 0x02, sector[19] = 0x40, sector[20] = 0x0B;
      sector[24] = 18, sector[25] = 0, sector[26] = 2, sector[27] = 0;
    }
    SCOPED_TRACE("seed " + std::to_string(seed));
    const BootSectorReport report = DescribeBootSector(sector);
    int next = 0;
    for (const BootField& field : report.Fields) {
      EXPECT_FALSE(field.Name.empty());
      // `next` is the first byte after the previous field. Gaps are allowed, but a field that
      // overlaps or precedes the one before it fails: after two bytes at 11, the next may start at
      // 13 or later.
      EXPECT_GE(field.Offset, next) << field.Name;
      EXPECT_LE(field.Offset + field.Size, kBytesPerSector) << field.Name;
      next = field.Offset + field.Size;
    }
    for (const BootArea& area : report.Areas) {
      // Row 1 is the boot sector itself. A block with no reserved sector would put FAT 1 there,
      // and that must come out as a problem, not as an area.
      EXPECT_GE(area.Rows.First, 2) << area.Name;
      EXPECT_FALSE(area.Rows.Empty()) << area.Name;
    }
    EXPECT_EQ(report.FileSystemKnown, ReadParameterBlock(sector).has_value());
    if (!report.FileSystemKnown) {
      EXPECT_FALSE(report.Problems.empty());
    }
  }
}

// An ISO 9660 file's volume descriptors, made here as the format lays them
// out: a type byte, "CD001", version 1; El Torito's boot record names its
// standard at byte 7.
TEST(IsoDescriptors, AnIso9660FileIsToldFromItsVolumeDescriptors) {
  const auto descriptor = [](uint8_t type, const std::string& id = "CD001", uint8_t version = 1,
                             const std::string& system = "") {
    Bytes bytes(kIsoDescriptorBytes, 0);
    bytes[0] = type;
    // The identifier has to be five characters to fill bytes 1 to 5; the version goes to byte 6
    // and the system name starts at byte 7.
    std::copy(id.begin(), id.end(), bytes.begin() + 1);
    bytes[6] = version;
    std::copy(system.begin(), system.end(), bytes.begin() + 7);
    return bytes;
  };
  // Type 1 is the primary descriptor, 255 the terminator of the list and 0, used below, a boot
  // record.
  const Bytes primary = descriptor(1), terminator = descriptor(255);
  const Bytes elTorito = descriptor(0, "CD001", 1, "EL TORITO ");
  const auto joined = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  // The two cut cases mark the least that can be told: seven bytes reach the version at byte 6 and
  // are enough, six are not. A boot record counts only before the terminator, and only if its
  // system name is El Torito's.
  const struct {
    const char* Name;
    Bytes Descriptors;
    std::optional<bool> ElTorito;  // nullopt: no ISO 9660 file
  } cases[] = {
      {"a plain CD image", joined({primary, terminator}), false},
      {"a bootable one", joined({primary, elTorito, terminator}), true},
      {"a boot record after the terminator", joined({primary, terminator, elTorito}), false},
      {"another boot record", joined({primary, descriptor(0, "CD001", 1, "OTHER"), terminator}),
       false},
      {"the first descriptor alone, cut short", Bytes(primary.begin(), primary.begin() + 7),
       false},
      {"cut before its version", Bytes(primary.begin(), primary.begin() + 6), std::nullopt},
      {"another version", joined({descriptor(1, "CD001", 2)}), std::nullopt},
      {"another standard", joined({descriptor(1, "BEA01")}), std::nullopt},
      {"zeros, as a floppy image holds there", Bytes(4 * kIsoDescriptorBytes, 0), std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::optional<IsoFile> iso = ReadIsoDescriptors(c.Descriptors);
    // Both sides have to agree before the expected value is read, as the optional is empty in the
    // cases that are no ISO 9660 file.
    ASSERT_EQ(iso.has_value(), c.ElTorito.has_value());
    if (iso) {
      EXPECT_EQ(iso->ElTorito, *c.ElTorito);
    }
  }
}

// What the tools print after `label`, up to the end of its line.
std::string After(const std::string& output, const std::string& label) {
  const size_t at = output.find(label);
  // An ASSERT needs a function without a result, so the helpers that return a value throw instead.
  // GoogleTest reports the exception as a failure of the test, with the label that was not found.
  if (at == std::string::npos) throw std::runtime_error("nothing of " + label);
  const size_t from = at + label.size();
  // On a last line without a newline, find gives npos, the count becomes huge and substr stops at
  // the end of the text.
  return output.substr(from, output.find('\n', from) - from);
}

// The number fsck.fat prints before `label`, as in "    224 root
// directory entries"; or after it, as in "starts at byte 512 (sector 1)".
int64_t Before(const std::string& output, const std::string& label) {
  const std::smatch match = [&] {
    std::smatch m;
    // The label becomes part of a regular expression, so callers may use its syntax and must
    // escape what they mean literally. The first match in the output counts.
    const std::regex pattern("(\\d+) " + label);
    if (!std::regex_search(output, m, pattern)) throw std::runtime_error("nothing of " + label);
    // The match keeps positions in `output`, not in anything local to the lambda, so it can be
    // returned and read below.
    return m;
  }();
  return std::stoll(match[1].str());
}

// Base 0 lets the prefix decide: "0x80" gives 128 and "18" gives 18. Whatever follows the digits
// is ignored.
int64_t Number(const std::string& text) { return std::stoll(text, nullptr, 0); }

std::string Upper(std::string text) {
  // toupper is undefined for negative values, which a plain char may hold, hence the cast on the
  // way in.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The fields of real floppies, read by the tools: minfo (mtools) and
// fsck.fat -v (dosfstools) print what they decode, and each of their
// numbers is the panel's.
TEST_F(BootSectorTest, TheFieldsAreWhatFsckAndMinfoRead) {
  // The second format moves away from the usual values: 2 sectors a cluster, 4 reserved, 64 root
  // entries, one FAT, 7 hidden sectors, another drive number and media byte. A field read from the
  // wrong offset is then unlikely to agree by chance.
  const std::vector<std::vector<std::string>> formats = {
      {"-n", "MY DISK", "-i", "1234ABCD"},
      {"-s", "2", "-R", "4", "-r", "64", "-f", "1", "-h", "7", "-D", "0x80", "-M", "0xF8", "-n",
       "OTHER", "-i", "DEADBEEF"},
  };
  int made = 0;
  for (const std::vector<std::string>& options : formats) {
    const std::string image = dir_.Path("peer-" + std::to_string(made++) + ".img");
    MakeFat(image, [&] {
      std::vector<std::string> all{"-F", "12"};
      all.insert(all.end(), options.begin(), options.end());
      return all;
    }());
    SCOPED_TRACE(image);
    const BootSectorReport report = DescribeBootSector(ReadBytes(image));
    const auto value = [&](const std::string& name) {
      const BootField* field = FieldNamed(report, name);
      if (!field) throw std::runtime_error("no field " + name);
      return field->Value;
    };
    const auto area = [&](const std::string& name) {
      for (const BootArea& a : report.Areas) {
        if (a.Name == name) return a.Rows;
      }
      throw std::runtime_error("no area " + name);
    };
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(report.Problems.empty()) << report.Problems.front();

    const std::string minfo = MustRun("minfo", {"-i", image, "::"});
    EXPECT_EQ(value("OEM name"), After(minfo, "banner:"));
    EXPECT_EQ(Number(value("Bytes per sector")), MinfoField(minfo, "sector size"));
    EXPECT_EQ(Number(value("Sectors per cluster")), MinfoField(minfo, "cluster size"));
    EXPECT_EQ(Number(value("Reserved sectors")), MinfoField(minfo, "reserved (boot) sectors"));
    EXPECT_EQ(Number(value("FATs")), MinfoField(minfo, "fats"));
    EXPECT_EQ(Number(value("Root entries")),
              MinfoField(minfo, "max available root directory slots"));
    // This is the 16-bit count, which holds 2880 without trouble; the 32-bit total has a field
    // name of its own.
    EXPECT_EQ(Number(value("Total sectors")), MinfoField(minfo, "small size"));
    // The prefix is cut off with the label and put back after Upper, which would turn it into
    // "0X".
    EXPECT_EQ(value("Media byte"),
              Upper(After(minfo, "media descriptor byte: 0x")).insert(0, "0x"));
    EXPECT_EQ(Number(value("Sectors per FAT")), MinfoField(minfo, "sectors per fat"));
    EXPECT_EQ(Number(value("Sectors per track")), MinfoField(minfo, "sectors per track"));
    EXPECT_EQ(Number(value("Heads")), MinfoField(minfo, "heads"));
    EXPECT_EQ(Number(value("Hidden sectors")), MinfoField(minfo, "hidden sectors"));
    EXPECT_EQ(Number(value("Drive number")), Number(After(minfo, "physical drive id: ")));
    EXPECT_EQ(Number(value("Extended block signature")), Number(After(minfo, "dos4=")));
    // The report writes the serial number as 1234-ABCD and minfo without the dash.
    std::string serial = value("Serial number");
    serial.erase(std::remove(serial.begin(), serial.end(), '-'), serial.end());
    EXPECT_EQ(serial, Upper(After(minfo, "serial number: ")));
    EXPECT_EQ(value("Label"), After(minfo, "disk label="));
    EXPECT_EQ(value("File-system type"), After(minfo, "disk type="));

    // fsck.fat counts sectors from 0, the map's rows from 1.
    const std::string fsck = MustRun("fsck.fat", {"-v", "-n", image});
    EXPECT_EQ(value("OEM name"), After(fsck, "System ID "));
    // The tool goes on after the byte with a description, so only the two hex digits are taken.
    EXPECT_EQ(value("Media byte"), "0x" + Upper(After(fsck, "Media byte 0x").substr(0, 2)));
    EXPECT_EQ(Number(value("Bytes per sector")), Before(fsck, "bytes per logical sector"));
    // fsck.fat gives a cluster in bytes and the block in sectors: 2 sectors a cluster must read as
    // 1024.
    EXPECT_EQ(Number(value("Sectors per cluster")) * kBytesPerSector,
              Before(fsck, "bytes per cluster"));
    // The optional s is there because a single reserved sector is printed in the singular.
    EXPECT_EQ(Number(value("Reserved sectors")), Before(fsck, "reserved sectors?"));
    EXPECT_EQ(Number(value("FATs")), Before(fsck, "FATs, 12 bit entries"));
    // The closing bracket picks the count in "(= 9 sectors)", behind the FAT's bytes, out of the
    // other lines that speak of sectors.
    EXPECT_EQ(Number(value("Sectors per FAT")), Before(fsck, "sectors\\)"));
    EXPECT_EQ(Number(value("Root entries")), Before(fsck, "root directory entries"));
    EXPECT_EQ(Number(value("Sectors per track")), Before(fsck, "sectors/track"));
    EXPECT_EQ(Number(value("Heads")), Before(fsck, "heads"));
    EXPECT_EQ(Number(value("Hidden sectors")), Before(fsck, "hidden sectors"));
    EXPECT_EQ(Number(value("Total sectors")), Before(fsck, "sectors total"));
    const auto sectorAfter = [&](const std::string& label) {
      std::smatch m;
      // The text needs a name: the match points into it, and After returns a temporary.
      const std::string text = After(fsck, label);
      if (!std::regex_search(text, m, std::regex("\\(sector (\\d+)\\)"))) {
        throw std::runtime_error("no sector after " + label);
      }
      return std::stoi(m[1].str());
    };
    // Sector 1 on the disk is row 2 on the map, hence the 1 added here and in the next two lines.
    EXPECT_EQ(area("FAT 1").First, sectorAfter("First FAT starts") + 1);
    EXPECT_EQ(area("Root folder").First, sectorAfter("Root directory starts") + 1);
    EXPECT_EQ(area("Data").First, sectorAfter("Data area starts") + 1);
    // The division is a whole-number one, so a last sector too few to make a cluster is not
    // counted.
    EXPECT_EQ(area("Data").Count() / Number(value("Sectors per cluster")),
              Before(fsck, "data clusters"));
  }
}

// Sectors of other sizes, formatted by mkfs.fat -S: the root folder's
// sectors and the clusters are what fsck.fat counts in the block's own
// sectors.
TEST_F(BootSectorTest, SectorsOfAnotherSizeAreCountedAsFsckCountsThem) {
  for (const int size : {1024, 2048, 4096}) {
    SCOPED_TRACE(std::to_string(size) + "-byte sectors");
    const std::string image = dir_.Path("sectors-" + std::to_string(size) + ".img");
    MakeFat(image, {"-F", "12", "-S", std::to_string(size)});
    const BootSectorReport report = DescribeBootSector(ReadBytes(image));
    const std::string fsck = RunTool("fsck.fat", {"-v", "-n", image}).Output;
    // Makes sure the image really has the sector size asked for; otherwise the counts below would
    // agree without testing anything new. The tool's output is shown on failure.
    ASSERT_EQ(Before(fsck, "bytes per logical sector"), size) << fsck;
    const auto sectorOf = [&](const std::string& label) {
      std::smatch m;
      const std::string text = After(fsck, label);
      if (!std::regex_search(text, m, std::regex("\\(sector (\\d+)\\)"))) {
        throw std::runtime_error("no sector after " + label);
      }
      return std::stoll(m[1].str());
    };
    // The root folder ends where the data begins, so the difference of the two starts is its
    // length in the block's own sectors. On a plain 1.44 MB floppy that would be 33 - 19 = 14.
    const int64_t rootSectors = sectorOf("Data area starts") - sectorOf("Root directory starts");
    const BootField* root = FieldNamed(report, "Root entries");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Meaning, CountText(rootSectors, "sector"));
    const BootField* cluster = FieldNamed(report, "Sectors per cluster");
    ASSERT_NE(cluster, nullptr);
    // Only the end is compared, as the meaning opens with the bytes a cluster. The leading comma
    // and space make the number match whole: without them "426 clusters" would pass for "1426
    // clusters".
    EXPECT_TRUE(cluster->Meaning.ends_with(
        ", " + CountText(Before(fsck, "data clusters"), "cluster")))
        << cluster->Meaning;
  }
}

}  // namespace
}  // namespace sectorsmith
