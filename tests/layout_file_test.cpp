/*
 * Checks the layout file format and how layouts are saved and loaded. The codec tests work on
 * bytes alone: Fixture builds a file by hand, and DecodeLayoutFile and EncodeLayoutFile must agree
 * with it. The LayoutFileTest cases place real files in a temporary folder or write such bytes
 * there, run SaveLayout or LoadLayout, and compare messages, slots, held records and file
 * contents. A file is a 258-byte header (2-byte count, 256-byte output path) and 332-byte records
 * (256 path, 64 name, 12 address), integers low byte first. A record that cannot be placed is held
 * and saved back in its place.
 */
#include "files/store/layout_file.h"
#include "files/io/inputs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <random>
#include <set>

#include "codepage_text.h"
#include "layout/base/codepage.h"
#include "layout/geometry.h"
#include "layout/base/text.h"
#include "layout/map_cells.h"
#include "test_files.h"

namespace sectorsmith {
// Stands in the type's own namespace, since GoogleTest looks PrintTo up by the argument's type and
// would not find it in the unnamed one. An icon other than Information prints as critical.
void PrintTo(const Message& m, std::ostream* os) {
  *os << (m.Icon == MessageIcon::Information ? "[information] " : "[critical] ") << m.Title << ": "
      << m.Text;
}
void PrintTo(const LayoutRecord& r, std::ostream* os) {
  *os << "{\"" << TrimRight(r.File) << "\", \"" << TrimRight(r.FileName) << "\", "
      << AddressText({r.Head, r.Cylinder, r.Sector}) << "}";
}

namespace {

// What Save shows, for the cases that look at the message alone.
std::optional<Message> SaveReport(const Layout& layout, const std::string& outputPath,
                                  const std::string& target) {
  // The optional stays empty when Save had nothing to write and said nothing, so a test can tell
  // silence from kSaved and from an error.
  return SaveLayout(layout, outputPath, target).Report;
}

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// "41 e9 80" -> {0x41, 0xE9, 0x80}; spaces are for the reader.
Bytes Hex(std::string_view hex) {
  Bytes bytes;
  // Holds the pending half of a pair. Spaces are skipped before they get here, so "01 00" and
  // "0100" give the same two bytes.
  std::string digits;
  for (const char c : hex) {
    if (c == ' ') continue;
    digits += c;
    if (digits.size() == 2) {
      bytes.push_back(static_cast<uint8_t>(std::stoi(digits, nullptr, 16)));
      digits.clear();
    }
  }
  // A digit left over means a typo in a fixture. Dropping it would leave the span a byte short and
  // fail far from the cause.
  if (!digits.empty()) throw std::invalid_argument("odd number of hex digits");
  return bytes;
}

// Copies bytes without conversion, so text past ASCII would land in a fixture as UTF-8. Bytes of
// the code page are spelled out with Hex instead.
Bytes Ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Span {
  size_t Offset;
  Bytes Data;
};

// A layout file made by hand: `size` bytes of spaces, the padding of every
// text field, with the given bytes put at the given offsets.
Bytes Fixture(size_t size, std::initializer_list<Span> spans) {
  Bytes bytes(size, 0x20);
  // Spans go on in the order given, so a later one overrides an earlier one where they overlap. A
  // field without a span keeps its spaces, numbers too: an unset count reads as 0x2020 and an
  // unset address number as 0x20202020.
  for (const Span& span : spans) {
    // A span may end exactly at the size, as the 12 address bytes at 910 do in a file of 922, but
    // not past it: the copy below has no bounds check of its own.
    if (span.Offset + span.Data.size() > size) throw std::out_of_range("span past the end");
    std::copy(span.Data.begin(), span.Data.end(), bytes.begin() + span.Offset);
  }
  return bytes;
}

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, the same as an empty file, so tests that
  // need a file to be absent ask fs::exists instead.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string WriteBytes(const TempDir& dir, const std::string& name, const Bytes& bytes) {
  return dir.Write(name, std::vector<char>(bytes.begin(), bytes.end()));
}

Message Error(const std::string& text) { return {text, MessageIcon::Critical, "Error"}; }

// The last line of Load's gathered report.
const std::string kKept =
    "\nEvery record that could not be placed is kept: Save writes it back as it was.";
const Message kSaved{"File saved!", MessageIcon::Information, "Saved"};
// Load shows this same text for each overlapping record up to the third, without naming the
// record, so tests count how often it occurs.
const Message kNoSpace =
    Error("There is no enough space to put this file at the selected location");

// ---------------------------------------------------------------- code page

TEST(CodePage, EveryByteReadsAsOneCharacterAndWritesBackAsItself) {
  // Decoding must be one-to-one over all 256 values, or a saved text could come back changed. The
  // five bytes that Windows-1252 leaves undefined read as C1 controls, which keeps them apart.
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::string text = DecodeWindows1252(byte);
    EXPECT_EQ(CharCount(text), 1u) << "byte " << b;
    const Windows1252Text back = EncodeWindows1252(text);
    ASSERT_TRUE(back.Ok()) << "byte " << b << ": " << back.Error->Describe();
    EXPECT_EQ(back.Bytes, byte) << "byte " << b;
  }
}

TEST(CodePage, KnownCharactersBothWays) {
  struct Case {
    unsigned char Byte;
    const char* Utf8;
  };
  // From the Windows-1252 chart, typed as the characters themselves: the
  // whole block 0x80-0x9F, its undefined bytes (read as the C1 controls),
  // and samples of the ASCII and Latin-1 halves.
  constexpr Case kCases[] = {
      {0x80, "€"},        {0x82, "‚"},        {0x83, "ƒ"},        {0x84, "„"},
      {0x85, "…"},        {0x86, "†"},        {0x87, "‡"},        {0x88, "ˆ"},
      {0x89, "‰"},        {0x8A, "Š"},        {0x8B, "‹"},        {0x8C, "Œ"},
      {0x8E, "Ž"},        {0x91, "‘"},        {0x92, "’"},        {0x93, "“"},
      {0x94, "”"},        {0x95, "•"},        {0x96, "–"},        {0x97, "—"},
      {0x98, "˜"},        {0x99, "™"},        {0x9A, "š"},        {0x9B, "›"},
      {0x9C, "œ"},        {0x9E, "ž"},        {0x9F, "Ÿ"},        {0x81, "\xC2\x81"},
      {0x8D, "\xC2\x8D"}, {0x8F, "\xC2\x8F"}, {0x90, "\xC2\x90"}, {0x9D, "\xC2\x9D"},
      {0x00, ""},         {0x41, "A"},        {0x7F, "\x7F"},     {0xA0, "\u00A0"},
      {0xA9, "©"},        {0xE9, "é"},        {0xFF, "ÿ"},
  };
  for (const Case& c : kCases) {
    const std::string byte(1, static_cast<char>(c.Byte));
    // A NUL would end the C string early, so the text for byte 0 is built by count; taken from the
    // table it would be empty.
    const std::string utf8 = c.Byte == 0 ? std::string(1, '\0') : std::string(c.Utf8);
    EXPECT_EQ(DecodeWindows1252(byte), utf8) << "byte " << int{c.Byte};
    EXPECT_EQ(EncodeWindows1252(utf8).Bytes, byte) << "byte " << int{c.Byte};
  }
  // The expected literal is split before the 5, since a hex escape takes in every hex digit that
  // follows and would swallow it.
  EXPECT_EQ(EncodeWindows1252("Caf\u00E9 \u20AC5").Bytes,
            "Caf\xE9 \x80"
            "5");
}

// ASCII goes over in runs, a word at a time, and the other bytes one by
// one: every mix of the two, at every length around a word, must read the
// same as byte by byte. Decoding into a string that held a longer text
// leaves none of it.
TEST(CodePage, MixedTextReadsAsItsBytesOneByOne) {
  // Seven pieces in three places give 343 texts. The nine q's in the middle are longer than an
  // eight-byte word, so a run of ASCII starts at shifting offsets, right beside bytes that need
  // decoding.
  const std::string pieces[] = {"", "a", "\xC9", "abcdefgh", "\x80\x80", "/x/y.bin", "\xFF"};
  // Starts out longer than any result here, the longest being 8 + 8 + 9 + 8 = 33 bytes, so
  // leftovers of the old text would show.
  std::string reused(300, 'z');
  for (const std::string& first : pieces) {
    for (const std::string& second : pieces) {
      for (const std::string& third : pieces) {
        const std::string bytes = first + second + std::string(9, 'q') + third;
        std::string expected;
        for (const char byte : bytes) expected += DecodeWindows1252(std::string(1, byte));
        EXPECT_EQ(DecodeWindows1252(bytes), expected);
        reused = DecodeWindows1252(bytes);
        EXPECT_EQ(reused, expected);
      }
    }
  }
}

TEST(CodePage, RefusesWhatItCannotHoldAndSaysWhereAndWhat) {
  // Expected holds the byte offset of the first character that does not fit, its code point,
  // whether the input was invalid UTF-8, and the offending byte. For invalid input the code point
  // stays 0; for a valid character the byte stays 0.
  struct Case {
    const char* Name;
    const char* Text;
    CodePageError Expected;
    const char* Described;
  };
  // Offsets count UTF-8 bytes, not characters: after two characters of two bytes each the error
  // lies at 4. Overlong forms are refused even where they would give a plain letter: C1 A9 carries
  // the bits of U+0069.
  const Case kCases[] = {
      {"Latin Extended-A",
       "\u0141\u00F3d\u017A",
       {0, 0x141, false, 0},
       "the character \"\u0141\" (U+0141), which Windows-1252 cannot hold"},
      // U+0080 is the C1 control whose byte means the euro sign here.
      {"C1 control that 0x80 does not mean",
       "ab\u0080",
       {2, 0x80, false, 0},
       "the character \"\u0080\" (U+0080), which Windows-1252 cannot hold"},
      {"after a character that fits",
       "\u00E9\u0100",
       {2, 0x100, false, 0},
       "the character \"\u0100\" (U+0100), which Windows-1252 cannot hold"},
      {"four-byte character",
       "x\U0001F4BE",
       {1, 0x1F4BE, false, 0},
       "the character \"\U0001F4BE\" (U+1F4BE), which Windows-1252 cannot hold"},
      {"four-byte character first",
       "\U0001F4BE",
       {0, 0x1F4BE, false, 0},
       "the character \"\U0001F4BE\" (U+1F4BE), which Windows-1252 cannot hold"},
      {"four-byte character after two-byte ones that fit",
       "\u00E9\u00E9\U0001F4BE",
       {4, 0x1F4BE, false, 0},
       "the character \"\U0001F4BE\" (U+1F4BE), which Windows-1252 cannot hold"},
      {"the last character of Unicode",
       "ab\U0010FFFF",
       {2, 0x10FFFF, false, 0},
       "the character \"\U0010FFFF\" (U+10FFFF), which Windows-1252 cannot hold"},
      {"past the last character of Unicode",
       "\xF4\x90\x80\x80",
       {0, 0, true, 0xF4},
       "the byte 0xF4, which is not valid UTF-8"},
      {"overlong four-byte form",
       "\xF0\x8F\xBF\xBF",
       {0, 0, true, 0xF0},
       "the byte 0xF0, which is not valid UTF-8"},
      {"cut-off four-byte character",
       "x\xF0\x9F\x92",
       {1, 0, true, 0xF0},
       "the byte 0xF0, which is not valid UTF-8"},
      // Read as four bytes, it would be U+10000.
      {"five-byte form",
       "\xF8\x90\x80\x80\x80",
       {0, 0, true, 0xF8},
       "the byte 0xF8, which is not valid UTF-8"},
      {"bare Latin-1 byte",
       "caf\xE9",
       {3, 0, true, 0xE9},
       "the byte 0xE9, which is not valid UTF-8"},
      {"overlong 'i'", "\xC1\xA9", {0, 0, true, 0xC1}, "the byte 0xC1, which is not valid UTF-8"},
      {"overlong NUL", "a\xC0\x80", {1, 0, true, 0xC0}, "the byte 0xC0, which is not valid UTF-8"},
      {"surrogate", "\xED\xA0\x80", {0, 0, true, 0xED}, "the byte 0xED, which is not valid UTF-8"},
      {"cut-off euro sign",
       "5\xE2\x82",
       {1, 0, true, 0xE2},
       "the byte 0xE2, which is not valid UTF-8"},
      {"stray continuation", "\x80", {0, 0, true, 0x80}, "the byte 0x80, which is not valid UTF-8"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    const Windows1252Text result = EncodeWindows1252(c.Text);
    ASSERT_FALSE(result.Ok());
    EXPECT_EQ(*result.Error, c.Expected);
    EXPECT_EQ(result.Error->Describe(), c.Described);
    // No partial text on failure, so a caller cannot write the part that did fit.
    EXPECT_EQ(result.Bytes, "");
  }
  // A text that ends inside a character, where the bytes after its end in
  // memory would finish it.
  const std::string_view cut = std::string_view("x\U0001F4BE").substr(0, 4);
  EXPECT_EQ(EncodeWindows1252(cut).Error, (CodePageError{1, 0, true, 0xF0}));
}

// ------------------------------------------------------------- pure codec

// Two records, byte by byte as another writer of the format would lay
// them out, with integers whose byte order shows.
const Bytes kTwoRecords = Fixture(
    922, {
             {0, Hex("02 00")},
             {2, Hex("41 3A 5C 80 75 72 6F 2E 69 6D 67")},                   // A:\€uro.img
             {258, Hex("43 3A 5C 43 61 66 E9 5C 62 6F 6F 74 2E 62 69 6E")},  // C:\Café\boot.bin
             {514, Hex("C9 74 E9 20 89")},                                   // Été ‰
             {578, Hex("01 00 00 00  78 56 34 12  FE FF FF FF")},            // H1 C0x12345678 S-2
             {590, Hex("2F 78")},                                            // /x
             {846, Hex("9F 81")},                                            // Ÿ, undefined 0x81
             {910, Hex("00 00 00 00  4F 00 00 00  12 00 00 00")},            // H0 C79 S18
         });

// The same two records as values. 78 56 34 12 reads as 0x12345678 and FE FF FF FF as -2, so a
// swapped byte order would show. That address lies off the disk, which the codec lets through: one
// record that starts on it, here the second, is enough.
const LayoutContent kTwoRecordsContent{
    "A:\\\u20ACuro.img",
    {{"C:\\Caf\u00E9\\boot.bin", "\u00C9t\u00E9 \u2030", 1, 0x12345678, -2},
     {"/x", "\u0178\u0081", 0, 79, 18}}};

TEST(LayoutCodec, ReadsAHandMadeFileAndIgnoresWhatFollowsRecordN) {
  // Four bytes past record 2 are too few for a record of 332, so they count neither as a record
  // nor as damage.
  const DecodedLayout decoded = DecodeLayoutFile(kTwoRecords + Hex("DE AD BE EF"));
  ASSERT_TRUE(decoded.HeaderComplete);
  EXPECT_EQ(decoded.Count, 2);
  EXPECT_EQ(decoded.Content.OutputPath, kTwoRecordsContent.OutputPath);
  EXPECT_EQ(decoded.Content.Records, kTwoRecordsContent.Records);
  EXPECT_EQ(decoded.MissingRecords(), 0u);
}

TEST(LayoutCodec, WritesTheHandMadeFileByteForByte) {
  const EncodedLayout encoded = EncodeLayoutFile(kTwoRecordsContent);
  ASSERT_FALSE(encoded.Error) << *encoded.Error;
  EXPECT_EQ(encoded.Bytes, kTwoRecords);
  // Text padded already comes out the same.
  LayoutContent padded{FixedWidth(kTwoRecordsContent.OutputPath, 256), kTwoRecordsContent.Records};
  // 256 and 64 are the widths of the path and name fields, so text that already fills its field
  // must not be padded or cut again.
  padded.Records[1].File = FixedWidth("/x", 256);
  padded.Records[1].FileName = FixedWidth("\u0178\u0081", 64);
  EXPECT_EQ(EncodeLayoutFile(padded).Bytes, kTwoRecords);
}

TEST(LayoutCodec, DamagedAndOddFiles) {
  // Count is the number as stored, sign included. Records counts those decoded and Missing those
  // announced but not complete. Hides marks whole records after a negative count, and Ignored
  // counts whole records beyond a count of 0 or more.
  struct Case {
    const char* Name;
    Bytes File;
    bool HeaderComplete;
    int16_t Count;
    size_t Records;
    size_t Missing;
    bool Hides;
    size_t Ignored;
  };
  // H0 C0 S1, so that the records are ones a layout could hold.
  const Bytes h0c0s1 = Hex("00 00 00 00 00 00 00 00 01 00 00 00");
  // Spaces in an address field read as 538976288, off the disk. These spans give a record a real
  // start, so that NotALayout stays empty and the case tests the count alone.
  const Span onDisk1{258 + 320, h0c0s1}, onDisk2{590 + 320, h0c0s1};
  // The sizes sit around the edges of whole records, 258, 590 and 922: 589 is one record less a
  // byte, and 1088 = 258 + 2 * 332 + 166 is two and a half. With a count of 0 the half is dropped
  // and Ignored is 2.
  const Case kCases[] = {
      {"empty", {}, false, 0, 0, 0, false, 0},
      {"one byte short of the header", Fixture(257, {{0, Hex("01 00")}}), false, 0, 0, 0, false,
       0},
      {"header of spaces alone: N = 0x2020", Fixture(258, {}), true, 0x2020, 0, 0x2020, false, 0},
      {"N = 0", Fixture(258, {{0, Hex("00 00")}}), true, 0, 0, 0, false, 0},
      {"N = 0 before half a record", Fixture(589, {{0, Hex("00 00")}}), true, 0, 0, 0, false, 0},
      {"N = 0 before a whole record", Fixture(590, {{0, Hex("00 00")}, onDisk1}), true, 0, 0, 0,
       false, 1},
      {"N = 0 before two and a half", Fixture(1088, {{0, Hex("00 00")}, onDisk1}), true, 0, 0, 0,
       false, 2},
      {"N = -1 before a whole record", Fixture(590, {{0, Hex("FF FF")}, onDisk1}), true, -1, 0, 0,
       true, 0},
      {"N = -32768", Fixture(590, {{0, Hex("00 80")}, onDisk1}), true, -32768, 0, 0, true, 0},
      {"N = 1, one byte short", Fixture(589, {{0, Hex("01 00")}}), true, 1, 0, 1, false, 0},
      {"N = 2, a record and a half", Fixture(258 + 332 + 166, {{0, Hex("02 00")}, onDisk1}), true,
       2, 1, 1, false, 0},
      {"N = 1 and a record more", Fixture(922, {{0, Hex("01 00")}, onDisk1, onDisk2}), true, 1, 1,
       0, false, 1},
      {"N = 32767, header alone", Fixture(258, {{0, Hex("FF 7F")}}), true, 32767, 0, 32767, false,
       0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    const DecodedLayout decoded = DecodeLayoutFile(c.File);
    EXPECT_EQ(decoded.HeaderComplete, c.HeaderComplete);
    EXPECT_EQ(decoded.Count, c.Count);
    EXPECT_EQ(decoded.Content.Records.size(), c.Records);
    EXPECT_EQ(decoded.MissingRecords(), c.Missing);
    EXPECT_EQ(decoded.HidesRecords, c.Hides);
    EXPECT_EQ(decoded.IgnoredRecords, c.Ignored);
    // Damage and foreign bytes are told apart: a file that is merely short or miscounted must not
    // be called something other than a layout.
    EXPECT_EQ(decoded.NotALayout, "");
  }
}

// The format has no signature, so a file is taken for no layout only by
// what no layout ever saved holds: a zero byte in a text field, or records
// none of which starts on the disk. Anything short of that still loads.
TEST(LayoutCodec, TellsBytesNoLayoutCouldHoldFromADamagedLayout) {
  const Span count1{0, Hex("01 00")}, count2{0, Hex("02 00")};
  const Bytes h0c0s1 = Hex("00 00 00 00 00 00 00 00 01 00 00 00");
  const Span onDisk1{258 + 320, h0c0s1}, onDisk2{590 + 320, h0c0s1};
  struct Case {
    const char* Name;
    Bytes File;
    std::string Why;  // empty: it may be a layout
  };
  // Positions are those in the file: 590 + 255 = 845 is the last byte of record 2's path, 258 +
  // 256 = 514 the first of record 1's name. Zero bytes in the address are ordinary numbers. After
  // a count of 0 or less the first whole record is still looked at, while bytes past the last
  // record of a positive count are not.
  const Case kCases[] = {
      {"a zero byte in the output path", Fixture(590, {count1, {17, Hex("00")}, onDisk1}),
       "its output path holds a zero byte (byte 17 of the file), which a layout's text never "
       "does"},
      {"a zero byte in the path of record 2",
       Fixture(922, {count2, onDisk1, onDisk2, {590 + 255, Hex("00")}}),
       "the path of record 2 holds a zero byte (byte 845 of the file), which a layout's text "
       "never does"},
      {"a zero byte in the display name of record 1",
       Fixture(590, {count1, onDisk1, {258 + 256, Hex("00")}}),
       "the display name of record 1 holds a zero byte (byte 514 of the file), which a layout's "
       "text never does"},
      {"the record after a count of -1, with a zero byte",
       Fixture(590, {{0, Hex("FF FF")}, onDisk1, {300, Hex("00")}}),
       "the path of record 1 holds a zero byte (byte 300 of the file), which a layout's text "
       "never does"},
      {"no record on the disk", Fixture(922, {count2}),
       "none of its records has a location on the disk (record 1 gives H538976288 C538976288 "
       "S538976288)"},
      {"the record after a count of 0, off the disk", Fixture(590, {{0, Hex("00 00")}}),
       "none of its records has a location on the disk (record 1 gives H538976288 C538976288 "
       "S538976288)"},
      {"one record of two on the disk", Fixture(922, {count2, onDisk2}), ""},
      {"zero bytes in the numbers",
       Fixture(590, {count1, {578, Hex("00 00 00 00 00 00 00 00 01 00 00 00")}}), ""},
      {"a zero byte past record N", Fixture(922, {count1, onDisk1, {600, Hex("00")}}), ""},
      {"a count of -1 and no record", Fixture(589, {{0, Hex("FF FF")}, {300, Hex("00")}}), ""},
      {"a whole header alone", Fixture(258, {count2}), ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(DecodeLayoutFile(c.File).NotALayout, c.Why);
  }
  // Record 1 starts off the disk here, but record 2 at H0 C79 S18 lies on it, so the file still
  // passes.
  EXPECT_EQ(DecodeLayoutFile(kTwoRecords).NotALayout, "");
}

TEST(LayoutCodec, CutsTextByCharactersNotBytes) {
  // 300 characters take 600 bytes of UTF-8, but the field holds 256 bytes of Windows-1252, one per
  // character. Cutting the UTF-8 at 256 bytes would leave only 128 characters.
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "\u00E9";  // two bytes each in UTF-8
  const EncodedLayout encoded = EncodeLayoutFile({wide, {{"/a", wide, 0, 0, 1}}});
  ASSERT_FALSE(encoded.Error) << *encoded.Error;
  ASSERT_EQ(encoded.Bytes.size(), 590u);
  EXPECT_EQ(Bytes(encoded.Bytes.begin() + 2, encoded.Bytes.begin() + 258), Bytes(256, 0xE9));
  EXPECT_EQ(Bytes(encoded.Bytes.begin() + 514, encoded.Bytes.begin() + 578), Bytes(64, 0xE9));
  // What the cut drops is never written, so it need not fit the code page.
  EXPECT_FALSE(EncodeLayoutFile({std::string(256, 'x') + "\u0141", {}}).Error);
  EXPECT_FALSE(EncodeLayoutFile({std::string(256, 'x') + "\U0001F4BE", {}}).Error);
}

TEST(LayoutCodec, RefusesTextOutsideTheCodePageAndTooManyRecords) {
  struct Case {
    const char* Name;
    LayoutContent Content;
    const char* Error;
  };
  const Case kCases[] = {
      {"output path",
       {"/out/\u65E5.img", {}},
       "the output path \"/out/\u65E5.img\" holds the character \"\u65E5\" (U+65E5), which "
       "Windows-1252 cannot hold"},
      {"path of the second record",
       {"/o", {{"/a", "A", 0, 0, 1}, {"/\u03A9.bin", "Om", 0, 0, 2}}},
       "the path \"/\u03A9.bin\" of \"Om\" holds the character \"\u03A9\" (U+03A9), which "
       "Windows-1252 cannot hold"},
      {"display name",
       {"/o", {{"/l.bin", "\u0141\u00F3d\u017A", 0, 0, 1}}},
       "the display name \"\u0141\u00F3d\u017A\" holds the character \"\u0141\" (U+0141), which "
       "Windows-1252 cannot hold"},
      {"blank display name goes by its file",
       {"/o", {{"/d/\u0141.bin", "", 0, 0, 1}}},
       "the path \"/d/\u0141.bin\" of \"\u0141.bin\" holds the character \"\u0141\" (U+0141), "
       "which Windows-1252 cannot hold"},
      {"32768 records",
       {"/o", std::vector<LayoutRecord>(32768)},
       "a layout file holds at most 32767 files, not 32768"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    const EncodedLayout encoded = EncodeLayoutFile(c.Content);
    ASSERT_TRUE(encoded.Error);
    EXPECT_EQ(*encoded.Error, c.Error);
    EXPECT_TRUE(encoded.Bytes.empty());
  }
  // The count is a signed 16-bit number, so 32767 is the highest it can hold; 32768 would read
  // back as -32768.
  EXPECT_FALSE(EncodeLayoutFile({"/o", std::vector<LayoutRecord>(32767)}).Error);
}

// ------------------------------------------------------ Save and Load

class LayoutFileTest : public ::testing::Test {
 protected:
  // Each test gets its own folder and an empty layout, since GoogleTest makes a new fixture object
  // per test.
  TempDir dir_;
  Layout layout_;

  // Writing a name a second time gives it the new size, which lets a test make an input grow after
  // it was placed.
  std::string Input(const std::string& name, size_t size) { return dir_.Write(name, size); }

  void Place(Layout& layout, const std::string& file, const std::string& name, SectorAddress at) {
    // ASSERT inside a helper returns from the helper only; the test itself goes on, marked as
    // failed.
    const PlaceResult placed = AddFile(layout, file, name, at.Head, at.Cylinder, at.Sector);
    ASSERT_TRUE(placed.Placed()) << file << ": " << placed.Report->Text;
  }
  void Place(const std::string& file, const std::string& name, SectorAddress at) {
    Place(layout_, file, name, at);
  }

  // One record as another writer lays it out: path, name, then the
  // address as 12 bytes of little-endian hex.
  static Bytes Record(const std::string& file, const std::string& name, std::string_view address) {
    // The path must fit 256 bytes: the name is laid on at offset 256 afterwards and would cover
    // what runs over. The address is head, cylinder, sector, four bytes each, so "00 00 00 00 4F
    // 00 00 00 12 00 00 00" is H0 C79 S18.
    return Fixture(332, {{0, Ascii(file)}, {256, Ascii(name)}, {320, Hex(address)}});
  }
  // The count is two bytes, low byte first: "19 00" announces 25 records, and "FF FF" is -1.
  static Bytes Header(std::string_view count, const std::string& outputPath) {
    return Fixture(258, {{0, Hex(count)}, {2, Ascii(outputPath)}});
  }
};

void ExpectSameMap(const Layout& actual, const Layout& expected) {
  for (int row = 1; row <= kSectorsOnDisk; ++row) {
    for (int c = 0; c < static_cast<int>(MapColumn::Count); ++c) {
      const auto column = static_cast<MapColumn>(c);
      // Stops at the first cell that differs; EXPECT would go on and could report thousands.
      ASSERT_EQ(CellText(actual, row, column, ","), CellText(expected, row, column, ","))
          << "row " << row << " column " << c;
    }
  }
}

TEST_F(LayoutFileTest, SaveThenLoadGivesBackTheLayout) {
  // 513 bytes take 2 sectors, a single byte takes 1, and 512 bytes exactly 1, so the sizes lie on
  // both sides of a sector's edge.
  Place(Input("a.bin", 513), "a.bin", {0, 0, 1});
  Place(Input("one.bin", 1), "One byte", {1, 5, 3});
  Place(Input("c.bin", 512), "\u00C9t\u00E9", {1, 79, 18});
  Place(Input("d.bin", 1500), "", {0, 40, 17});  // crosses into the next track
  const std::string target = dir_.Path("layout.dlf");
  EXPECT_EQ(SaveReport(layout_, "/out/disk.img", target), kSaved);

  Layout loaded;
  Place(loaded, Input("old.bin", 4096), "old", {0, 3, 1});  // Load must replace this
  const LoadOutcome outcome = LoadLayout(target, loaded);
  EXPECT_TRUE(outcome.Loaded);
  EXPECT_EQ(outcome.OutputPath, "/out/disk.img");
  EXPECT_EQ(outcome.Reports, std::vector<Message>{});
  EXPECT_EQ(loaded.Files(), layout_.Files());
  ExpectSameMap(loaded, layout_);
  EXPECT_EQ(CellText(loaded, 2880, MapColumn::Filename, ","), "\u00C9t\u00E9");
}

TEST_F(LayoutFileTest, SaveWithNoSlotsWritesAndShowsNothing) {
  const std::string target = dir_.Path("layout.dlf");
  // A layout that never had a slot saves nothing, and no file may appear. The next test shows that
  // a removed file's slot is enough to make Save write.
  EXPECT_EQ(SaveReport(layout_, "/out/disk.img", target), std::nullopt);
  EXPECT_FALSE(fs::exists(target));

  // Nor after a load that placed nothing.
  const std::string empty = WriteBytes(dir_, "empty.dlf", Header("00 00", "/out/disk.img"));
  // A count of 0 loads successfully and leaves the layout with neither slots nor held records, so
  // Save stays silent as before.
  ASSERT_TRUE(LoadLayout(empty, layout_).Loaded);
  EXPECT_EQ(SaveReport(layout_, "/out/disk.img", target), std::nullopt);
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(LayoutFileTest, AllRemovedSavesTheHeaderAloneWithNZero) {
  Place(Input("a.bin", 100), "a.bin", {0, 0, 1});
  // Removing retires the slot without taking it away, which is why Save writes here although no
  // record is left: the result is the 258-byte header with a count of 0.
  layout_.RemoveFile(1);
  const std::string target = dir_.Path("layout.dlf");
  ASSERT_EQ(SaveReport(layout_, "/out/disk.img", target), kSaved);
  EXPECT_EQ(ReadAll(target), Fixture(258, {{0, Hex("00 00")}, {2, Ascii("/out/disk.img")}}));
}

TEST_F(LayoutFileTest, RetiredEntriesAreLeftOutAndTheRestKeepSlotOrder) {
  const std::string a = Input("a.bin", 513), b = Input("b.bin", 10), c = Input("c.bin", 10);
  Place(c, "C", {1, 2, 3});  // slot 1, though it lies after the others on the disk
  Place(b, "B", {0, 0, 5});
  Place(a, "A", {0, 0, 1});
  // The argument is a row, not a slot: row 5 belongs to B, which is slot 2.
  layout_.RemoveFile(5);  // retires B
  const std::string target = dir_.Path("layout.dlf");
  ASSERT_EQ(SaveReport(layout_, "img", target), kSaved);
  // Slot order, not disk order: C at row 93 comes first, then A at row 1. With B gone the count is
  // 2, and A's record moves up to offset 590.
  EXPECT_EQ(ReadAll(target), Fixture(922, {
                                              {0, Hex("02 00")},
                                              {2, Ascii("img")},
                                              {258, Ascii(c)},
                                              {514, Ascii("C")},
                                              {578, Hex("01 00 00 00 02 00 00 00 03 00 00 00")},
                                              {590, Ascii(a)},
                                              {846, Ascii("A")},
                                              {910, Hex("00 00 00 00 00 00 00 00 01 00 00 00")},
                                          }));
}

TEST_F(LayoutFileTest, SpacesAroundPathsAndNamesDoNotSurvive) {
  const std::string input = Input("boot.bin", 600);
  {
    SCOPED_TRACE("a file made by hand");
    // Padding on the right is part of the format; the spaces on the left are not. Load trims both
    // sides of the output path, the path and the name.
    const std::string path =
        WriteBytes(dir_, "spaces.dlf",
                   Header("01 00", "   /out/disk.img") +
                       Record("  " + input, "   boot", "00 00 00 00 00 00 00 00 01 00 00 00"));
    Layout loaded;
    const LoadOutcome outcome = LoadLayout(path, loaded);
    EXPECT_EQ(outcome.OutputPath, "/out/disk.img");
    EXPECT_EQ(outcome.Reports, std::vector<Message>{});
    ASSERT_EQ(loaded.FileCount(), 1);
    // Entries keep their text padded to the field width, so the trimmed input is padded again
    // before comparing.
    EXPECT_EQ(loaded.Entry(1).File, FixedWidth(input, 256));
    EXPECT_EQ(loaded.Entry(1).FileName, FixedWidth("boot", 64));
    EXPECT_EQ(CellText(loaded, 2, MapColumn::Filename, ","), "boot");
  }
  {
    SCOPED_TRACE("our own save");
    Place(input, "  boot  ", {0, 0, 1});
    const std::string target = dir_.Path("saved.dlf");
    // An output path with outer spaces is refused instead: see the next test.
    ASSERT_EQ(SaveReport(layout_, "/out/disk.img", target), kSaved);
    Layout loaded;
    const LoadOutcome outcome = LoadLayout(target, loaded);
    EXPECT_EQ(outcome.OutputPath, "/out/disk.img");
    ASSERT_EQ(loaded.FileCount(), 1);
    EXPECT_EQ(loaded.Entry(1).FileName, FixedWidth("boot", 64));
  }
}

TEST_F(LayoutFileTest, AnInputThatGrewMakesTheLaterOfTwoCollidingRecordsBeRefused) {
  const std::string a = Input("a.bin", 512), b = Input("b.bin", 512), c = Input("c.bin", 512);
  Place(a, "a.bin", {0, 0, 1});   // row 1
  Place(b, "b.bin", {0, 0, 3});   // row 3
  Place(c, "c.bin", {0, 0, 10});  // row 10
  const std::string target = dir_.Path("layout.dlf");
  ASSERT_EQ(SaveReport(layout_, "img", target), kSaved);
  // Load measures each file anew, since a record does not store a size. 1200 bytes need 3 sectors.
  Input("a.bin", 1200);  // now rows 1 to 3

  Layout loaded;
  const LoadOutcome outcome = LoadLayout(target, loaded);
  EXPECT_TRUE(outcome.Loaded);
  // b wanted row 3, which a now covers, so b is the one refused: records are placed in file order
  // and the earlier one wins.
  EXPECT_EQ(outcome.Reports, std::vector<Message>{kNoSpace});
  ASSERT_EQ(loaded.FileCount(), 2);
  EXPECT_EQ(loaded.Entry(1).DisplayName(), "a.bin");
  EXPECT_EQ(loaded.Entry(1).Size, 1200);
  EXPECT_EQ(loaded.RunOf(1), (RowRange{1, 3}));
  // Slots are numbered as files are placed, so c, the third record, gets slot 2.
  EXPECT_EQ(loaded.Entry(2).DisplayName(), "c.bin");
  EXPECT_EQ(loaded.RunOf(2), (RowRange{10, 10}));
}

TEST_F(LayoutFileTest, AFileThatCannotBeLoadedLeavesTheLayoutAsItWas) {
  Place(Input("mine.bin", 2000), "mine", {1, 7, 4});
  const Layout before = layout_;
  fs::create_directory(dir_.Path("folder.dlf"));
  struct Case {
    const char* Name;
    std::string Path;
    std::string Why;
  };
  // The reasons come from three stages: the system's own error, the kind of file, and its length
  // against the 258-byte header. 257 bytes is the longest file that is still too short.
  const Case kCases[] = {
      {"missing", dir_.Path("nope.dlf"), "No such file or directory"},
      {"a folder", dir_.Path("folder.dlf"), "it is a folder"},
      {"a device", "/dev/null", "it is not a regular file"},
      {"empty", WriteBytes(dir_, "empty.dlf", {}),
       "it is 0 bytes long, shorter than the 258-byte header of a layout file"},
      {"one byte short of the header", WriteBytes(dir_, "short.dlf", Fixture(257, {})),
       "it is 257 bytes long, shorter than the 258-byte header of a layout file"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    const LoadOutcome outcome = LoadLayout(c.Path, layout_);
    EXPECT_FALSE(outcome.Loaded);
    EXPECT_EQ(outcome.OutputPath, "");
    EXPECT_EQ(outcome.Reports, std::vector<Message>{Error("Cannot load the layout \"" + c.Path +
                                                          "\": " + c.Why + ".")});
    EXPECT_EQ(layout_, before);
  }
}

TEST_F(LayoutFileTest, DamagedCountsAndLengths) {
  const std::string a = Input("a.bin", 512), b = Input("b.bin", 512);
  // A starts at row 1 and B at row 19 (H1 C0 S1), so both can be placed, and a name absent from
  // Placed can be due only to the count or the length.
  const Bytes recordA = Record(a, "A", "00 00 00 00 00 00 00 00 01 00 00 00");
  const Bytes recordB = Record(b, "B", "01 00 00 00 00 00 00 00 01 00 00 00");
  struct Case {
    const char* Name;
    Bytes File;
    std::vector<std::string> Placed;
    std::string Missing;  // the end of the report on missing records, if one is due
    std::string Ignored = {};  // the end of the line on records after the count, if one is due
  };
  // An older writer saved from the file's start without cutting it short,
  // so a layout saved over a longer one kept the longer one's tail: the
  // whole records after the count are no part of the layout, and one line
  // says so. A count of 0 before them is a layout emptied.
  const Case kCases[] = {
      {"N = 0 and a record", Header("00 00", "/o.img") + recordA, {}, "",
       "1 old record follows the count of 0 and is ignored."},
      {"N = 0 and three", Header("00 00", "/o.img") + recordA + recordB + recordA, {}, "",
       "3 old records follow the count of 0 and are ignored."},
      {"N = 1 and a record more", Header("01 00", "/o.img") + recordA + recordB, {"A"}, "",
       "1 old record follows the count of 1 and is ignored."},
      {"N = 1, two more and a half",
       Header("01 00", "/o.img") + recordA + recordB + recordB + Bytes(100, 0x20), {"A"}, "",
       "2 old records follow the count of 1 and are ignored."},
      // Less than a record after it is no record: nothing to say.
      {"N = 1 and a record but a byte", Header("01 00", "/o.img") + recordA + Bytes(331, 0x20),
       {"A"}, ""},
      // What a count of 0 or less is followed by, short of a record, is
      // not part of the layout.
      {"N = 0", Header("00 00", "/o.img"), {}, ""},
      {"N = -1, header alone", Header("FF FF", "/o.img"), {}, ""},
      {"N = 0 and a record but a byte", Header("00 00", "/o.img") + Bytes(331, 0x20), {}, ""},

      {"N = 3, two records and a half",
       Header("03 00", "/o.img") + recordA + recordB + Bytes(166, 0x20),
       {"A", "B"},
       "ends after 2 of the 3 records it announces: it is 1088 bytes long, and 3 records need "
       "1254 bytes. Only the complete records were read."},
      {"N = 2, header alone",
       Header("02 00", "/o.img"),
       {},
       "ends after 0 of the 2 records it announces: it is 258 bytes long, and 2 records need "
       "922 bytes. Only the complete records were read."},
      {"N = 1, header alone",
       Header("01 00", "/o.img"),
       {},
       "ends after 0 of the 1 record it announces: it is 258 bytes long, and 1 record needs "
       "590 bytes. Only the complete records were read."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    const std::string path = WriteBytes(dir_, "damaged.dlf", c.File);
    Layout loaded;
    // A file already in the layout must be gone after the load, even when the new layout has no
    // record at all.
    Place(loaded, Input("old.bin", 512), "old", {0, 50, 1});
    const LoadOutcome outcome = LoadLayout(path, loaded);
    EXPECT_TRUE(outcome.Loaded);
    EXPECT_EQ(outcome.OutputPath, "/o.img");
    std::vector<std::string> placed;
    for (const FileEntry& entry : loaded.Files()) placed.push_back(entry.DisplayName());
    EXPECT_EQ(placed, c.Placed);
    EXPECT_TRUE(loaded.Held().empty());
    std::vector<Message> reports;
    // A short file is an error, surplus records are information: the first lacks what the layout
    // announced, the second holds what it did not count.
    if (!c.Missing.empty()) reports.push_back(Error("\"" + path + "\" " + c.Missing));
    if (!c.Ignored.empty()) {
      reports.push_back({"\"" + path + "\": " + c.Ignored, MessageIcon::Information, "Load"});
    }
    EXPECT_EQ(outcome.Reports, reports);
    EXPECT_EQ(outcome.RecordReports, 0u);
  }
}

// No writer makes a negative count: before whole records, loaded as an
// empty layout and saved over as one, they would be lost without a word.
TEST_F(LayoutFileTest, ANegativeCountBeforeARecordIsDamagedAndLoadsNothing) {
  const Bytes recordA = Record(Input("a.bin", 512), "A", "00 00 00 00 00 00 00 00 01 00 00 00");
  const Bytes recordB = Record(Input("b.bin", 512), "B", "01 00 00 00 00 00 00 00 01 00 00 00");
  struct Case {
    const char* Name;
    Bytes File;
    const char* Announced;
  };
  const Case kCases[] = {
      {"N = -1", Header("FF FF", "/o.img") + recordA, "-1 records"},
      {"N = -32768", Header("00 80", "/o.img") + recordA + recordB, "-32768 records"},
  };
  Place(Input("old.bin", 512), "old", {0, 50, 1});
  const Layout before = layout_;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    const std::string path = WriteBytes(dir_, "damaged.dlf", c.File);
    const LoadOutcome outcome = LoadLayout(path, layout_);
    EXPECT_FALSE(outcome.Loaded);
    EXPECT_EQ(outcome.OutputPath, "");
    EXPECT_EQ(outcome.Reports,
              std::vector<Message>{Error("Cannot load the layout \"" + path +
                                         "\": it is damaged: its header announces " + c.Announced +
                                         ", yet a complete record follows it.")});
    EXPECT_EQ(layout_, before);
  }
}

// Load places in file order against what it placed alone: a record held
// before claims nothing then. Each record it holds keeps the size its file
// had, when it had one, and claims that from new runs.
TEST_F(LayoutFileTest, ALoadPlacesInFileOrderAndHeldRecordsKeepTheirLastSize) {
  // The three records all name H0 C0 S1. The first one's file is missing, a takes row 1, and big,
  // whose 1500 bytes need 3 sectors, then overlaps it.
  const std::string a = Input("a.bin", 512), big = Input("big.bin", 1500);
  const std::string path = WriteBytes(
      dir_, "held.dlf",
      Header("03 00", "/o.img") + Record(dir_.Path("gone.bin"), "gone", "00 00 00 00 00 00 00 00 01 00 00 00") +
          Record(a, "a", "00 00 00 00 00 00 00 00 01 00 00 00") +
          Record(big, "big", "00 00 00 00 00 00 00 00 01 00 00 00"));
  const LoadOutcome outcome = LoadLayout(path, layout_);
  ASSERT_TRUE(outcome.Loaded);
  ASSERT_EQ(outcome.Records.size(), 3u);
  EXPECT_FALSE(outcome.Records[0].Result.Placed());
  EXPECT_TRUE(outcome.Records[1].Result.Placed()) << outcome.Records[1].Result.Reason;
  EXPECT_EQ(outcome.Records[2].Result.Refused, Refusal::NoSpace);
  ASSERT_EQ(layout_.Held().size(), 2u);
  EXPECT_EQ(layout_.Held()[0].LastSize, 0) << "a missing file was never measured";
  EXPECT_EQ(layout_.Held()[1].LastSize, 1500);
  // The claim follows from the start and the last size: row 1 and 3 sectors make rows 1 to 3,
  // though a is placed on row 1.
  EXPECT_EQ(ClaimedRows(layout_.Held()[1]), (RowRange{1, 3}));

  const std::string c = Input("c.bin", 512);
  // No placed file lies on row 3, only big's claim, and the reason names the held record and its
  // file.
  const PlaceResult over = AddFile(layout_, c, "c", 0, 0, 3);
  EXPECT_EQ(over.Reason, "its row 3 overlaps \"big\" at rows 1 to 3, which a record not "
                         "placed keeps for its file \"" + big + "\"");
  EXPECT_TRUE(AddFile(layout_, c, "c", 0, 0, 4).Placed());
}

// Random bytes and files of other kinds: one message of a few lines,
// whatever the bytes, and the layout as it was.
TEST_F(LayoutFileTest, AFileThatIsNoLayoutIsRefusedInOneShortMessage) {
  // Read as a header, both files announce a positive count: 89 50 is 0x5089 and 7F 45 is 0x457F.
  // The first zero byte in the output path settles the matter, at byte 8 here and byte 7 in the
  // ELF one.
  const Bytes png = Hex("89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52 00 00 01 00 00 00 01 00") +
                    Bytes(1000, 0x5A);
  const Bytes elf =
      Hex("7F 45 4C 46 02 01 01 00 00 00 00 00 00 00 00 00 03 00 3E 00") + Bytes(2000, 0x90);
  std::string notes;
  // Text has no zero bytes, so it must be refused by its addresses instead. 2500 bytes hold six
  // whole records after the header.
  while (notes.size() < 2500) {
    notes += "Sectorsmith places files at sectors of a floppy image.\nSee the manual.\n";
  }
  struct Case {
    std::string Name;
    Bytes File;
    std::string Why;  // the start of the reason
  };
  std::vector<Case> cases = {
      {"a PNG", png,
       "its output path holds a zero byte (byte 8 of the file), which a layout's text never "
       "does"},
      {"an ELF program", elf,
       "its output path holds a zero byte (byte 7 of the file), which a layout's text never "
       "does"},
      {"a text file", Ascii(notes),
       "none of its records has a location on the disk (record 1 gives H"},
  };
  // Seeded, so that a failure comes back; each with a count of either sign.
  for (const unsigned seed : {1u, 7u, 42u, 2024u, 65535u}) {
    std::mt19937 random(seed);
    Bytes bytes(3000);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    for (const uint8_t high : {0x01, 0x81}) {
      // The high byte of the count decides its sign: 0x01 gives 256 to 511, 0x81 a negative
      // number. The rest stays random, so Why is left empty and any reason passes.
      bytes[1] = high;
      cases.push_back(
          {"random bytes, seed " + std::to_string(seed) + (high & 0x80 ? ", N < 0" : ", N > 0"),
           bytes, ""});
    }
  }
  Place(Input("mine.bin", 2000), "mine", {1, 7, 4});
  const Layout before = layout_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = WriteBytes(dir_, "foreign.dlf", c.File);
    const LoadOutcome outcome = LoadLayout(path, layout_);
    EXPECT_FALSE(outcome.Loaded);
    EXPECT_EQ(outcome.OutputPath, "");
    ASSERT_EQ(outcome.Reports.size(), 1u);
    const Message& report = outcome.Reports[0];
    const std::string lead =
        "Cannot load the layout \"" + path + "\": not a Sectorsmith layout file: " + c.Why;
    EXPECT_EQ(report.Icon, MessageIcon::Critical);
    EXPECT_THAT(report.Text, StartsWith(lead));
    EXPECT_THAT(report.Text, EndsWith("."));
    EXPECT_EQ(report.Text.find('\n'), std::string::npos);
    // Leaves 200 characters for the fixed words and the reason, so long stretches of the file's
    // content cannot spill into the message.
    EXPECT_LE(report.Text.size(), path.size() + 200) << report.Text;
    EXPECT_EQ(layout_, before);
  }
}

TEST_F(LayoutFileTest, RefusalsOtherThanOverlapsAreGatheredIntoOneReport) {
  const std::string ok = Input("ok.bin", 512), twice = Input("twice.bin", 512);
  const std::string gone = dir_.Path("gone.bin"), sub = dir_.Path("sub");
  fs::create_directory(sub);
  const std::string address1 = "00 00 00 00 00 00 00 00 01 00 00 00";  // H0 C0 S1
  // Ok takes row 1. Twice then overlaps it, while the other five records fail on their file or
  // their address, so one layout gives both kinds of report.
  const std::string path = WriteBytes(
      dir_, "mixed.dlf",
      Header("07 00", "/o.img") + Record(gone, "Gone", address1) + Record(sub, "", address1) +
          Record(sub + "/", "", address1) + Record(ok, "Ok", address1) +
          Record(ok, "Far", "02 00 00 00 00 00 00 00 01 00 00 00") +  // head 2
          Record(twice, "Twice", address1) +
          Record(ok, "Sector 0", "00 00 00 00 00 00 00 00 00 00 00 00"));
  const LoadOutcome outcome = LoadLayout(path, layout_);
  EXPECT_TRUE(outcome.Loaded);
  // The overlap has its own message, ahead of the gathered one, which lists the rest in file
  // order. A blank name shows as the last part of the path, or as the whole path when that ends in
  // a slash, as "sub/" does.
  EXPECT_EQ(
      outcome.Reports,
      (std::vector<Message>{
          kNoSpace,
          Error("5 of the 7 files in \"" + path + "\" could not be placed:\n\"Gone\" (" + gone +
                "): No such file or directory\n\"sub\" (" + sub + "): it is a folder\n\"" + sub +
                "/\" (" + sub + "/): it is a folder\n\"Far\" (" + ok +
                "): its location H2 C0 S1 is outside the disk\n\"Sector 0\" (" + ok +
                "): its location H0 C0 S0 is outside the disk" + kKept),
      }));
  ASSERT_EQ(layout_.FileCount(), 1);
  EXPECT_EQ(layout_.Entry(1).DisplayName(), "Ok");
}

TEST_F(LayoutFileTest, TheGatheredReportListsTwentyAndCountsTheRest) {
  Bytes file = Header("19 00", "/o.img");  // 25 records
  // The names are blank, so each line of the report shows the file's own, gone0 to gone24; gone19
  // is the twentieth.
  for (int i = 0; i < 25; ++i) {
    file = file +
           Record(dir_.Path("gone" + std::to_string(i)), "", "00 00 00 00 00 00 00 00 01 00 00 00");
  }
  const LoadOutcome outcome = LoadLayout(WriteBytes(dir_, "many.dlf", file), layout_);
  ASSERT_EQ(outcome.Reports.size(), 1u);
  const std::string& text = outcome.Reports[0].Text;
  EXPECT_THAT(text, StartsWith("25 of the 25 files in"));
  // The heading, 20 entries, the line counting the rest and the closing line make 23 lines, hence
  // 22 breaks.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 22);
  EXPECT_THAT(text, HasSubstr("\"gone19\" ("));
  EXPECT_THAT(text, Not(HasSubstr("\"gone20\" (")));
  EXPECT_THAT(text, EndsWith("\n... and 5 more." + kKept));
}

// A damaged layout may hold thousands of records that collide: a box for
// each would keep the user clicking. The first few have their box, the rest
// are counted in the end report, with the first of them.
TEST_F(LayoutFileTest, OverlapsPastTheFirstThreeAreGatheredIntoTheEndReport) {
  const std::string one = Input("one.bin", 512);
  const std::string address1 = "00 00 00 00 00 00 00 00 01 00 00 00";  // H0 C0 S1
  // first takes row 1, six copies want the same row, and one file is missing: 8 records. Copies 0
  // to 2 get a message each; copies 3 to 5 and the missing file make up the 4 in the end report.
  Bytes file = Header("08 00", "/o.img") + Record(one, "first", address1);
  for (int i = 0; i < 6; ++i) file = file + Record(one, "copy" + std::to_string(i), address1);
  file = file + Record(dir_.Path("gone"), "gone", address1);
  const std::string path = WriteBytes(dir_, "colliding.dlf", file);

  const LoadOutcome outcome = LoadLayout(path, layout_);
  EXPECT_EQ(outcome.Reports,
            (std::vector<Message>{
                kNoSpace,
                kNoSpace,
                kNoSpace,
                Error("4 of the 8 files in \"" + path + "\" could not be placed:\n\"gone\" (" +
                      dir_.Path("gone") +
                      "): No such file or directory\n3 more files have no room at its location, "
                      "besides the 3 shown before; the first: \"copy3\" (" +
                      one + "): its row 1 overlaps \"first\" at row 1" + kKept),
            }));
  ASSERT_EQ(outcome.Records.size(), 8u);
  // Records are indexed from 0 but numbered from 1, so copy3, the fifth record, is Records[4]. Its
  // result is here although it had no message of its own.
  EXPECT_EQ(outcome.Records[4].Number, 5);
  EXPECT_EQ(outcome.Records[4].Name, "copy3");
  EXPECT_EQ(outcome.Records[4].Result.Refused, Refusal::NoSpace);
  EXPECT_TRUE(outcome.Records[0].Result.Placed());
  EXPECT_EQ(layout_.FileCount(), 1);
}

// A layout kept beside its files names them relative to its own folder,
// wherever the program runs; saved back there it keeps its bytes, saved
// elsewhere it still names the same files.
TEST_F(LayoutFileTest, RelativePathsFollowTheLayoutFilesFolder) {
  fs::create_directories(dir_.Path("proj/bin"));
  fs::create_directory(dir_.Path("elsewhere"));
  fs::create_directory(dir_.Path("other"));
  dir_.Write("proj/bin/boot.bin", 300);
  const std::string absolute = Input("abs.bin", 600);
  // bin/boot.bin is relative to proj, where the layout file lies. abs.bin takes rows 5 and 6 with
  // its 600 bytes, clear of row 1.
  const Bytes stored = Header("02 00", "disk.img") +
                       Record("bin/boot.bin", "boot", "00 00 00 00 00 00 00 00 01 00 00 00") +
                       Record(absolute, "abs", "00 00 00 00 00 00 00 00 05 00 00 00");
  const std::string layoutPath = WriteBytes(dir_, "proj/disk.dlf", stored);

  const fs::path started = fs::current_path();
  // Changes the folder of the whole process, so it is put back before the first check; an ASSERT
  // that returned early would otherwise leave later tests in elsewhere.
  fs::current_path(dir_.Path("elsewhere"));
  Layout loaded;
  const LoadOutcome outcome = LoadLayout("../proj/disk.dlf", loaded);
  fs::current_path(started);
  EXPECT_EQ(outcome.Reports, std::vector<Message>{});
  ASSERT_EQ(loaded.FileCount(), 2);
  EXPECT_EQ(loaded.Entry(1).Path(), "bin/boot.bin") << "kept as stored";
  // The entry keeps the stored text, while InputPath joins it to the layout file's folder, made
  // absolute: neither elsewhere nor the .. of the load path is left in it.
  EXPECT_EQ(loaded.InputPath(1), dir_.Path("proj/bin/boot.bin"));
  EXPECT_EQ(loaded.InputPath(2), absolute);
  EXPECT_EQ(loaded.Entry(1).Size, 300);
  EXPECT_EQ(outcome.OutputPath, "disk.img");
  EXPECT_EQ(loaded.Resolve(outcome.OutputPath), dir_.Path("proj/disk.img"));

  ASSERT_EQ(SaveReport(loaded, outcome.OutputPath, layoutPath), kSaved);
  EXPECT_EQ(ReadAll(layoutPath), stored) << "saved into its own folder: byte for byte";

  const std::string moved = dir_.Path("other/disk.dlf");
  // Going from proj to other, a relative path is rewritten to start from the new folder:
  // bin/boot.bin becomes ../proj/bin/boot.bin. The absolute one stays as it is.
  ASSERT_EQ(SaveReport(loaded, outcome.OutputPath, moved), kSaved);
  EXPECT_EQ(ReadAll(moved),
            Header("02 00", "../proj/disk.img") +
                Record("../proj/bin/boot.bin", "boot", "00 00 00 00 00 00 00 00 01 00 00 00") +
                Record(absolute, "abs", "00 00 00 00 00 00 00 00 05 00 00 00"));
  Layout again;
  const LoadOutcome reloaded = LoadLayout(moved, again);
  ASSERT_EQ(again.FileCount(), 2);
  EXPECT_EQ(fs::weakly_canonical(again.InputPath(1)), fs::path(dir_.Path("proj/bin/boot.bin")));
  EXPECT_EQ(fs::weakly_canonical(again.Resolve(reloaded.OutputPath)),
            fs::path(dir_.Path("proj/disk.img")));
}

// ---------------------------------------------------- records kept unplaced

constexpr std::string_view kAt1 = "00 00 00 00 00 00 00 00 01 00 00 00";  // H0 C0 S1
// Rows 1, 3 and 5 leave a free row between one-sector files, so records at different ones do not
// collide.
constexpr std::string_view kAt3 = "00 00 00 00 00 00 00 00 03 00 00 00";  // H0 C0 S3
constexpr std::string_view kAt5 = "00 00 00 00 00 00 00 00 05 00 00 00";  // H0 C0 S5

// A layout whose middle record's file went away loses nothing on Save:
// 1,254 bytes stay 1,254, and the record lies where it lay.
TEST_F(LayoutFileTest, AMissingRecordIsKeptAndSavedBackInItsPlaceByteForByte) {
  const std::string a = Input("a.bin", 512), c = Input("c.bin", 512);
  // Bytes no Save of ours would make: a name in Windows-1252 with an
  // undefined byte, and a path field that runs on past its text.
  Bytes gone = Record(dir_.Path("gone.bin"), "", kAt3);
  const Bytes name = Hex("53 65 F1 61 6C 81");  // "Señal" and 0x81
  // In a record the name field starts at 256 and the path field ends at 255, so these bytes and
  // the one at 250 change both text fields and leave the address alone.
  std::copy(name.begin(), name.end(), gone.begin() + 256);
  gone[250] = 0x7E;
  const Bytes stored = Header("03 00", "disk.img") + Record(a, "a", kAt1) + gone +
                       Record(c, "c", kAt5);
  ASSERT_EQ(stored.size(), 1254u);
  const std::string path = WriteBytes(dir_, "three.dlf", stored);

  const LoadOutcome outcome = LoadLayout(path, layout_);
  ASSERT_TRUE(outcome.Loaded);
  EXPECT_EQ(layout_.FileCount(), 2);
  ASSERT_EQ(layout_.Held().size(), 1u);
  const HeldRecord& held = layout_.Held().front();
  // The decoded fields and the reason describe the record; Stored keeps its 332 raw bytes, which
  // go back to the file as they are.
  EXPECT_EQ(held.Refused, Refusal::Unmeasurable);
  EXPECT_EQ(held.Reason, "No such file or directory");
  EXPECT_EQ(held.FileName, "Se\u00F1al\u0081");
  EXPECT_EQ(held.Start(), (SectorAddress{0, 0, 3}));
  EXPECT_EQ(held.Stored, Bytes(gone.begin(), gone.end()));
  // Held is an index into layout_.Held(), with -1 for a record that was placed.
  EXPECT_EQ(outcome.Records[1].Held, 0);
  EXPECT_EQ(outcome.Records[0].Held, -1);
  // One entry per record in file order: a slot and -1, or slot 0 and an index into Held(). This
  // order is what puts the held record back between the two placed ones.
  EXPECT_EQ(layout_.Records(), (std::vector<KeptRecord>{{1, -1}, {0, 0}, {2, -1}}));

  const std::string saved = dir_.Path("saved.dlf");
  ASSERT_EQ(SaveReport(layout_, outcome.OutputPath, saved), kSaved);
  EXPECT_EQ(ReadAll(saved), stored);
  ASSERT_EQ(SaveReport(layout_, outcome.OutputPath, path), kSaved);
  EXPECT_EQ(ReadAll(path), stored) << "saved over itself";
}

// Whatever kept a record off the map, it is held, and Save puts it back.
TEST_F(LayoutFileTest, EveryKindOfRefusalIsHeldAndSavedBack) {
  fs::create_directory(dir_.Path("folder"));
  const std::string first = Input("first.bin", 512);
  struct Case {
    const char* Name;
    std::string File;
    std::string_view At;
    Refusal Expected;
    std::string Reason;
  };
  // first lies on row 1 and last on row 5. 1025 bytes need 3 sectors, but from S17 of the last
  // track only two are left. 0x50 is cylinder 80, one past the last. The overlapping file would
  // take rows 1 and 2, and row 1 is occupied.
  const Case kCases[] = {
      {"missing", dir_.Path("gone.bin"), kAt3, Refusal::Unmeasurable,
       "No such file or directory"},
      {"a folder", dir_.Path("folder"), kAt3, Refusal::Unmeasurable, "it is a folder"},
      // Three sectors from H1 C79 S17 would need row 2882.
      {"grown past the disk", Input("big.bin", 1025), "01 00 00 00 4F 00 00 00 11 00 00 00",
       Refusal::NoSpace,
       "its 3 sectors from H1 C79 S17 would run past the last sector of the disk"},
      {"overlapping", Input("two.bin", 600), kAt1, Refusal::NoSpace,
       "its rows 1 to 2 overlap \"first\" at row 1"},
      {"outside the disk", Input("ok.bin", 10), "00 00 00 00 50 00 00 00 01 00 00 00",
       Refusal::OutsideDisk, "its location H0 C80 S1 is outside the disk"},
      {"empty", Input("empty.bin", 0), kAt3, Refusal::EmptyFile,
       "it is empty: there is nothing to place"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    const Bytes stored = Header("03 00", "disk.img") + Record(first, "first", kAt1) +
                         Record(c.File, "", c.At) + Record(Input("last.bin", 1), "last", kAt5);
    const std::string path = WriteBytes(dir_, "kinds.dlf", stored);
    Layout loaded;
    const LoadOutcome outcome = LoadLayout(path, loaded);
    ASSERT_TRUE(outcome.Loaded);
    EXPECT_EQ(loaded.FileCount(), 2);
    ASSERT_EQ(loaded.Held().size(), 1u);
    EXPECT_EQ(loaded.Held()[0].Refused, c.Expected);
    EXPECT_EQ(loaded.Held()[0].Reason, c.Reason);
    EXPECT_EQ(outcome.Records[1].Result.Refused, c.Expected);
    EXPECT_FALSE(outcome.Reports.empty());
    const std::string saved = dir_.Path("kinds-saved.dlf");
    ASSERT_EQ(SaveReport(loaded, outcome.OutputPath, saved), kSaved);
    EXPECT_EQ(ReadAll(saved), stored);
  }
}

// Saved into another folder, a held record's relative path is rewritten to
// name the same file, as a placed one's is: its path field and nothing else.
TEST_F(LayoutFileTest, SavedElsewhereOnlyAHeldRecordsRelativePathChanges) {
  fs::create_directories(dir_.Path("proj"));
  fs::create_directories(dir_.Path("other"));
  const std::string boot = dir_.Write("proj/boot.bin", 512);
  fs::create_directories(dir_.Path("proj/win"));
  dir_.Write("proj/win/w.bin", 512);
  struct Held {
    std::string Stored;  // the path as the file has it
    std::string Moved;   // saved into "other": empty when unchanged
  };
  // A rewritten path keeps the kind of slash it was stored with. An absolute one, whether it
  // begins with a slash, a drive letter or a double backslash, does not depend on the layout's
  // folder and is left alone.
  const Held kHeld[] = {
      {"bin/gone.bin", "../proj/bin/gone.bin"},
      {"sub\\Gone.BIN", "..\\proj\\sub\\Gone.BIN"},  // written on Windows, read as written
      {"/nowhere/gone.bin", ""},
      {"C:\\floppy\\gone.bin", ""},
      {"\\\\server\\share\\gone.bin", ""},
  };
  // A placed file found as a Windows path stays one too.
  Bytes stored = Header("07 00", "disk.img") + Record("boot.bin", "boot", kAt1) +
                 Record("win\\w.bin", "w", kAt5);
  Bytes moved = Header("07 00", "../proj/disk.img") + Record("../proj/boot.bin", "boot", kAt1) +
                Record("..\\proj\\win\\w.bin", "w", kAt5);
  for (size_t i = 0; i < std::size(kHeld); ++i) {
    const Held& h = kHeld[i];
    // Its name field holds bytes past its text, which must stay as well.
    Bytes record = Record(h.Stored, "gone" + std::to_string(i), kAt3);
    // Byte 300 lies in the name field, 256 to 319, behind the text.
    record[300] = 0xA7;
    stored = stored + record;
    if (!h.Moved.empty()) {
      // The path field is blanked before the copy, so no tail of the old path is left behind the
      // new one.
      std::fill(record.begin(), record.begin() + 256, 0x20);
      std::copy(h.Moved.begin(), h.Moved.end(), record.begin());
    }
    moved = moved + record;
  }
  const std::string path = WriteBytes(dir_, "proj/disk.dlf", stored);
  const LoadOutcome outcome = LoadLayout(path, layout_);
  ASSERT_TRUE(outcome.Loaded);
  ASSERT_EQ(layout_.FileCount(), 2);
  ASSERT_EQ(layout_.Held().size(), std::size(kHeld));
  EXPECT_EQ(layout_.InputPath(1), boot);
  EXPECT_EQ(layout_.InputPath(2), dir_.Path("proj/win/w.bin"));

  const std::string other = dir_.Path("other/disk.dlf");
  ASSERT_EQ(SaveReport(layout_, outcome.OutputPath, other), kSaved);
  EXPECT_EQ(ReadAll(other), moved);
  ASSERT_EQ(SaveReport(layout_, outcome.OutputPath, path), kSaved);
  EXPECT_EQ(ReadAll(path), stored) << "saved into its own folder: byte for byte";
}

TEST_F(LayoutFileTest, HeldRecordsAloneAreSavedAndOneWithoutBytesIsEncoded) {
  // Built by hand with an empty Stored, as a record that never came from a file, so Save has to
  // encode its fields: H1 C2 S3 and a name in Windows-1252, padded with spaces.
  layout_.Hold({"gone.bin", "Caf\u00E9", 1, 2, 3, {}, Refusal::Unmeasurable, "missing"});
  const std::string target = dir_.Path("held.dlf");
  ASSERT_EQ(SaveReport(layout_, "disk.img", target), kSaved) << "no slot, yet a record";
  EXPECT_EQ(ReadAll(target),
            Header("01 00", "disk.img") + Fixture(332, {{0, Ascii("gone.bin")},
                                                        {256, Hex("43 61 66 E9")},
                                                        {320, Hex("01 00 00 00 02 00 00 00 "
                                                                  "03 00 00 00")}}));
  Layout loaded;
  const LoadOutcome outcome = LoadLayout(target, loaded);
  ASSERT_EQ(loaded.Held().size(), 1u);
  EXPECT_EQ(loaded.Held()[0].FileName, "Caf\u00E9");
  // Dropped, the last record leaves a layout of N = 0, which is saved.
  loaded.DropHeld(0);
  ASSERT_EQ(SaveReport(loaded, outcome.OutputPath, target), std::nullopt)
      << "nothing to save, as for any layout without records";
  // Save keeps silent without slots or held records unless EvenWhenEmpty is set; then it writes a
  // header with a count of 0 over the old record.
  EXPECT_EQ(SaveLayout(loaded, outcome.OutputPath, target, {.EvenWhenEmpty = true}).Outcome,
            SaveOutcome::Saved);
  EXPECT_EQ(ReadAll(target), Header("00 00", "disk.img"));
}

// The most records a layout holds, none of them there: all kept.
TEST_F(LayoutFileTest, AFullTableOfMissingRecordsSavesBackByteForByte) {
  // FF 7F is 32767, the highest count, which makes a file of 258 + 32767 * 332 = 10,878,902 bytes.
  Bytes stored = Header("FF 7F", "disk.img");
  stored.reserve(kMaxLayoutFileSize);
  for (int i = 0; i < kMaxLayoutRecords; ++i) {
    const Bytes record = Record("gone/" + std::to_string(i), "", kAt1);
    stored.insert(stored.end(), record.begin(), record.end());
  }
  const std::string path = WriteBytes(dir_, "full.dlf", stored);
  const LoadOutcome outcome = LoadLayout(path, layout_);
  ASSERT_TRUE(outcome.Loaded);
  EXPECT_EQ(layout_.Held().size(), static_cast<size_t>(kMaxLayoutRecords));
  const std::string saved = dir_.Path("saved.dlf");
  ASSERT_EQ(SaveReport(layout_, outcome.OutputPath, saved), kSaved);
  EXPECT_TRUE(ReadAll(saved) == stored);
  // Full: no room for one more, placed or held.
  EXPECT_EQ(AddFile(layout_, Input("one.bin", 1), "", 0, 0, 1).Refused, Refusal::TableFull);
}

// Bytes this process has read through read() so far.
uint64_t BytesRead() {
  // The kernel's rchar is a running total since the process began, so callers take the difference
  // of two readings. The file exists on Linux only.
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  // The file is made of "name: value" pairs, taken two words at a time. Without rchar the function
  // throws; a 0 would look like a load that read nothing.
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  throw std::runtime_error("no rchar in /proc/self/io");
}

TEST_F(LayoutFileTest, AHugeFileIsReadOnlyAsFarAsItsRecordsGo) {
  struct Case {
    const char* Name;
    Bytes Start;
    bool Loaded;
    int Placed;
    // Bytes up to the end of the last record the load has to look at: 258 + 332 = 590 for one
    // record, 258 + 32767 * 332 = 10,878,902 for the highest count.
    size_t MostRead;
  };
  const std::string input = Input("a.bin", 512);
  const Case kCases[] = {
      {"N = 1", Header("01 00", "/o") + Record(input, "A", "00 00 00 00 00 00 00 00 01 00 00 00"),
       true, 1, 590},
      // The zero bytes after the header are 32767 records no layout holds.
      {"N = 32767", Header("FF 7F", "/o"), false, 0, 10878902},
      // One record on, to see whether the count hides any.
      {"N = 0", Header("00 00", "/o"), false, 0, 590},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    const std::string path = WriteBytes(dir_, "huge.dlf", c.Start);
    // The cast matters: 4 << 30 does not fit a 32-bit int. The added bytes read as zeros.
    fs::resize_file(path, uint64_t{4} << 30);  // sparse: 4 GiB that take no room
    const uint64_t before = BytesRead();
    Layout loaded;
    const LoadOutcome outcome = LoadLayout(path, loaded);
    const uint64_t read = BytesRead() - before;
    EXPECT_EQ(outcome.Loaded, c.Loaded);
    EXPECT_LE(read, c.MostRead + 64 * 1024);  // one read may look a chunk past the end
    // The lower bound shows that the load's reads are really counted, without which the upper
    // bound would prove nothing.
    EXPECT_GE(read, c.MostRead);
    EXPECT_EQ(loaded.FileCount(), c.Placed);
  }
}

TEST_F(LayoutFileTest, ASaveThatCannotBeDoneSaysWhyAndWritesNothing) {
  Place(Input("a.bin", 512), "a.bin", {0, 0, 1});
  fs::create_directory(dir_.Path("folder.dlf"));
  fs::create_symlink(dir_.Path("nowhere.dlf"), dir_.Path("dangling.dlf"));
  struct Case {
    const char* Name;
    std::string Target;
    std::string Why;
  };
  // /proc takes no new files even from root, whom permission bits would not stop.
  const Case kCases[] = {
      {"folder missing", dir_.Path("missing/layout.dlf"),
       "cannot create a temporary file in \"" + dir_.Path("missing") +
           "\": No such file or directory"},
      {"target is a folder", dir_.Path("folder.dlf"), "it is a folder"},
      {"target is a device", "/dev/null", "it is not a regular file"},
      {"folder that takes no files", "/proc/sectorsmith.dlf",
       "cannot create a temporary file in \"/proc\": No such file or directory"},
      {"link to nowhere", dir_.Path("dangling.dlf"),
       "it is a link that cannot be followed: No such file or directory"},
  };
  // Names taken before the cases run; comparing them after each one would show a temporary file
  // left behind.
  const std::set<std::string> before = Listing(dir_.Path(""));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(SaveReport(layout_, "img", c.Target),
              Error("Cannot save the layout to \"" + c.Target + "\": " + c.Why +
                    ". Nothing was written."));
    EXPECT_EQ(Listing(dir_.Path("")), before);
    EXPECT_TRUE(Listing(dir_.Path("folder.dlf")).empty());
  }
  // Save must not create the missing target through the dangling link.
  EXPECT_FALSE(fs::exists(dir_.Path("nowhere.dlf")));
}

TEST_F(LayoutFileTest, AWriteThatFailsHalfwayLeavesTheOldFileIntact) {
  Place(Input("a.bin", 512), "a.bin", {0, 0, 1});
  const Bytes old = Ascii(std::string(1000, 'o'));
  const std::string target = WriteBytes(dir_, "layout.dlf", old);
  const std::set<std::string> before = Listing(dir_.Path(""));

  // Files may grow to 300 bytes only, so the 590-byte layout fails midway
  // (root ignores permission bits, not this).
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Lowers the soft limit only. An ordinary process may raise that again up to the hard limit,
  // which the restore below relies on.
  small.rlim_cur = 300;
  // Going past the limit sends SIGXFSZ, whose default action ends the process. With the signal
  // ignored the write fails with EFBIG instead, the "File too large" in the message.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // No check stands between this call and the restore: a failed ASSERT would return with files
  // still held to 300 bytes.
  const std::optional<Message> message = SaveReport(layout_, "img", target);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  ASSERT_TRUE(message);
  EXPECT_EQ(message->Icon, MessageIcon::Critical);
  // Shows that the new content goes to a temporary file in the target's own folder, named from
  // .sectorsmith- to .tmp, so the failing write does not touch the target.
  EXPECT_THAT(message->Text, StartsWith("Cannot save the layout to \"" + target +
                                        "\": cannot write \"" + dir_.Path(".sectorsmith-")));
  EXPECT_THAT(message->Text, EndsWith(".tmp\": File too large. The previous file is "
                                      "unchanged."));
  EXPECT_EQ(ReadAll(target), old);
  EXPECT_EQ(Listing(dir_.Path("")), before);
}

TEST_F(LayoutFileTest, ReplacesAnOldFileWholeAndKeepsItsPermissions) {
  Place(Input("a.bin", 512), "a.bin", {0, 0, 1});
  // 2000 bytes against the 590 of the new layout, so writing in place without cutting the file
  // would leave a tail.
  const std::string target = WriteBytes(dir_, "layout.dlf", Bytes(2000, 0xAA));
  // 0640 differs from the 0644 that a common umask of 022 gives a new file, so the mode found
  // below must come from the old file.
  fs::permissions(target, fs::perms(0640));
  ASSERT_EQ(SaveReport(layout_, "img", target), kSaved);
  EXPECT_EQ(ReadAll(target).size(), 590u);  // no stale bytes of the longer old file
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));

  // umask can be read only by setting it, so it is set to 0 and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const std::string fresh = dir_.Path("fresh.dlf");
  ASSERT_EQ(SaveReport(layout_, "img", fresh), kSaved);
  // A new file gets the ordinary mode, 0666 less the umask: with 022 that is 0644.
  EXPECT_EQ(fs::status(fresh).permissions(), static_cast<fs::perms>(0666 & ~mask));
}

TEST_F(LayoutFileTest, SavesThroughALinkAndKeepsTheLink) {
  Place(Input("a.bin", 512), "a.bin", {0, 0, 1});
  fs::create_directory(dir_.Path("real"));
  const std::string real = WriteBytes(dir_, "real/layout.dlf", Ascii("old"));
  const std::string link = dir_.Path("link.dlf");
  fs::create_symlink("real/layout.dlf", link);  // relative, as links often are
  ASSERT_EQ(SaveReport(layout_, "img", link), kSaved);
  // Replacing the link's own name would turn it into a plain file and leave the old content in
  // real/layout.dlf.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadAll(real).size(), 590u);
  EXPECT_EQ(Listing(dir_.Path("real")), std::set<std::string>{"layout.dlf"});
}

TEST_F(LayoutFileTest, Windows1252CharactersRoundTripAndMatchAHandMadeFile) {
  const std::string folder = dir_.Path("");
  // The expected bytes join folder and file name directly, so the folder must end in a slash;
  // Ascii also needs it to be plain ASCII.
  ASSERT_EQ(folder.back(), '/');
  const std::string input = Input("caf\u00E9\u20AC.bin", 700);
  Place(input, "\u00E9\u20AC \u2030", {1, 2, 3});
  const std::string target = dir_.Path("layout.dlf");
  ASSERT_EQ(SaveReport(layout_, "D:\\\u20AC\\disk.img", target), kSaved);
  // The input is named in UTF-8, its record in Windows-1252: there the accented e is E9 and the
  // euro sign 80, one byte each.
  const Bytes expected =
      Fixture(590, {
                       {0, Hex("01 00")},
                       {2, Hex("44 3A 5C 80 5C 64 69 73 6B 2E 69 6D 67")},        // D:\€\disk.img
                       {258, Ascii(folder) + Hex("63 61 66 E9 80 2E 62 69 6E")},  // café€.bin
                       {514, Hex("E9 80 20 89")},                                 // é€ ‰
                       {578, Hex("01 00 00 00 02 00 00 00 03 00 00 00")},
                   });
  EXPECT_EQ(ReadAll(target), expected);

  const std::string handMade = WriteBytes(dir_, "hand.dlf", expected);
  Layout loaded;
  const LoadOutcome outcome = LoadLayout(handMade, loaded);
  EXPECT_EQ(outcome.OutputPath, "D:\\\u20AC\\disk.img");
  EXPECT_EQ(outcome.Reports, std::vector<Message>{});
  EXPECT_EQ(loaded.Files(), layout_.Files());
  EXPECT_EQ(CellText(loaded, 93, MapColumn::Filename, ","), "\u00E9\u20AC \u2030");  // H1 C2 S3
}

// A path or a name that the code page cannot hold is refused when placed
// (see layout_test.cpp); the output path is typed, and refused here.
TEST_F(LayoutFileTest, AnOutputPathALayoutCannotKeepMakesSaveRefuseAndWriteNothing) {
  Layout plain;
  Place(plain, Input("p.bin", 10), "p", {0, 0, 1});
  std::string wide;
  for (int i = 0; i < 256; ++i) wide += "\u00E9";  // 256 characters, 512 bytes: fits
  struct Case {
    const char* Name;
    const Layout& From;
    std::string OutputPath;
    std::string Why;  // empty: the save goes through
  };
  // The length of 9 keeps the zero byte and what follows it, where a plain literal would end; the
  // message writes the byte as \0. The limit counts characters: 256 two-byte ones pass with 512
  // bytes, 257 x's do not.
  const Case kCases[] = {
      {"output path", plain, "/\u65E5.img",
       "the output path \"/\u65E5.img\" holds the character \"\u65E5\" (U+65E5), which "
       "Windows-1252 cannot hold"},
      {"output path too long", plain, std::string(257, 'x'),
       "the output path is 257 characters long, and a layout holds at most 256"},
      {"output path of 256 two-byte characters", plain, wide, ""},
      // Trimmed on loading, it would name another image.
      {"output path ending in a space", plain, "disk.img ",
       "the output path \"disk.img \" begins or ends with a space, which a layout cannot keep"},
      {"output path beginning with a space", plain, " disk.img",
       "the output path \" disk.img\" begins or ends with a space, which a layout cannot keep"},
      // Loaded, the layout would read as no layout at all.
      {"output path with a zero byte", plain, std::string("disk\0.img", 9),
       "the output path \"disk\\0.img\" holds a zero byte, which no path can"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    const Bytes old = Ascii("the old layout");
    const std::string target = WriteBytes(dir_, "layout.dlf", old);
    const std::string fresh = dir_.Path("fresh.dlf");
    // Both an existing and a new target are tried: on refusal one must stay as it was, the other
    // must not appear.
    const std::optional<Message> kept = SaveReport(c.From, c.OutputPath, target);
    const std::optional<Message> created = SaveReport(c.From, c.OutputPath, fresh);
    if (c.Why.empty()) {
      EXPECT_EQ(kept, kSaved);
      EXPECT_EQ(created, kSaved);
      Layout loaded;
      // Comparing with wide works because only that case has an empty Why; another case that saves
      // would need its own path here.
      EXPECT_EQ(LoadLayout(fresh, loaded).OutputPath, wide);
    } else {
      const auto expected = [&](const std::string& path) {
        return Error("Cannot save the layout to \"" + path + "\": " + c.Why +
                     ". Nothing was written.");
      };
      EXPECT_EQ(kept, expected(target));
      EXPECT_EQ(ReadAll(target), old);
      EXPECT_EQ(created, expected(fresh));
      EXPECT_FALSE(fs::exists(fresh));
    }
    // Clears the way for the next case; removing a file that is not there is no error.
    fs::remove(fresh);
  }
}

// A layout is told from an image by its name, or else by its bytes being
// exactly a layout's, for boot, info and dump alike.
TEST(LooksLikeLayout, ByNameOrByItsBytes) {
  TempDir dir;
  Layout layout;
  ASSERT_TRUE(AddFile(layout, dir.Write("boot.bin", 512), "", 0, 0, 1).Placed());
  const std::string saved = dir.Path("disk.dlf");
  ASSERT_TRUE(SaveLayout(layout, "out.img", saved).Saved());
  fs::copy_file(saved, dir.Path("no-extension"));
  Bytes bytes = ReadAll(saved);
  bytes.push_back(0);
  const std::string longer = WriteBytes(dir, "one-byte-more", bytes);
  // One byte was added above, so taking two off leaves the saved file less its last byte: 591 - 2
  // = 589 of 590.
  bytes.resize(bytes.size() - 2);
  const std::string shorter = WriteBytes(dir, "one-byte-short", bytes);
  // Zeros read as a count of 0, which calls for a file of 258 bytes, and this one has the size of
  // a whole disk.
  std::vector<char> floppy(static_cast<size_t>(kDiskBytes), 0);
  // The extension decides before the content, and in either case: IMAGE.DLF counts with ten bytes.
  // Without it the length must be just what the count calls for, so one byte more or less is
  // enough for a no. A missing file gives false rather than an error.
  const struct {
    std::string Path;
    bool Layout;
  } cases[] = {
      {saved, true},
      {dir.Path("no-extension"), true},
      {dir.Write("IMAGE.DLF", 10), true},  // its load then says what is wrong with it
      {longer, false},
      {shorter, false},
      {dir.Write("floppy.img", floppy), false},
      {dir.Path("boot.bin"), false},
      {dir.Path("missing"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(LooksLikeLayout(c.Path), c.Layout) << c.Path;
}

}  // namespace
}  // namespace sectorsmith
