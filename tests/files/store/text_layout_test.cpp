/*
 * Exercises the text form of a disk layout in each direction: parsing it, refusing faulty text,
 * writing it afresh, editing it in place, converting it to and from a .dlf, and loading it from a
 * folder. The reading, writing and editing tests share one commented sample text and a hand-built
 * layout that must mean the same, so a change to either needs the other changed too. Expected
 * texts are compared whole, which makes spacing, quoting, key order and error wording part of what
 * is held fixed. The loading tests work on real files in a temporary folder and compare whole
 * Layout objects.
 */
#include "files/store/text_layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "files/io/file_io.h"
#include "files/io/inputs.h"
#include "test_files.h"
#include "text_layout_cases.h"

namespace sectorsmith {
namespace {

// Takes head before cylinder, the order of an at address, while DiskFormat and a format text put
// cylinders first. So at = "1/79/9" is Record(..., 1, 79, 9), but the format "83/2/10" has 83
// cylinders and 2 heads.
LayoutRecord Record(std::string file, std::string name, int32_t head, int32_t cylinder,
                    int32_t sector) {
  return {std::move(file), std::move(name), head, cylinder, sector};
}

// What README.md shows, with a comment on every kind of line.
constexpr std::string_view kCommented = R"(# The build of the 720K boot disk.
version = 1
format = "720K"    # DD
output = "out/disk.img"

[create]
fresh = true

# The loader must be first.
[[file]]
path = "boot.bin"
name = "boot"
at = "0/0/1"   # sector 1 is the boot sector

[[file]]
path = 'bin\KERNEL.SYS'
seek = 9       # head 1

# Data last.
[[file]]
path = "data.bin"
at = "0/1/1"
)";

// Must say exactly what kCommented says, since the tests take this as the parsed form of that
// text. A key changed there without the same change here fails the reading test and shifts the
// starting point of the edits.
TextLayout CommentedLayout() {
  TextLayout layout;
  // Cylinders, heads, sectors per track and bytes per sector: 80 * 2 * 9 * 512 is 737280 bytes,
  // the 720K that the text names.
  layout.Format = DiskFormat{80, 2, 9, 512};
  layout.Content.OutputPath = "out/disk.img";
  layout.Create.Fresh = true;
  // The second record is written as seek = 9 in the text. Seeks count from 0 and run through a
  // track, then the next head, then the next cylinder, so with 9 sectors per track, 0 to 8 lie on
  // head 0 and 9 is head 1, cylinder 0, sector 1.
  layout.Content.Records = {Record("boot.bin", "boot", 0, 0, 1),
                            Record("bin\\KERNEL.SYS", "", 1, 0, 1),
                            Record("data.bin", "", 0, 1, 1)};
  return layout;
}

// Goes from the full sample to the least text accepted, then to a disk shape given by numbers, so
// that both given keys and defaults are compared.
TEST(TextLayout, ReadsEveryKeyOfTheSchema) {
  const ParsedTextLayout parsed = ParseTextLayout(kCommented);
  // The text after << is evaluated only when the assertion fails, so Error is dereferenced only
  // when it holds something. The assertion also ends the test before the next line could
  // dereference a missing Layout.
  ASSERT_FALSE(parsed.Error) << parsed.Error->Text;
  EXPECT_EQ(*parsed.Layout, CommentedLayout());

  // The version alone is enough; whatever else is left out must equal a default TextLayout.
  const ParsedTextLayout least = ParseTextLayout("version = 1\n");
  ASSERT_TRUE(least.Layout);
  EXPECT_EQ(*least.Layout, TextLayout{});  // 1.44M, no output, no records, no choices

  // The seek is the last sector of this shape: 83 * 2 * 10 gives 1660 sectors, numbered 0 to 1659,
  // and 1659 comes out as head 1, cylinder 82, sector 10. One more would be off the disk. An
  // explicit fresh = false must read as the plain false value.
  const ParsedTextLayout shape = ParseTextLayout(
      "version = 1\nformat = \"83/2/10\"\n[create]\nfull-disk = true\nkeep-bpb = true\n"
      "fresh = false\n[[file]]\npath = \"x\"\nseek = 1659\n");
  ASSERT_FALSE(shape.Error) << shape.Error->Text;
  EXPECT_EQ(shape.Layout->Format, (DiskFormat{83, 2, 10, 512}));
  EXPECT_EQ(shape.Layout->Create, (WriteChoices{.FullDisk = true, .Fresh = false, .KeepParameterBlock = true}));
  EXPECT_EQ(shape.Layout->Content.Records, std::vector{Record("x", "", 1, 82, 10)});
}

TEST(TextLayout, RefusesWhatIsWrongByLineAndColumn) {
  // Each case gives a text and the line, column and message expected, with both positions counted
  // from 1. A bad value is marked where the value starts, so at = "0/0/10" gives column 6, the
  // opening quote. An unknown key is marked at the key, and a record lacking its path or start at
  // its [[file]] header. Limits follow the format: 160K has 40 * 1 * 8 = 320 sectors, so seek =
  // 320 is the first one refused. The text with a raw zero byte carries its length, 22, because a
  // plain C string would end at that byte.
  const BadCase cases[] = {
      {"no TOML", "version = 1\noutput = \"a\nb\"\n",
       {2, 12, "Error while parsing string: unescaped control characters other than TAB (U+0009) "
              "are explicitly prohibited"}},
      {"no version", "output = \"a\"\n",
       {1, 1, "no version: a text layout begins with version = 1"}},
      {"another version", "version = 2\n",
       {1, 11, "version 2 is not one this program reads: it reads version 1"}},
      {"a version as text", "version = \"1\"\n", {1, 11, "\"version\" must be a whole number"}},
      {"an unknown key", "version = 1\nsise = 3\n",
       {2, 1,
        "unknown key \"sise\": a text layout has version, format, output, [create], [filesystem], [[file]] and [[put]]"}},
      {"an unknown choice", "version = 1\n[create]\n  fresh = true\n  force = true\n",
       {4, 3, "unknown key \"force\" in [create]: it has fresh, full-disk and keep-bpb"}},
      {"an unknown record key", "version = 1\n[[file]]\npath = \"a\"\nat = \"0/0/1\"\nhead = 0\n",
       {5, 1, "unknown key \"head\" in [[file]] 1: a record has path, name, and at or seek"}},
      {"a choice as text", "version = 1\n[create]\nfresh = \"yes\"\n",
       {3, 9, "\"fresh\" must be true or false"}},
      {"a bad format", "version = 1\nformat = \"1.4M\"\n",
       {2, 10, "\"1.4M\" is no floppy format: give one of 160K, 180K, 320K, 360K, 720K, 1.2M, "
               "1.44M, 1.68M (DMF), 1.72M, 2.88M, or CYLINDERS/HEADS/SECTORS such as 80/2/18"}},
      {"a format out of reach", "version = 1\nformat = \"90/2/18\"\n",
       {2, 10, "\"90/2/18\" is no floppy format a PC can address: cylinders must be 1 to 84, not 90"}},
      {"output as a number", "version = 1\noutput = 3\n",
       {2, 10, "\"output\" must be a text, the image's path"}},
      {"file as one table", "version = 1\n[file]\npath = \"a\"\n",
       {2, 1, "\"file\" must be tables, each [[file]]"}},
      {"a record without a path", "version = 1\n[[file]]\nat = \"0/0/1\"\n",
       {2, 1, "[[file]] 1 has no path"}},
      {"an empty path", "version = 1\n[[file]]\npath = \"\"\nat = \"0/0/1\"\n",
       {3, 8, "\"path\" is empty in [[file]] 1"}},
      {"a record without a start", "version = 1\n[[file]]\npath = \"a\"\n\n[[file]]\npath = \"b\"\n",
       {2, 1, "[[file]] 1 says nowhere to start: give at = \"H/C/S\" or seek = SECTOR"}},
      {"both starts", "version = 1\n[[file]]\npath = \"a\"\nat = \"0/0/1\"\nseek = 0\n",
       {4, 6, "[[file]] 1 gives both at and seek: give one"}},
      {"at off the format's disk", "version = 1\nformat = \"720K\"\n[[file]]\npath = \"a\"\nat = \"0/0/10\"\n",
       {5, 6, "at \"0/0/10\" in [[file]] 1 is not on the 720K disk: head 0 to 1, cylinder 0 to 79, "
              "sector 1 to 9"}},
      {"at of two parts", "version = 1\n[[file]]\npath = \"a\"\nat = \"0/1\"\n",
       {4, 6, "at \"0/1\" in [[file]] 1 is no address: give \"H/C/S\", head/cylinder/sector, "
              "such as \"0/0/1\""}},
      {"at with a tail", "version = 1\n[[file]]\npath = \"a\"\nat = \"0/0/1/\"\n",
       {4, 6, "at \"0/0/1/\" in [[file]] 1 is no address: give \"H/C/S\", head/cylinder/sector, "
              "such as \"0/0/1\""}},
      {"at as a number", "version = 1\n[[file]]\npath = \"a\"\nat = 1\n",
       {4, 6, "\"at\" must be a text, \"H/C/S\" (head/cylinder/sector)"}},
      {"seek past the disk", "version = 1\nformat = \"160K\"\n[[file]]\npath = \"a\"\nseek = 320\n",
       {5, 8, "seek 320 in [[file]] 1 is not on the 160K disk: its sectors are 0 to 319"}},
      {"a negative seek", "version = 1\n[[file]]\npath = \"a\"\nseek = -1\n",
       {4, 8, "seek -1 in [[file]] 1 is not on the 1.44M disk: its sectors are 0 to 2879"}},
      {"the second record is named", "version = 1\n[[file]]\npath = \"a\"\nseek = 0\n[[file]]\npath = \"b\"\nseek = 1\nsize = 3\n",
       {8, 1, "unknown key \"size\" in [[file]] 2: a record has path, name, and at or seek"}},
      {"the first of two faults", "version = 1\nzz = 1\naa = 2\n",
       {2, 1, "unknown key \"zz\": a text layout has version, format, output, [create], [filesystem], [[file]] and [[put]]"}},
      {"a zero byte", "version = 1\noutput = \"a\\u0000\"\n",
       {2, 10, "\"output\" holds a zero byte, which no path or name can"}},
      {"a raw zero byte", std::string_view("version = 1\nname\0 = 1\n", 22),
       {2, 5, "a zero byte, which a text layout never holds"}},
      {"columns count characters", "version = 1\n[[file]]\npath = \"é\"\nname = \"é\"\nat = \"ééé\"\n",
       {5, 6, "at \"ééé\" in [[file]] 1 is no address: give \"H/C/S\", head/cylinder/sector, "
              "such as \"0/0/1\""}},
  };
  ExpectRefusals(cases);
}

TEST(TextLayout, AnErrorShowsItsLineWithACaret) {
  // Sector 99 is beyond the 18 of a 1.44M track, the format that holds when the text names none.
  const std::string text = "version = 1\n[[file]]\npath = \"a\"\nat = \"0/0/99\"\n";
  const ParsedTextLayout parsed = ParseTextLayout(text);
  ASSERT_TRUE(parsed.Error);
  // Describe needs the same text that was parsed, since it takes the faulty line from it. The line
  // is indented by two spaces, so the caret for column 6 stands after 2 + 5 spaces.
  EXPECT_EQ(parsed.Error->Describe("disk.toml", text),
            "disk.toml:4:6: at \"0/0/99\" in [[file]] 1 is not on the 1.44M disk: head 0 to 1, "
            "cylinder 0 to 79, sector 1 to 18\n"
            "  at = \"0/0/99\"\n"
            "       ^");
  EXPECT_EQ((TextLayoutError{0, 0, "empty"}).Describe("disk.toml", ""), "disk.toml: empty");
}

TEST(TextLayout, AFreshTextIsTidyAndReadsBackAsItself) {
  TextLayout layout = CommentedLayout();
  layout.Content.Records.push_back(Record("odd \"name\"\t.bin", "Ünïcode \x7F", 1, 79, 9));
  // A fresh text knows only the layout, so the comments of the sample are gone and its seek = 9
  // comes out as at = "1/0/1". The path with a backslash goes into single quotes, where TOML takes
  // backslashes literally, and a record without a name gets no name line.
  const std::string text = WriteTextLayout(layout);
  EXPECT_EQ(text,
            "version = 1\n"
            "format = \"720K\"\n"
            "output = \"out/disk.img\"\n"
            "\n[create]\nfresh = true\n"
            "\n[[file]]\npath = \"boot.bin\"\nname = \"boot\"\nat = \"0/0/1\"\n"
            "\n[[file]]\npath = 'bin\\KERNEL.SYS'\nat = \"1/0/1\"\n"
            "\n[[file]]\npath = \"data.bin\"\nat = \"0/1/1\"\n"
            "\n[[file]]\npath = \"odd \\\"name\\\"\\u0009.bin\"\nname = \"Ünïcode \\u007F\"\n"
            "at = \"1/79/9\"\n");
  // Reading the text back proves that the escapes and the changed notation lose nothing of the
  // layout.
  const ParsedTextLayout parsed = ParseTextLayout(text);
  ASSERT_FALSE(parsed.Error) << parsed.Error->Text;
  EXPECT_EQ(*parsed.Layout, layout);

  // Every format by its name, and a shape of its own by its numbers.
  for (const NamedFormat& named : DiskFormats()) {
    TextLayout other;
    other.Format = named.Format;
    // Places the record on the last sector of each format. Heads and cylinders count from 0 and
    // need the minus one; sectors count from 1 and do not. A format read back with a smaller shape
    // would refuse this address.
    other.Content.Records = {Record("a", "", named.Format.Heads - 1, named.Format.Cylinders - 1,
                                    named.Format.SectorsPerTrack)};
    // Compares the optional itself with the layout, so a text that fails to parse counts as
    // unequal instead of being dereferenced.
    EXPECT_EQ(ParseTextLayout(WriteTextLayout(other)).Layout, other) << named.Name;
  }
  // A shape without a name is written as cylinders/heads/sectors. The output key is written even
  // when it is empty.
  TextLayout own;
  own.Format = {83, 1, 11, 512};
  EXPECT_EQ(WriteTextLayout(own), "version = 1\nformat = \"83/1/11\"\noutput = \"\"\n");
}

// Each line of the fixture that an edit does not touch stays as it was.
TEST(TextLayout, AnEditChangesOnlyWhatDiffers) {
  const std::string fixture(kCommented);
  // Derives each expected text from the fixture, so a case states only its difference. The
  // trailing spaces and the # in some search texts belong to the match: they show that the padding
  // and the comment after a value survive the edit.
  const auto replaced = [&](std::string_view from, std::string_view to) {
    return Replaced(fixture, from, to);
  };
  // Each case pairs a change to the layout with the text it must lead to. A start keeps its
  // notation: moving the second record to sector 3 turns seek = 9 into (0 * 2 + 1) * 9 + 2 = 11,
  // while an at stays an at. A new key goes to the end of its table, and a removed record takes
  // the comment above it along. When all records go, the text is cut just after the newline of
  // fresh = true, so no blank line is left at the end.
  const EditCase cases[] = {
      {"nothing", [](TextLayout&) {}, fixture},
      {"the output", [](TextLayout& l) { l.Content.OutputPath = "disk 2.img"; },
       replaced("output = \"out/disk.img\"", "output = \"disk 2.img\"")},
      {"the format", [](TextLayout& l) { l.Format = {80, 2, 18, 512}; },
       // The seek names sector 9 still, at another address now.
       [&] {
         // The record stays at head 1, cylinder 0, sector 1, so its seek number has to change with
         // the track length: 1 * 9 + 0 becomes 1 * 18 + 0. Leaving 9 in the text would move the
         // record to head 0, sector 10.
         std::string text = replaced("format = \"720K\" ", "format = \"1.44M\" ");
         return text.replace(text.find("seek = 9 "), 9, "seek = 18 ");
       }()},
      {"a relinked path", [](TextLayout& l) { l.Content.Records[2].File = "new/data.bin"; },
       replaced("path = \"data.bin\"", "path = \"new/data.bin\"")},
      {"a Windows path", [](TextLayout& l) { l.Content.Records[0].File = "C:\\BOOT.BIN"; },
       replaced("path = \"boot.bin\"", "path = 'C:\\BOOT.BIN'")},
      {"a seek stays a seek", [](TextLayout& l) { l.Content.Records[1].Sector = 3; },
       replaced("seek = 9 ", "seek = 11 ")},
      {"an at stays an at", [](TextLayout& l) { l.Content.Records[0].Cylinder = 5; },
       replaced("at = \"0/0/1\"   #", "at = \"0/5/1\"   #")},
      {"a name given", [](TextLayout& l) { l.Content.Records[2].FileName = "data"; },
       replaced("at = \"0/1/1\"\n", "at = \"0/1/1\"\nname = \"data\"\n")},
      {"a name no longer given", [](TextLayout& l) { l.Content.Records[0].FileName = ""; },
       replaced("name = \"boot\"\n", "")},
      {"a choice changed", [](TextLayout& l) { l.Create.Fresh = false; },
       replaced("fresh = true", "fresh = false")},
      {"a choice added", [](TextLayout& l) { l.Create.KeepParameterBlock = true; },
       replaced("fresh = true\n", "fresh = true\nkeep-bpb = true\n")},
      {"a record appended",
       [](TextLayout& l) { l.Content.Records.push_back(Record("tail.bin", "", 1, 79, 9)); },
       fixture + "\n[[file]]\npath = \"tail.bin\"\nat = \"1/79/9\"\n"},
      {"the first record removed",
       [](TextLayout& l) { l.Content.Records.erase(l.Content.Records.begin()); },
       replaced("# The loader must be first.\n[[file]]\npath = \"boot.bin\"\nname = \"boot\"\n"
                "at = \"0/0/1\"   # sector 1 is the boot sector\n\n",
                "")},
      {"the last record removed, its comment with it",
       [](TextLayout& l) { l.Content.Records.pop_back(); },
       replaced("\n\n# Data last.\n[[file]]\npath = \"data.bin\"\nat = \"0/1/1\"\n", "\n")},
      {"a record put in between",
       [](TextLayout& l) {
         // Inserting before the second record shifts the later ones by one. The expected text has
         // just the new table in front of the old second one, so the records behind it must not be
         // rewritten with their neighbours' values.
         l.Content.Records.insert(l.Content.Records.begin() + 1, Record("mid.bin", "mid", 0, 0, 2));
       },
       replaced("[[file]]\npath = 'bin", "[[file]]\npath = \"mid.bin\"\nname = \"mid\"\nat = \"0/0/2\"\n\n"
                                         "[[file]]\npath = 'bin")},
      {"every record removed", [](TextLayout& l) { l.Content.Records.clear(); },
       replaced("\n\n# The loader must be first.", "").substr(0, fixture.find("\n\n# The loader") + 1)},
  };
  // The layout handed over is what the fixture parses to, as the first test checks; otherwise the
  // edits would include differences that no case asked for.
  ExpectEdits(fixture, CommentedLayout(), cases);
}

TEST(TextLayout, AnEditOfATextWithoutSomeKeysAddsThem) {
  // These texts lack the place where a change would go, so the cases fix where new parts land:
  // format and then output after the version line, [create] before the first record and its
  // comment, and new records at the end. A last line without a newline gets one before anything is
  // added. Inline records are the exception to a small edit: the whole text is written afresh,
  // which also adds format and output and turns seek = 0 into at = "0/0/1".
  const TextEditCase cases[] = {
      {"output and format after the version", "# mine\nversion = 1 # v\n",
       [](TextLayout& l) {
         // Set in the opposite order to the expected text, where format comes first whichever
         // field was changed first.
         l.Content.OutputPath = "d.img";
         l.Format = {40, 1, 8, 512};
       },
       "# mine\nversion = 1 # v\nformat = \"160K\"\noutput = \"d.img\"\n"},
      {"a [create] before the records", "version = 1\n\n# one\n[[file]]\npath = \"a\"\nseek = 0\n",
       [](TextLayout& l) { l.Create.FullDisk = true; },
       "version = 1\n\n[create]\nfull-disk = true\n\n# one\n[[file]]\npath = \"a\"\nseek = 0\n"},
      {"a [create] at the end", "version = 1",
       [](TextLayout& l) { l.Create.Fresh = true; }, "version = 1\n\n[create]\nfresh = true\n"},
      {"a record after a last line without its newline", "version = 1\n[[file]]\npath = \"a\"\nseek = 0",
       [](TextLayout& l) { l.Content.Records.push_back(Record("b", "", 0, 0, 2)); },
       "version = 1\n[[file]]\npath = \"a\"\nseek = 0\n\n[[file]]\npath = \"b\"\nat = \"0/0/2\"\n"},
      {"two records after a last line without its newline", "version = 1\n[[file]]\npath = \"a\"\nseek = 0",
       [](TextLayout& l) {
         // Two records at once show that the missing newline is supplied only once, and that one
         // blank line stands before each new table.
         l.Content.Records.push_back(Record("b", "", 0, 0, 2));
         l.Content.Records.push_back(Record("c", "", 0, 0, 3));
       },
       "version = 1\n[[file]]\npath = \"a\"\nseek = 0\n\n[[file]]\npath = \"b\"\nat = \"0/0/2\"\n"
       "\n[[file]]\npath = \"c\"\nat = \"0/0/3\"\n"},
      {"a seek moved stays a seek",
       "version = 1\n[[file]]\npath = \"a\"\nseek = 0\n",
       [](TextLayout& l) { l.Content.Records[0].Sector = 18; },
       "version = 1\n[[file]]\npath = \"a\"\nseek = 17\n"},
      {"inline records are written afresh", "version = 1\nfile = [{path = \"a\", seek = 0}]\n",
       [](TextLayout& l) { l.Content.Records[0].File = "b"; },
       "version = 1\nformat = \"1.44M\"\noutput = \"\"\n\n[[file]]\npath = \"b\"\nat = \"0/0/1\"\n"},
  };
  ExpectTextEdits(cases);
  // A text that does not parse cannot be edited. The result then has an error and an empty Text,
  // so a caller has to look at Error before storing Text over an existing file.
  const UpdatedText broken = UpdateTextLayout("version = \n", TextLayout{});
  EXPECT_TRUE(broken.Error);
  EXPECT_EQ(broken.Text, "");
}

// A .dlf as Save writes it comes back byte for byte through a text layout.
TEST(TextLayout, ALayoutFileComesBackByteForByte) {
  // Ranges from an empty layout to long strings, with Windows and absolute paths, leading spaces,
  // both kinds of quotes and control characters. The bytes C2 81 are the UTF-8 form of U+0081, a
  // control character beyond ASCII. Any trimming or changed character on the way would show in the
  // final bytes.
  const LayoutContent contents[] = {
      {"", {}},
      {"out/disk.img", {Record("boot.bin", "boot", 0, 0, 1), Record("k.sys", "", 1, 79, 18)}},
      {"C:\\IMAGES\\DISK.IMG",
       {Record("sub\\BOOT.BIN", "Boot", 1, 0, 1), Record("/abs/€uro é.bin", "€ ünï 'q' \"d\"", 0, 40, 9),
        Record("  lead.bin", "  lead name", 0, 1, 1), Record("ctl\x01.bin", "x\xC2\x81y", 0, 2, 3)}},
      {std::string(256, 'o'), {Record(std::string(256, 'p'), std::string(64, 'n'), 1, 1, 1)}},
  };
  for (const LayoutContent& content : contents) {
    // Cuts the label to 20 characters, because one of the output paths is 256 characters long.
    SCOPED_TRACE(content.OutputPath.substr(0, 20));
    const EncodedLayout dlf = EncodeLayoutFile(content);
    ASSERT_FALSE(dlf.Error) << *dlf.Error;
    const DecodedLayout decoded = DecodeLayoutFile(dlf.Bytes);
    const TextLayout layout = TextLayoutOf(decoded.Content);
    // nullopt means that nothing stands in the way of storing the layout as a .dlf; otherwise the
    // result is the reason as a text.
    EXPECT_EQ(WhyNoLayoutFile(layout), std::nullopt);
    const std::string text = WriteTextLayout(layout);
    const ParsedTextLayout parsed = ParseTextLayout(text);
    ASSERT_FALSE(parsed.Error) << parsed.Error->Text << "\n" << text;
    // Only Content goes back into the .dlf. Format and Create have no place in it, which is why
    // the check above must come out empty for the round trip to be complete.
    const EncodedLayout again = EncodeLayoutFile(parsed.Layout->Content);
    ASSERT_FALSE(again.Error);
    EXPECT_EQ(again.Bytes, dlf.Bytes);
  }
  TextLayout other;
  other.Format = {80, 2, 9, 512};
  EXPECT_EQ(WhyNoLayoutFile(other), "a .dlf layout is always 1.44M, and this one is 720K");
  // Puts the format back first, so that the Create choice is the only thing left to object to.
  other.Format = kFloppy144;
  other.Create.FullDisk = true;
  EXPECT_EQ(WhyNoLayoutFile(other),
            "a .dlf layout keeps none of Create's choices, and this one keeps some");
}

// A text layout loads into the very layout its .dlf loads into: inputs
// found as stored, by letter case, as Windows paths, and the records that
// cannot be placed held in their place.
TEST(TextLayout, LoadsAsItsLayoutFileLoads) {
  TempDir dir;
  std::filesystem::create_directories(dir.Path("sub"));
  // The sizes matter for what collides. With 512 bytes to a sector, 513 bytes take two sectors and
  // 2000 bytes take four.
  dir.Write("boot.bin", 513);
  dir.Write("sub/Kernel.sys", 2000);
  dir.Write("data.bin", 700);
  // Two of the five records cannot be placed. missing.bin does not exist, and data.bin at head 1,
  // cylinder 0, sector 2 runs into the kernel, which covers sectors 1 to 4 of that track. The same
  // data.bin fits on cylinder 5. The kernel is stored with a backslash and in capitals, so it is
  // found only if both are allowed for.
  const LayoutContent content{
      "out.img",
      {Record("boot.bin", "boot", 0, 0, 1), Record("sub\\KERNEL.SYS", "", 1, 0, 1),
       Record("missing.bin", "gone", 0, 1, 1), Record("data.bin", "", 1, 0, 2),
       Record("data.bin", "again", 0, 5, 1)}};
  const EncodedLayout dlf = EncodeLayoutFile(content);
  ASSERT_FALSE(dlf.Error);
  // Both layout files lie in the same folder, so that relative input paths lead to the same files
  // and the two Folder values can be equal.
  const std::string dlfPath = dir.Write("disk.dlf", std::vector<char>(dlf.Bytes.begin(), dlf.Bytes.end()));
  const std::string text = WriteTextLayout(TextLayoutOf(content));
  const std::string tomlPath = dir.Write("disk.toml", std::vector<char>(text.begin(), text.end()));

  Layout fromDlf, fromText;
  const LoadOutcome dlfLoaded = LoadLayout(dlfPath, fromDlf);
  const TextLoadOutcome textLoaded = LoadTextLayout(tomlPath, fromText);
  ASSERT_TRUE(dlfLoaded.Loaded);
  ASSERT_TRUE(textLoaded.Load.Loaded);
  EXPECT_EQ(textLoaded.Load.OutputPath, "out.img");
  EXPECT_EQ(textLoaded.Read, TextLayoutOf(content));
  EXPECT_EQ(textLoaded.Text, text);
  // Held records keep no .dlf bytes from a text; all else is the same.
  ASSERT_EQ(fromText.Held().size(), 2u);
  for (size_t i = 0; i < fromText.Held().size(); ++i) {
    EXPECT_TRUE(fromText.Held()[i].Stored.empty());
    // Copies the held record and fills in the .dlf bytes, the one field that may differ. The
    // comparison then covers all the other fields, including any added to HeldRecord's equality
    // later.
    HeldRecord withBytes = fromText.Held()[i];
    withBytes.Stored = fromDlf.Held()[i].Stored;
    EXPECT_EQ(withBytes, fromDlf.Held()[i]);
  }
  EXPECT_EQ(fromText.Files(), fromDlf.Files());
  EXPECT_EQ(fromText.Records(), fromDlf.Records());
  EXPECT_EQ(fromText.Folder(), fromDlf.Folder());
  // The kernel is Entry(2) in the layout but Records[1] in the load outcome below, so the two
  // numbers are not interchangeable.
  EXPECT_EQ(fromText.Entry(2).FoundAt, dir.Path("sub/Kernel.sys"));
  // A report may name the layout file it came from. Putting the .toml path in place of the .dlf
  // path leaves only real differences for the comparison below.
  std::vector<Message> reports = dlfLoaded.Reports;
  for (Message& report : reports) {
    if (const size_t at = report.Text.find(dlfPath); at != std::string::npos) {
      report.Text.replace(at, dlfPath.size(), tomlPath);
    }
  }
  EXPECT_EQ(textLoaded.Load.Reports, reports);
  EXPECT_EQ(reports.size(), 2u);  // an overlap's box, and the one that lists the missing file
  ASSERT_EQ(textLoaded.Load.Records.size(), 5u);
  EXPECT_EQ(textLoaded.Load.Records[1].FoundBy, Finding::LetterCase);
}

TEST(TextLayout, ALoadThatCannotBeDoneLeavesTheLayoutAlone) {
  TempDir dir;
  dir.Write("boot.bin", 513);
  struct Case {
    const char* Name;
    std::string Text;
    std::string Report;
  };
  const std::string toml = dir.Path("disk.toml");
  // The expected report joins three parts: the sentence with the path, the path again with line
  // and column, and the faulty line with its caret. The caret is under column 1 because the
  // unknown key itself is at fault.
  const Case cases[] = {
      {"a fault", "version = 1\nsize = 1\n",
       "Cannot load the layout \"" + toml + "\": " + toml +
           ":2:1: unknown key \"size\": a text layout has version, format, output, [create], "
           "[filesystem], [[file]] and [[put]]\n  size = 1\n  ^"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    dir.Write("disk.toml", std::vector<char>(c.Text.begin(), c.Text.end()));
    Layout layout;
    // The layout starts with a file in it. With an empty one, a load that cleared the layout
    // before failing would go unnoticed.
    ASSERT_TRUE(layout.AddFile(dir.Path("boot.bin"), "", 0, 0, 1, ProbeFile(dir.Path("boot.bin"))).Placed());
    // A full copy taken before the load, so the comparison afterwards covers all that Layout's
    // equality looks at.
    const Layout before = layout;
    const TextLoadOutcome loaded = LoadTextLayout(toml, layout);
    EXPECT_FALSE(loaded.Load.Loaded);
    ASSERT_EQ(loaded.Load.Reports.size(), 1u);
    EXPECT_EQ(loaded.Load.Reports[0].Text, c.Report);
    EXPECT_EQ(layout, before);
  }
  // What is no regular file is not read at all: a FIFO would hang the read.
  ASSERT_EQ(::mkfifo(dir.Path("fifo.toml").c_str(), 0600), 0);
  std::filesystem::create_directories(dir.Path("folder.toml"));
  // A name that does not exist, a FIFO and a folder must end alike: one report and an untouched
  // layout.
  for (const char* name : {"none.toml", "fifo.toml", "folder.toml"}) {
    SCOPED_TRACE(name);
    Layout layout;
    const TextLoadOutcome refused = LoadTextLayout(dir.Path(name), layout);
    EXPECT_FALSE(refused.Load.Loaded);
    ASSERT_EQ(refused.Load.Reports.size(), 1u);
    // The reason is taken from ProbeFile for the same path, so the load must pass on that wording
    // and end it with a full stop.
    EXPECT_EQ(refused.Load.Reports[0].Text,
              "Cannot load the layout \"" + dir.Path(name) + "\": " +
                  ProbeFile(dir.Path(name)).Reason + ".");
    EXPECT_EQ(layout, Layout());
  }
}

}  // namespace
}  // namespace sectorsmith
