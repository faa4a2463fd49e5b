/*
 * Checks a FAT12 formatter in two ways. The parameterized test formats a disk in memory and has
 * mkfs.fat make the same disk from the same case, then compares the images, runs fsck.fat on ours
 * and reads it back with the project's own reader. The plain tests need no outside tools: they pin
 * defaults, byte positions in the boot sector and root folder, serials, entry times and the
 * wording of refusals. FormatCases supplies the cases, and OptionsOf and MkfsArguments translate
 * one case for the two formatters, so a parameter added to one must be added to the other.
 */
#include "files/disk/fat12_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fat_tools.h"
#include "test_files.h"

namespace sectorsmith {
namespace {

using Bytes = std::vector<uint8_t>;

// The time mkfs.fat --invariant stamps, 2015-03-14 09:26:53 UTC: this
// dosfstools stamps the label with the clock even when SOURCE_DATE_EPOCH
// is set, so that time is the one a test can ask it for.
constexpr int64_t kInvariantTime = 1426325213;

// An option set, as the user would give it; what it leaves unset mkfs.fat
// is told from the format's row of DiskFormats().
struct OptionSet {
  // Becomes part of the test's name through CaseName, so it must differ between sets that are used
  // with the same format.
  const char* Name;
  // Empty means no label: mkfs.fat then gets no -n at all.
  std::string Label;
  std::optional<int32_t> RootEntries;
  std::optional<int32_t> SectorsPerCluster;
  std::optional<int32_t> Fats;
  std::optional<int32_t> ReservedSectors;
};

const std::vector<OptionSet>& OptionSets() {
  static const std::vector<OptionSet> sets = {
      {"default", "", {}, {}, {}, {}},
      {"label", "Boot Disk", {}, {}, {}, {}},
      {"root112", "", 112, {}, {}, {}},
      {"cluster2", "", {}, 2, {}, {}},
      {"onefat", "", {}, {}, 1, {}},
      {"reserved2", "KERNEL", {}, {}, {}, 2},
  };
  return sets;
}

struct FormatCase {
  std::string Format;  // a name of DiskFormats(), or C/H/S
  OptionSet Options;
  uint32_t Serial;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FormatCase; a failure then shows the case by name and not as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.Format << " " << c.Options.Name; }

// GoogleTest accepts only letters, digits and underscores in a parameter's name, and wants each
// name to be unique. "80/2/26" with "most_clusters" becomes "80_2_26_most_clusters".
std::string CaseName(const testing::TestParamInfo<FormatCase>& info) {
  std::string name = info.param.Format + "_" + info.param.Options.Name;
  for (char& c : name) {
    // The cast matters because isalnum is undefined for a negative char other than EOF.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// Crosses every floppy format with every option set, then adds shapes chosen for their limits.
std::vector<FormatCase> FormatCases() {
  std::vector<FormatCase> cases;
  uint32_t serial = 0x1234ABCD;
  for (const FloppyTool& floppy : FloppyFormats()) {
    // Each case gets a serial of its own, 7 apart from the one before: 0x7F70B29B, then
    // 0x7F70B2A2. A formatter that wrote a constant serial would fail.
    for (const OptionSet& set : OptionSets()) cases.push_back({floppy.Name, set, serial++ * 7});
  }
  // A shape of its own starts from the 1.44M parameters; with 38 reserved
  // sectors it has 4084 clusters, the most a FAT12 has.
  cases.push_back({"80/2/26", {"most_clusters", "EDGE", {}, {}, {}, 38}, 0xFFFFFFFF});
  // Zero goes to both formatters as a serial that was given, so it must be written as it stands
  // and not taken for one left unset.
  cases.push_back({"80/2/10", {"own_shape", "", {}, {}, {}, {}}, 0});
  // 1022 clusters: with the two reserved entries, three FAT sectors full
  // to their last byte.
  cases.push_back({"40/2/13", {"fat_full", "", 64, {}, {}, 8}, 0x0BADF00D});
  return cases;
}

// Unset options are passed on unset, while MkfsArguments fills them from the table. The byte
// comparison therefore also checks the formatter's own choice of defaults.
FatFormatOptions OptionsOf(const FormatCase& c) {
  FatFormatOptions options;
  options.Label = c.Options.Label;
  options.Serial = c.Serial;
  options.Oem = "mkfs.fat";  // what it writes, and has no option to change
  options.RootEntries = c.Options.RootEntries;
  options.SectorsPerCluster = c.Options.SectorsPerCluster;
  options.Fats = c.Options.Fats;
  options.ReservedSectors = c.Options.ReservedSectors;
  // Must equal the time mkfs.fat stamps, or the label's entry in the root folder would differ in
  // its time fields.
  options.Time = kInvariantTime;
  return options;
}

// The mkfs.fat command line for `c`, every parameter named, from the
// format's row of the table and the option set.
std::vector<std::string> MkfsArguments(const FormatCase& c, const std::string& image) {
  const DiskFormat format = FormatNamed(c.Format);
  const NamedFormat* named = NamedFormatOf(format);
  // A C/H/S shape without a row in the table gives a null pointer here and borrows the 1.44M
  // parameters.
  const FatParameters fat = named ? named->Fat : NamedFormatOf(kFloppy144)->Fat;
  // Eight hex digits and the terminating null; the zero padding keeps small serials at full width.
  char serial[9];
  std::snprintf(serial, sizeof serial, "%08X", c.Serial);
  char media[5];
  std::snprintf(media, sizeof media, "0x%02X", fat.MediaDescriptor);
  std::vector<std::string> arguments = {
      "-C", "--invariant", "-i", serial,
      "-f", std::to_string(c.Options.Fats.value_or(fat.Fats)),
      "-r", std::to_string(c.Options.RootEntries.value_or(fat.RootEntries)),
      "-s", std::to_string(c.Options.SectorsPerCluster.value_or(fat.SectorsPerCluster)),
      "-S", "512",
      "-g", std::to_string(format.Heads) + "/" + std::to_string(format.SectorsPerTrack),
      "-M", media,
      "-R", std::to_string(c.Options.ReservedSectors.value_or(fat.ReservedSectors))};
  if (!c.Options.Label.empty()) {
    arguments.push_back("-n");
    arguments.push_back(c.Options.Label);
  }
  arguments.push_back(image);
  // With -C mkfs.fat wants the size in blocks of 1024 bytes: 40/2/13 has 1040 sectors of 512
  // bytes, so 520.
  arguments.push_back(std::to_string(format.Bytes() / 1024));
  return arguments;
}

class FormatLikeMkfs : public testing::TestWithParam<FormatCase> {};

// The bytes are mkfs.fat's, the boot code aside; fsck.fat finds nothing
// wrong; the reader reads an empty file system of the shape laid out.
TEST_P(FormatLikeMkfs, SameBytesCleanAndReadBackEmpty) {
  if (const std::string missing = MissingTool(); !missing.empty()) {
    GTEST_SKIP() << missing << " is not installed: nothing to compare with";
  }
  const FormatCase& c = GetParam();
  const DiskFormat format = FormatNamed(c.Format);
  const FormattedDisk ours = FormatFat12(format, OptionsOf(c));
  ASSERT_EQ(ours.Error, "");
  ASSERT_EQ(ours.Bytes.size(), static_cast<size_t>(format.Bytes()));

  TempDir dir;
  const std::string theirs = dir.Path("mkfs.img");
  // Set before mkfs.fat is started, because the child process inherits the environment; it lasts
  // to the end of the test.
  ScopedEnv zone("TZ", "UTC");
  MustRun("mkfs.fat", MkfsArguments(c, theirs));
  const Bytes expected = ReadBytes(theirs);
  ASSERT_EQ(expected.size(), ours.Bytes.size());
  // An ASSERT inside the loop stops at the first difference, where an EXPECT could print one
  // failure for every byte. The sizes were compared above, so the index fits both images. Widening
  // to int prints the bytes as numbers and not as characters.
  for (size_t at = 0; at < expected.size(); ++at) {
    if (at >= kBootCodeAt && at < kBootCodeEnd) continue;
    ASSERT_EQ(int{ours.Bytes[at]}, int{expected[at]}) << "first difference at byte " << at;
  }

  const std::string mine = dir.Path("ours.img");
  WriteBytes(mine, ours.Bytes);
  // With -n fsck.fat only reports and changes nothing; status 0 means it found no errors.
  const ToolRun fsck = RunTool("fsck.fat", {"-n", mine});
  EXPECT_EQ(fsck.Status, 0) << fsck.Output;

  const std::optional<DiskFileSystem> read = ReadFat12(ours.Bytes, format);
  ASSERT_TRUE(read.has_value());
  // The layout is computed again from the options, while the shape it is compared with was read
  // out of the image's bytes, so the two must agree independently.
  const FatLayout laid = LayFat12(format, OptionsOf(c));
  EXPECT_EQ(read->Shape, laid.Shape);
  EXPECT_EQ(read->Shape.Format, format);
  EXPECT_TRUE(read->Items.empty());
  EXPECT_TRUE(read->Notes.empty());
  EXPECT_EQ(read->FreeClusters, read->Shape.ClusterCount);
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatLikeMkfs, testing::ValuesIn(FormatCases()), CaseName);

// What is left unset takes the format's own row, which is what mformat
// lays on a fresh floppy of that format.
TEST(FormatFat12, DefaultsAreTheFormatsOwnParameters) {
  for (const NamedFormat& named : DiskFormats()) {
    SCOPED_TRACE(std::string(named.Name));
    const FatLayout layout = LayFat12(named.Format, {});
    ASSERT_EQ(layout.Error, "");
    EXPECT_EQ(layout.MediaDescriptor, named.Fat.MediaDescriptor);
    EXPECT_EQ(layout.Shape.SectorsPerCluster, named.Fat.SectorsPerCluster);
    EXPECT_EQ(layout.Shape.RootEntries, named.Fat.RootEntries);
    EXPECT_EQ(layout.Shape.SectorsPerFat, named.Fat.SectorsPerFat);
    EXPECT_EQ(layout.Shape.ReservedSectors, named.Fat.ReservedSectors);
    EXPECT_EQ(layout.Shape.FatCount, named.Fat.Fats);
  }
}

TEST(FormatFat12, OemNameAndLabelStandWhereSystemsReadThem) {
  FatFormatOptions options;
  options.Serial = 0xDEADBEEF;
  const FormattedDisk plain = FormatFat12(kFloppy144, options);
  ASSERT_EQ(plain.Error, "");
  // The OEM name fills bytes 3 to 10 of the boot sector and the label bytes 43 to 53. Both have a
  // fixed width and are padded with spaces; without a label the field holds "NO NAME".
  EXPECT_EQ(std::string(plain.Bytes.begin() + 3, plain.Bytes.begin() + 11), "MSWIN4.1");
  EXPECT_EQ(std::string(plain.Bytes.begin() + 43, plain.Bytes.begin() + 54), "NO NAME    ");
  // No label: the root folder holds no entry at all.
  const size_t root = 19 * 512;
  // A first byte of zero marks an entry as free, with no used entries after it.
  EXPECT_EQ(plain.Bytes[root], 0);

  options.Oem = "DOS";
  options.Label = "a";
  const FormattedDisk named = FormatFat12(kFloppy144, options);
  ASSERT_EQ(named.Error, "");
  EXPECT_EQ(std::string(named.Bytes.begin() + 3, named.Bytes.begin() + 11), "DOS     ");
  // The lower-case letter is kept as given, not raised to upper case.
  EXPECT_EQ(std::string(named.Bytes.begin() + 43, named.Bytes.begin() + 54), "a          ");
  EXPECT_EQ(std::string(named.Bytes.begin() + root, named.Bytes.begin() + root + 11),
            "a          ");
  // Byte 11 of a folder entry holds the attributes; 0x08 marks a volume label.
  EXPECT_EQ(named.Bytes[root + 11], 0x08);
}

// The serial given stands; one not given comes from the inputs alone.
TEST(FormatFat12, SerialIsTheOneGivenOrFollowsTheInputs) {
  FatFormatOptions options;
  // The serial is stored low byte first from byte 39. Each byte is widened before its shift, since
  // shifting a promoted int by 24 could reach the sign bit. The image must not be empty, so the
  // format has to succeed.
  const auto serialOf = [](const FormattedDisk& disk) {
    return uint32_t{disk.Bytes[39]} | uint32_t{disk.Bytes[40]} << 8 |
           uint32_t{disk.Bytes[41]} << 16 | uint32_t{disk.Bytes[42]} << 24;
  };
  const uint32_t first = serialOf(FormatFat12(kFloppy144, options));
  EXPECT_EQ(serialOf(FormatFat12(kFloppy144, options)), first);
  options.Label = "OTHER";
  EXPECT_NE(serialOf(FormatFat12(kFloppy144, options)), first);
  // The label is put back first, so that the time alone can account for the next difference.
  options.Label.clear();
  // Two seconds is one whole step of an entry's time, so the encoded time changes as well.
  options.Time += 2;
  EXPECT_NE(serialOf(FormatFat12(kFloppy144, options)), first);
  options.Serial = 0x00C0FFEE;
  EXPECT_EQ(serialOf(FormatFat12(kFloppy144, options)), 0x00C0FFEEu);
}

TEST(FormatFat12, EntryTimeEncodesUtcInTwoSecondSteps) {
  struct Case {
    int64_t Seconds;
    std::optional<EntryTime> Expected;
  };
  // The first word is the date: years since 1980 times 512, plus month times 32, plus day. For
  // 2015-03-14 that is 35 * 512 + 3 * 32 + 14 = 0x466E. The second is the time: hours times 2048,
  // plus minutes times 32, plus half the seconds. 09:26:53 gives 9 * 2048 + 26 * 32 + 26 = 0x4B5A,
  // the odd second dropped. The cases on either side of both ends of the range pin its limits
  // exactly.
  const Case cases[] = {
      {315532800, EntryTime{0x0021, 0x0000}},      // 1980-01-01 00:00:00
      {315532799, std::nullopt},                   // 1979-12-31 23:59:59
      {kInvariantTime, EntryTime{0x466E, 0x4B5A}}, // 2015-03-14 09:26:53: 52 s
      {951782400, EntryTime{0x285D, 0x0000}},      // 2000-02-29 00:00:00
      {4354819199, EntryTime{0xFF9F, 0xBF7D}},     // 2107-12-31 23:59:59
      {4354819200, std::nullopt},                  // 2108-01-01
      {-1, std::nullopt},
      {INT64_MAX, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Seconds);
    EXPECT_EQ(EntryTimeOf(c.Seconds), c.Expected);
  }
}

TEST(FormatFat12, VolumeSerialTextBothWays) {
  struct Case {
    const char* Text;
    std::optional<uint32_t> Serial;
  };
  // Exactly four hex digits, a dash and four more, in either case. "-234-ABCD" has the right
  // length and its dash in the right place, so it catches a parser that takes the first half for a
  // signed number.
  const Case cases[] = {
      {"1234-ABCD", 0x1234ABCD}, {"00c0-ffee", 0x00C0FFEE}, {"FFFF-FFFF", 0xFFFFFFFF},
      {"1234ABCD", std::nullopt}, {"1234-ABC", std::nullopt}, {"123-4ABCD", std::nullopt},
      {"1234-ABCG", std::nullopt}, {"1234 ABCD", std::nullopt}, {"", std::nullopt},
      {"-234-ABCD", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ParseVolumeSerial(c.Text), c.Serial);
  }
  EXPECT_EQ(VolumeSerialText(0x00C0FFEE), "00C0-FFEE");
  EXPECT_EQ(ParseVolumeSerial(VolumeSerialText(0x89ABCDEF)), 0x89ABCDEFu);
}

TEST(FormatFat12, RefusesWhatMakesNoFat12) {
  struct Case {
    const char* Name;
    std::string Format;
    FatFormatOptions Options;
    std::string Words;  // what the refusal must say
  };
  // Starts from default options and changes one thing, so each refusal has a single cause.
  const auto with = [](auto set) {
    FatFormatOptions options;
    set(options);
    return options;
  };
  // The limits follow from sector counts. With 2864 of 2880 sectors reserved, 16 are left: the
  // root takes 14 and two FATs of one sector the rest. With 37 reserved on 80/2/26, 4160 - 37 - 14
  // - 2 * 12 leaves 4085 clusters, one more than the case that FormatCases expects to succeed.
  const Case cases[] = {
      {"cluster not a power of two", "1.44M", with([](auto& o) { o.SectorsPerCluster = 3; }),
       "sectors per cluster must be a power of two from 1 to 128, not 3"},
      {"cluster too big", "1.44M", with([](auto& o) { o.SectorsPerCluster = 256; }),
       "not 256"},
      {"no cluster size", "1.44M", with([](auto& o) { o.SectorsPerCluster = 0; }), "not 0"},
      {"most negative cluster size", "1.44M",
       with([](auto& o) { o.SectorsPerCluster = INT32_MIN; }), "not -2147483648"},
      {"most reserved sectors", "1.44M", with([](auto& o) { o.ReservedSectors = INT32_MAX; }),
       "reserved sectors must be 1 to 65535, not 2147483647"},
      {"root not whole sectors", "1.44M", with([](auto& o) { o.RootEntries = 100; }),
       "root entries must fill whole sectors of 16 entries, 16 to 65520, not 100"},
      {"no root", "1.44M", with([](auto& o) { o.RootEntries = 0; }), "not 0"},
      {"three FATs", "1.44M", with([](auto& o) { o.Fats = 3; }),
       "the number of FATs must be 1 to 2, not 3"},
      {"no FAT", "1.44M", with([](auto& o) { o.Fats = 0; }), "not 0"},
      {"no boot sector", "1.44M", with([](auto& o) { o.ReservedSectors = 0; }),
       "reserved sectors must be 1 to 65535, not 0 (the boot sector is the first)"},
      {"reserved fill the disk", "1.44M", with([](auto& o) { o.ReservedSectors = 2864; }),
       "leave no room for a cluster of 1 sectors"},
      {"root fills the disk", "160K", with([](auto& o) { o.RootEntries = 65520; }),
       "leave no room"},
      {"too many clusters", "2.88M", with([](auto& o) { o.SectorsPerCluster = 1; }),
       "it would have 5710 clusters, and FAT12 numbers at most 4084; give more sectors per "
       "cluster"},
      {"one past the most clusters", "80/2/26", with([](auto& o) { o.ReservedSectors = 37; }),
       "it would have 4085 clusters"},
      {"label too long", "1.44M", with([](auto& o) { o.Label = "TWELVE CHARS"; }),
       "the volume label holds at most 11 characters, not 12"},
      {"label with a dot", "1.44M", with([](auto& o) { o.Label = "A.B"; }),
       "the volume label cannot hold \".\""},
      {"label with a slash", "1.44M", with([](auto& o) { o.Label = "A/B"; }), "cannot hold \"/\""},
      {"label not ASCII", "1.44M", with([](auto& o) { o.Label = "CAF\xC3\x89"; }),
       "the volume label may hold printable ASCII characters only"},
      {"label starts blank", "1.44M", with([](auto& o) { o.Label = " A"; }),
       "the volume label cannot start with a space"},
      {"OEM too long", "1.44M", with([](auto& o) { o.Oem = "NINECHARS"; }),
       "the OEM name holds at most 8 characters, not 9"},
      {"OEM control byte", "1.44M", with([](auto& o) { o.Oem = "A\tB"; }), "printable ASCII"},
      {"time before 1980", "1.44M", with([](auto& o) { o.Time = 0; }),
       "the time 0 lies outside 1980 to 2107, the years a folder entry holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const FormattedDisk disk = FormatFat12(FormatNamed(c.Format), c.Options);
    // Words may be just a part of the message, so the wording around it can change without
    // breaking the case.
    EXPECT_NE(disk.Error.find(c.Words), std::string::npos) << disk.Error;
    EXPECT_TRUE(disk.Bytes.empty());
  }
  // The fourth number is the sector size. This refusal is compared whole, which pins how the
  // message opens and how it names the format.
  const FormattedDisk wide = FormatFat12({80, 2, 9, 1024}, {});
  EXPECT_EQ(wide.Error,
            "No FAT12 file system fits 80/2/9/1024: its sectors hold 1024 bytes, and the file "
            "system is laid on 512-byte sectors only.");
}

}  // namespace
}  // namespace sectorsmith
