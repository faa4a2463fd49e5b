// The text layout's file system: [filesystem] and the [[put]] tables, read,
// written fresh and edited in place.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "files/store/text_layout.h"
#include "text_layout_cases.h"

namespace sectorsmith {
namespace {

// Builds the put that a [[put]] with just these keys reads as: the defaults stand for a missing
// `to` (the root) and a missing `as` (no name). Contiguous, First and Attributes keep PutFile's
// own defaults, so a test that wants others sets them on the result. The folder is stored as
// given, so pass it with its closing slash, as the reader returns it.
PutFile Put(std::string source, std::string folder = "/", std::string name = "") {
  PutFile file;
  file.Source = std::move(source);
  file.Folder = std::move(folder);
  file.Name = std::move(name);
  return file;
}

// An empty folder keeps its own name in Name and its parent in Folder, while Source stays empty.
// Folder("D", "/A/B/") is the folder D made inside /A/B.
PutFile Folder(std::string name, std::string in = "/") {
  PutFile folder;
  folder.What = PutFile::Kind::Folder;
  folder.Name = std::move(name);
  folder.Folder = std::move(in);
  return folder;
}

// Every key of the file system, with comments on its lines.
constexpr std::string_view kWithFileSystem = R"(version = 1
output = "disk.img"

# Formatted afresh on each create.
[filesystem]
label = "BOOTDISK"   # the volume's name
serial = "1234-abcd"
oem = "SECTSMTH"
root-entries = 112
cluster-sectors = 2
fats = 2
reserved = 4

[[file]]
path = "boot.bin"
at = "0/0/1"

# The kernel, in one run for the loader.
[[put]]
path = "build/kernel.bin"
to = "/BOOT"
as = "KERNEL.BIN"
contiguous = true    # read by the boot sector
attributes = "rhs"

[[put]]
path = "readme.txt"

[[put]]
folder = "EMPTY"
to = "/BOOT/"
)";

// The layout kWithFileSystem must read as, built by hand so that the reader is not checked against
// itself. It also serves as the layout to write afresh, the starting point of the edits and the
// refused .dlf case, so a key added to the fixture text must be added here too, and the puts must
// stay in the text's order.
TextLayout WithFileSystem() {
  TextLayout layout;
  layout.Content.OutputPath = "disk.img";
  layout.Content.Records = {{"boot.bin", "", 0, 0, 1}};
  FileSystemFormat format;
  format.Label = "BOOTDISK";
  format.Serial = 0x1234ABCD;
  format.Oem = "SECTSMTH";
  // The two groups of the text are the high and the low half of one number: "1234-abcd" gives
  // 0x1234 and 0xABCD. The letter case is lost in reading, so only the text itself remembers it.
  format.RootEntries = 112;
  format.ClusterSectors = 2;
  format.Fats = 2;
  format.Reserved = 4;
  layout.FileSystem.Format = format;
  // The fixture says "/BOOT" here and "/BOOT/" for the empty folder; both read as "/BOOT/", so a
  // folder has one form in the layout however it was spelled.
  PutFile kernel = Put("build/kernel.bin", "/BOOT/", "KERNEL.BIN");
  kernel.Contiguous = true;
  // A given `attributes` replaces the default rather than adding to it: "rhs" sets these three
  // bits and leaves archive off, though a put without the key has archive alone.
  kernel.Attributes = kPutReadOnly | kPutHidden | kPutSystem;
  layout.FileSystem.Files = {kernel, Put("readme.txt"), Folder("EMPTY", "/BOOT/")};
  return layout;
}

// Reads the full fixture first, then small texts for what it cannot show: a table with no keys,
// puts without a [filesystem], and the inline spelling of both tables.
TEST(TextLayoutFileSystem, ReadsEveryKey) {
  const ParsedTextLayout parsed = ParseTextLayout(kWithFileSystem);
  // Must be an ASSERT, since the next line dereferences Layout, which a refused text does not
  // have. The streamed message is evaluated only on failure, when Error holds a value.
  ASSERT_FALSE(parsed.Error) << parsed.Error->Text;
  EXPECT_EQ(*parsed.Layout, WithFileSystem());

  // A [filesystem] with no key formats with the format's own settings.
  const ParsedTextLayout plain = ParseTextLayout("version = 1\n[filesystem]\n");
  ASSERT_TRUE(plain.Layout);
  // Format is optional, and an empty optional never equals a value. This one comparison therefore
  // checks both that the bare table was noticed and that each of its settings stayed at its
  // default.
  EXPECT_EQ(plain.Layout->FileSystem.Format, FileSystemFormat{});
  EXPECT_TRUE(plain.Layout->FileSystem.Files.empty());

  // Puts without [filesystem] go into the image's own.
  const ParsedTextLayout into = ParseTextLayout("version = 1\n[[put]]\npath = \"a\"\n");
  ASSERT_TRUE(into.Layout);
  // No Format is a different request from a Format with nothing set: the first leaves the image's
  // file system as it is, the second formats it.
  EXPECT_FALSE(into.Layout->FileSystem.Format);
  EXPECT_EQ(into.Layout->FileSystem.Files, std::vector{Put("a")});

  // Tables written inline or dotted read the same.
  const ParsedTextLayout inline_ = ParseTextLayout(
      "version = 1\nfilesystem = {label = \"X\"}\nput = [{folder = \"D\", to = \"/A/B\"}]\n");
  ASSERT_FALSE(inline_.Error) << inline_.Error->Text;
  EXPECT_EQ(inline_.Layout->FileSystem.Format->Label, "X");
  // `to = "/A/B"` gains its closing slash in the inline form as well.
  EXPECT_EQ(inline_.Layout->FileSystem.Files, std::vector{Folder("D", "/A/B/")});
}

// Each text has one thing to refuse, or several of which the first in the text is reported. Lines
// and columns count from 1. A bad value is reported where the value begins: in `label = 3` that is
// column 9. An unknown or misplaced key is reported at the key, and a put that lacks its path at
// its [[put]] line.
TEST(TextLayoutFileSystem, RefusesWhatIsWrongByLineAndColumn) {
  // Some inputs are picked for their edge. 2147483648 is one past the largest int32. The serial
  // 305441741 equals 0x1234ABCD, a serial that would do as text, yet is refused as a number. The
  // zero byte is spelled as an escape in the layout text, because a real one would end the C
  // string that Text is made from.
  const BadCase cases[] = {
      {"an unknown setting", "version = 1\n[filesystem]\nlabel = \"A\"\nsize = 3\n",
       {4, 1,
        "unknown key \"size\" in [filesystem]: it has label, serial, oem, root-entries, "
        "cluster-sectors, fats and reserved"}},
      {"filesystem as tables", "version = 1\n[[filesystem]]\n",
       {2, 1, "\"filesystem\" must be a table, [filesystem]"}},
      {"a label as a number", "version = 1\n[filesystem]\nlabel = 3\n",
       {3, 9, "\"label\" must be a text"}},
      {"a serial without its dash", "version = 1\n[filesystem]\nserial = \"1234ABCD\"\n",
       {3, 10,
        "serial \"1234ABCD\" in [filesystem] is no volume serial: give two groups of four hex "
        "digits, such as \"1234-ABCD\""}},
      {"a serial that is no hex", "version = 1\n[filesystem]\nserial = \"12G4-ABCD\"\n",
       {3, 10,
        "serial \"12G4-ABCD\" in [filesystem] is no volume serial: give two groups of four hex "
        "digits, such as \"1234-ABCD\""}},
      {"a serial as a number", "version = 1\n[filesystem]\nserial = 305441741\n",
       {3, 10, "\"serial\" must be a text, \"XXXX-XXXX\" in hex"}},
      {"no FAT at all", "version = 1\n[filesystem]\nfats = 0\n",
       {3, 8, "\"fats\" 0 in [filesystem] is not a count: give a whole number from 1 on"}},
      {"a count past int32", "version = 1\n[filesystem]\nroot-entries = 2147483648\n",
       {3, 16,
        "\"root-entries\" 2147483648 in [filesystem] is not a count: give a whole number from 1 "
        "on"}},
      {"a count as text", "version = 1\n[filesystem]\nreserved = \"1\"\n",
       {3, 12, "\"reserved\" must be a whole number"}},
      {"put as one table", "version = 1\n[put]\npath = \"a\"\n",
       {2, 1, "\"put\" must be tables, each [[put]]"}},
      {"an unknown put key", "version = 1\n[[put]]\npath = \"a\"\nname = \"b\"\n",
       {4, 1,
        "unknown key \"name\" in [[put]] 1: a put has path or folder, and to, as, contiguous, "
        "first and attributes"}},
      {"a put of nothing", "version = 1\n[[put]]\nto = \"/A/\"\n",
       {2, 1, "[[put]] 1 has no path: give the file's path, or folder = NAME for an empty folder"}},
      {"a put of both", "version = 1\n[[put]]\npath = \"a\"\nfolder = \"B\"\n",
       {4, 10,
        "[[put]] 1 gives both path and folder: give a path for a file, or a folder to make an "
        "empty one"}},
      {"an empty path", "version = 1\n[[put]]\npath = \"\"\n",
       {3, 8, "\"path\" is empty in [[put]] 1"}},
      {"a folder not from the root", "version = 1\n[[put]]\npath = \"a\"\nto = \"BOOT/\"\n",
       {4, 6, "in [[put]] 1, the folder \"BOOT/\" does not begin with \"/\", the root"}},
      {"a folder with an empty name", "version = 1\n[[put]]\npath = \"a\"\nto = \"/A//B/\"\n",
       {4, 6, "in [[put]] 1, the folder \"/A//B/\" has an empty name in it"}},
      {"a folder through ..", "version = 1\n[[put]]\npath = \"a\"\nto = \"/A/../B\"\n",
       {4, 6,
        "in [[put]] 1, the folder \"/A/../B\" goes through \"..\": give the folder by its names "
        "from the root"}},
      {"a name with a slash", "version = 1\n[[put]]\npath = \"a\"\nas = \"B/C\"\n",
       {4, 6, "in [[put]] 1, \"B/C\" holds a \"/\""}},
      {"an empty folder name", "version = 1\n[[put]]\nfolder = \"\"\n",
       {3, 10, "in [[put]] 1, the name is empty"}},
      {"a folder named .", "version = 1\n[[put]]\nfolder = \".\"\n",
       {3, 10, "in [[put]] 1, \".\" names no file or folder of its own"}},
      {"bad attributes", "version = 1\n[[put]]\npath = \"a\"\nattributes = \"RX\"\n",
       {4, 14,
        "attributes \"RX\" in [[put]] 1 are not R, H, S and A (read-only, hidden, system, "
        "archive)"}},
      {"contiguous as text", "version = 1\n[[put]]\npath = \"a\"\ncontiguous = \"yes\"\n",
       {4, 14, "\"contiguous\" must be true or false"}},
      {"first as text", "version = 1\n[[put]]\npath = \"a\"\nfirst = 1\n",
       {4, 9, "\"first\" must be true or false"}},
      {"a folder first in the root",
       "version = 1\n[[put]]\nfolder = \"D\"\nfirst = true\n",
       {4, 1, "\"first\" in [[put]] 1 is for a file, not a folder"}},
      {"a folder with what only a file takes",
       "version = 1\n[[put]]\nfolder = \"D\"\nto = \"/\"\ncontiguous = true\nas = \"E\"\n",
       {5, 1, "\"contiguous\" in [[put]] 1 is for a file, not a folder"}},
      {"the second put is named",
       "version = 1\n[[put]]\npath = \"a\"\n[[put]]\npath = \"b\"\nto = \"x\"\n",
       {6, 6, "in [[put]] 2, the folder \"x\" does not begin with \"/\", the root"}},
      {"a zero byte in a put", "version = 1\n[[put]]\npath = \"a\\u0000b\"\n",
       {3, 8, "\"path\" holds a zero byte, which no path or name can"}},
  };
  // Also checks that a refused text yields no layout. A wrong position or message lets the
  // remaining cases run, but a text that is accepted ends the loop there.
  ExpectRefusals(cases);
}

// Each file system of the table is written as the schema shows it and
// reads back as itself.
TEST(TextLayoutFileSystem, AFreshTextReadsBackAsItself) {
  // Make gets an empty file system and fills in only what its case is about; the loop below
  // supplies the rest of the layout. Tail is given without the record, which the loop places in
  // the middle of it.
  struct Case {
    const char* Name;
    std::function<void(LayoutFileSystem&)> Make;
    std::string Tail;  // what follows "version = 1\nformat = ...\noutput = ...\n"
  };
  const Case cases[] = {
      {"none", [](LayoutFileSystem&) {}, ""},
      {"formatted with the format's own settings",
       [](LayoutFileSystem& fs) { fs.Format.emplace(); }, "\n[filesystem]\n"},
      {"formatted with every setting",
       [](LayoutFileSystem& fs) { fs = WithFileSystem().FileSystem; },
       "\n[filesystem]\nlabel = \"BOOTDISK\"\nserial = \"1234-ABCD\"\noem = \"SECTSMTH\"\n"
       "root-entries = 112\ncluster-sectors = 2\nfats = 2\nreserved = 4\n"
       "\n[[put]]\npath = \"build/kernel.bin\"\nto = \"/BOOT/\"\nas = \"KERNEL.BIN\"\n"
       "contiguous = true\nattributes = \"RHS\"\n"
       "\n[[put]]\npath = \"readme.txt\"\n"
       "\n[[put]]\nfolder = \"EMPTY\"\nto = \"/BOOT/\"\n"},
      {"a serial of zero and one of all bits",
       [](LayoutFileSystem& fs) {
         // Zero is a serial like any other: the optional holds a value, so the key must be
         // written, padded to "0000-0000". Testing the number instead of the optional would drop
         // it.
         fs.Format.emplace().Serial = 0;
         fs.Files = {Put("a")};
       },
       "\n[filesystem]\nserial = \"0000-0000\"\n\n[[put]]\npath = \"a\"\n"},
      {"files into the image's own file system",
       [](LayoutFileSystem& fs) { fs.Files = {Put("a b.txt", "/", "long name.txt"), Put("c")}; },
       "\n[[put]]\npath = \"a b.txt\"\nas = \"long name.txt\"\n\n[[put]]\npath = \"c\"\n"},
      {"a loader first in the root folder, in one run",
       [](LayoutFileSystem& fs) {
         PutFile loader = Put("loader.bin");
         loader.Contiguous = true;
         loader.First = true;
         // A single bit without archive must be written out, since leaving the key off would read
         // back as archive alone. The keys come out in the writer's fixed order: contiguous,
         // first, attributes.
         loader.Attributes = kPutSystem;
         fs.Files = {loader, Put("b")};
       },
       "\n[[put]]\npath = \"loader.bin\"\ncontiguous = true\nfirst = true\nattributes = \"S\"\n"
       "\n[[put]]\npath = \"b\"\n"},
      {"no attributes at all, and archive alone",
       [](LayoutFileSystem& fs) {
         PutFile bare = Put("bare");
         // No attributes has to be written as an empty text. Without the key the put would read
         // back with archive set.
         bare.Attributes = 0;
         PutFile all = Put("all");
         all.Attributes = kPutReadOnly | kPutHidden | kPutSystem | kPutArchive;
         fs.Files = {bare, all};
       },
       "\n[[put]]\npath = \"bare\"\nattributes = \"\"\n"
       "\n[[put]]\npath = \"all\"\nattributes = \"RHSA\"\n"},
      {"a Windows path and odd texts",
       [](LayoutFileSystem& fs) {
         fs.Format.emplace().Label = "MY \"DISK\"";
         fs.Files = {Put("sub\\k.bin", "/ÜBER/", "é\t.bin"), Folder("x y")};
       },
       "\n[filesystem]\nlabel = \"MY \\\"DISK\\\"\"\n"
       "\n[[put]]\npath = 'sub\\k.bin'\nto = \"/ÜBER/\"\nas = \"é\\u0009.bin\"\n"
       "\n[[put]]\nfolder = \"x y\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TextLayout layout;
    layout.Content.OutputPath = "disk.img";
    // One record is in every layout, so that the expected text shows on which side of the records
    // each table is written.
    layout.Content.Records = {{"boot.bin", "", 0, 0, 1}};
    c.Make(layout.FileSystem);
    const std::string text = WriteTextLayout(layout);
    // The format line comes from TextLayout's default, as no case sets one.
    const std::string head = "version = 1\nformat = \"1.44M\"\noutput = \"disk.img\"\n";
    const std::string record = "\n[[file]]\npath = \"boot.bin\"\nat = \"0/0/1\"\n";
    // [filesystem] before the records, the puts after them.
    const size_t puts = c.Tail.find("\n[[put]]");
    // The tail is split at its first [[put]], with the blank line going to the puts. With only
    // puts the split is at 0, so nothing stands between head and record; with no put at all the
    // whole tail goes before the record.
    const std::string want = puts == std::string::npos
                                 ? head + c.Tail + record
                                 : head + c.Tail.substr(0, puts) + record + c.Tail.substr(puts);
    EXPECT_EQ(text, want);
    const ParsedTextLayout back = ParseTextLayout(text);
    ASSERT_FALSE(back.Error) << back.Error->Text;
    // The text comparison alone would accept a form the reader takes differently, so the layout
    // must survive the round trip too.
    EXPECT_EQ(*back.Layout, layout);
  }
}

// Each line of the fixture that an edit does not touch stays as it was.
TEST(TextLayoutFileSystem, AnEditChangesOnlyWhatDiffers) {
  const std::string fixture(kWithFileSystem);
  // Each expected text is the fixture with one substitution, so every other byte, comments and
  // spacing included, is required to stay. Only the first match is replaced: `from` must be long
  // enough to hit the right table, as `to = "/BOOT"` with its line end does, passing over
  // "/BOOT/".
  const auto replaced = [&](std::string_view from, std::string_view to) {
    return Replaced(fixture, from, to);
  };
  // Values are compared, not spellings: "1234-abcd" and "/BOOT" stay while their values do, but a
  // changed serial is written in capitals and a changed folder with its slash. A value back at its
  // default loses its whole line. Puts that remain are recognised after others are inserted or
  // removed, so taking out the first must not rewrite the rest.
  const EditCase cases[] = {
      {"nothing, the serial's case and the folder's missing slash kept",
       [](TextLayout&) {}, fixture},
      {"the label", [](TextLayout& l) { l.FileSystem.Format->Label = "OTHER"; },
       replaced("label = \"BOOTDISK\"   #", "label = \"OTHER\"   #")},
      {"the serial", [](TextLayout& l) { l.FileSystem.Format->Serial = 0xDEADBEEF; },
       replaced("\"1234-abcd\"", "\"DEAD-BEEF\"")},
      {"a setting no longer given", [](TextLayout& l) { l.FileSystem.Format->RootEntries.reset(); },
       replaced("root-entries = 112\n", "")},
      {"the file system no longer formatted, its comment with it",
       [](TextLayout& l) { l.FileSystem.Format.reset(); },
       replaced("# Formatted afresh on each create.\n[filesystem]\nlabel = \"BOOTDISK\"   # the "
                "volume's name\nserial = \"1234-abcd\"\noem = \"SECTSMTH\"\nroot-entries = "
                "112\ncluster-sectors = 2\nfats = 2\nreserved = 4\n\n",
                "")},
      {"a put's folder", [](TextLayout& l) { l.FileSystem.Files[0].Folder = "/SYS/"; },
       replaced("to = \"/BOOT\"\n", "to = \"/SYS/\"\n")},
      {"a put no longer contiguous, its comment with it",
       [](TextLayout& l) { l.FileSystem.Files[0].Contiguous = false; },
       replaced("contiguous = true    # read by the boot sector\n", "")},
      {"a put's attributes back to archive alone",
       [](TextLayout& l) { l.FileSystem.Files[0].Attributes = kPutArchive; },
       replaced("attributes = \"rhs\"\n", "")},
      {"a put given a name and a folder",
       [](TextLayout& l) {
         // Both keys are new to this table, and they are expected in the writer's order, `to`
         // before `as`, whatever order they are set in here.
         l.FileSystem.Files[1].Name = "READ.ME";
         l.FileSystem.Files[1].Folder = "/DOC/";
       },
       replaced("path = \"readme.txt\"\n", "path = \"readme.txt\"\nto = \"/DOC/\"\nas = \"READ.ME\"\n")},
      {"a put marked first, the key after its table's last",
       [](TextLayout& l) { l.FileSystem.Files[1].First = true; },
       replaced("path = \"readme.txt\"\n", "path = \"readme.txt\"\nfirst = true\n")},
      {"a put appended", [](TextLayout& l) { l.FileSystem.Files.push_back(Put("tail.bin")); },
       fixture + "\n[[put]]\npath = \"tail.bin\"\n"},
      {"the first put removed, its comment with it",
       [](TextLayout& l) { l.FileSystem.Files.erase(l.FileSystem.Files.begin()); },
       replaced("# The kernel, in one run for the loader.\n[[put]]\npath = \"build/kernel.bin\"\n"
                "to = \"/BOOT\"\nas = \"KERNEL.BIN\"\ncontiguous = true    # read by the boot "
                "sector\nattributes = \"rhs\"\n\n",
                "")},
      {"a put put in between",
       [](TextLayout& l) { l.FileSystem.Files.insert(l.FileSystem.Files.begin() + 2, Folder("NEW")); },
       replaced("[[put]]\nfolder = \"EMPTY\"",
                "[[put]]\nfolder = \"NEW\"\n\n[[put]]\nfolder = \"EMPTY\"")},
      {"every put removed",
       [](TextLayout& l) { l.FileSystem.Files.clear(); },
       fixture.substr(0, fixture.find("\n\n# The kernel") + 1)},
  };
  // Each case starts from its own copy of this layout, so edits do not add up from case to case.
  ExpectEdits(fixture, WithFileSystem(), cases);
}

// A first key the user wrote is edited where it stands, its comment kept,
// and goes when the put is no longer first.
TEST(TextLayoutFileSystem, AFirstKeyIsEditedInPlace) {
  const std::string fixture =
      "version = 1\n\n[[put]]\npath = \"loader.bin\"\nfirst = false   # for the boot sector\n"
      "as = \"LDR.BIN\"\n";
  const ParsedTextLayout parsed = ParseTextLayout(fixture);
  ASSERT_FALSE(parsed.Error) << parsed.Error->Text;
  // A written `first = false` reads the same as no key at all. The layout cannot tell them apart,
  // so keeping the user's line depends on the text.
  ASSERT_FALSE(parsed.Layout->FileSystem.Files[0].First);
  const EditCase cases[] = {
      {"marked first", [](TextLayout& l) { l.FileSystem.Files[0].First = true; },
       Replaced(fixture, "first = false", "first = true")},
      {"nothing else changed", [](TextLayout& l) { l.FileSystem.Files[0].Name = "BOOT.BIN"; },
       Replaced(fixture, "LDR.BIN", "BOOT.BIN")},
  };
  ExpectEdits(fixture, *parsed.Layout, cases);
  // Marks the put first and then takes it back. The way back removes the line with its comment
  // instead of writing false, so the result is not the fixture again.
  TextLayout first = *parsed.Layout;
  first.FileSystem.Files[0].First = true;
  const std::string marked = UpdateTextLayout(fixture, first).Text;
  EXPECT_EQ(UpdateTextLayout(marked, *parsed.Layout).Text,
            "version = 1\n\n[[put]]\npath = \"loader.bin\"\nas = \"LDR.BIN\"\n");
  const ParsedTextLayout back = ParseTextLayout(marked);
  ASSERT_FALSE(back.Error) << back.Error->Text;
  EXPECT_EQ(*back.Layout, first);
}

TEST(TextLayoutFileSystem, AnEditOfATextWithoutTheFileSystemAddsIt) {
  // Each case checks where new text goes. A table put before a record goes above that record's
  // comment too, so "# one" stays with its [[file]], and a text without a final line end gets one
  // first. Tables written inline are not edited in place: the whole text is written anew, which is
  // why format and output lines appear in those results.
  const TextEditCase cases[] = {
      {"[filesystem] before the records",
       "version = 1\n\n# one\n[[file]]\npath = \"a\"\nseek = 0\n",
       [](TextLayout& l) { l.FileSystem.Format.emplace().Label = "L"; },
       "version = 1\n\n[filesystem]\nlabel = \"L\"\n\n# one\n[[file]]\npath = \"a\"\nseek = 0\n"},
      {"[filesystem] before puts that come first",
       "version = 1\n[[put]]\npath = \"p\"\n\n[[file]]\npath = \"a\"\nseek = 0\n",
       [](TextLayout& l) { l.FileSystem.Format.emplace(); },
       "version = 1\n[filesystem]\n\n[[put]]\npath = \"p\"\n\n[[file]]\npath = \"a\"\nseek = 0\n"},
      {"[create] and [filesystem] at the end, in that order", "version = 1",
       [](TextLayout& l) {
         l.Create.Fresh = true;
         l.FileSystem.Format.emplace().Fats = 1;
       },
       "version = 1\n\n[create]\nfresh = true\n\n[filesystem]\nfats = 1\n"},
      {"a setting after the table's last key",
       "version = 1\n[filesystem] # mine\nlabel = \"L\" # kept\n\n[[file]]\npath = \"a\"\nseek = 0\n",
       [](TextLayout& l) { l.FileSystem.Format->Reserved = 2; },
       "version = 1\n[filesystem] # mine\nlabel = \"L\" # kept\nreserved = 2\n\n[[file]]\npath = "
       "\"a\"\nseek = 0\n"},
      {"a first put after the records", "version = 1\n[[file]]\npath = \"a\"\nseek = 0",
       [](TextLayout& l) { l.FileSystem.Files.push_back(Put("p")); },
       "version = 1\n[[file]]\npath = \"a\"\nseek = 0\n\n[[put]]\npath = \"p\"\n"},
      {"a record after puts that come last",
       "version = 1\n[[file]]\npath = \"a\"\nseek = 0\n\n[[put]]\npath = \"p\"\n",
       [](TextLayout& l) { l.Content.Records.push_back({"b", "", 0, 0, 2}); },
       "version = 1\n[[file]]\npath = \"a\"\nseek = 0\n\n[[put]]\npath = \"p\"\n\n[[file]]\npath = "
       "\"b\"\nat = \"0/0/2\"\n"},
      {"a key for the last put, and a record appended after it",
       "version = 1\n[[put]]\npath = \"p\"\n",
       [](TextLayout& l) {
         // The key and the new record are both added at the end of the text. The key must come
         // first, or it would land under [[file]] and belong to the record.
         l.FileSystem.Files[0].Contiguous = true;
         l.Content.Records.push_back({"b", "", 0, 0, 2});
       },
       "version = 1\n[[put]]\npath = \"p\"\ncontiguous = true\n\n[[file]]\npath = \"b\"\nat = "
       "\"0/0/2\"\n"},
      {"a key for a record, and the table right after it cut",
       "version = 1\n[[file]]\npath = \"a\"\nseek = 0\n[filesystem]\nfats = 1\n",
       [](TextLayout& l) {
         // The removed table begins exactly where the record's new key is added. The key must
         // survive the cut and still end up inside the record's table.
         l.FileSystem.Format.reset();
         l.Content.Records[0].FileName = "n";
       },
       "version = 1\n[[file]]\npath = \"a\"\nseek = 0\nname = \"n\"\n"},
      {"a put between two equal ones cut, with its comment",
       "version = 1\n# one\n[[put]]\npath = \"a\"\n\n# two\n[[put]]\npath = \"b\"\n\n# three\n"
       "[[put]]\npath = \"a\"\n",
       [](TextLayout& l) { l.FileSystem.Files.erase(l.FileSystem.Files.begin() + 1); },
       "version = 1\n# one\n[[put]]\npath = \"a\"\n\n# three\n[[put]]\npath = \"a\"\n"},
      {"a file put turned into a folder", "version = 1\n[[put]]\npath = \"p\" # mine\nas = \"Q\"\n",
       [](TextLayout& l) { l.FileSystem.Files[0] = Folder("D"); },
       "version = 1\n[[put]]\nfolder = \"D\"\n"},
      {"inline puts are written afresh", "version = 1\nput = [{path = \"a\"}]\n",
       [](TextLayout& l) { l.FileSystem.Files[0].Contiguous = true; },
       "version = 1\nformat = \"1.44M\"\noutput = \"\"\n\n[[put]]\npath = \"a\"\ncontiguous = true\n"},
      {"an inline [filesystem] is written afresh", "version = 1\nfilesystem = {fats = 1}\n",
       [](TextLayout& l) { l.FileSystem.Format->Fats = 2; },
       "version = 1\nformat = \"1.44M\"\noutput = \"\"\n\n[filesystem]\nfats = 2\n"},
  };
  // The starting layout is read from each case's own text, so a Change may index only the puts and
  // records that text has.
  ExpectTextEdits(cases);
}

// A disk's worth of puts many times over, each changed by one save, and
// one cut and one added: the save takes a blink, not the square of them
// in time or memory, and reads back as asked.
TEST(TextLayoutFileSystem, ASaveOfManyPutsTakesTimeInProportion) {
  TextLayout layout;
  layout.FileSystem.Format.emplace();
  for (int i = 0; i < 20000; ++i) layout.FileSystem.Files.push_back(Put("in/f" + std::to_string(i)));
  const std::string text = WriteTextLayout(layout);
  // Started after the fresh write, so only the two updates and the layout copies between them are
  // timed. A steady clock is not moved by changes to the system time.
  const auto start = std::chrono::steady_clock::now();
  TextLayout every = layout;
  // Gives each of the 20000 puts a key its text lacks, so one save makes 20000 separate
  // insertions.
  for (PutFile& file : every.FileSystem.Files) file.Contiguous = true;
  const UpdatedText changed = UpdateTextLayout(text, every);
  TextLayout fewer = every;
  // Cutting index 10000 shifts the 9999 puts after it by one place. Pairing old and new puts by
  // position would see a change in each of them; comparing every pair would take about 400 million
  // comparisons.
  fewer.FileSystem.Files.erase(fewer.FileSystem.Files.begin() + 10000);
  fewer.FileSystem.Files.push_back(Put("last"));
  const UpdatedText cut = UpdateTextLayout(changed.Text, fewer);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // Elapsed time on a busy machine varies, so the limit is loose: it is there to catch growth with
  // the square of the puts, not small slowdowns. The reads below are not counted.
  EXPECT_LT(took.count(), 5.0);
  EXPECT_EQ(ParseTextLayout(changed.Text).Layout, every);
  EXPECT_EQ(ParseTextLayout(cut.Text).Layout, fewer);
  // Only the cut put's lines went: every other line stays.
  EXPECT_EQ(cut.Text, Replaced(changed.Text,
                               "[[put]]\npath = \"in/f10000\"\ncontiguous = true\n\n", "") +
                          "\n[[put]]\npath = \"last\"\n");
}

TEST(TextLayoutFileSystem, NoDlfHoldsAFileSystem) {
  // Apart from its file system this layout is all defaults, so nothing else can be the reason
  // given.
  TextLayout formats;
  formats.FileSystem.Format.emplace();
  TextLayout puts;
  puts.FileSystem.Files = {Put("a")};
  // This one also has an output path and a record, which must not change the reason.
  TextLayout both = WithFileSystem();
  EXPECT_EQ(WhyNoLayoutFile(formats), "a .dlf layout cannot hold a file system, and this one formats one");
  EXPECT_EQ(WhyNoLayoutFile(puts),
            "a .dlf layout cannot hold a file system, and this one puts files into the image's "
            "file system");
  EXPECT_EQ(WhyNoLayoutFile(both),
            "a .dlf layout cannot hold a file system, and this one formats one and puts files "
            "into it");
  // A layout with neither a format nor puts gives no reason at all, which is an empty optional and
  // not an empty text.
  EXPECT_EQ(WhyNoLayoutFile(TextLayout{}), std::nullopt);
}

}  // namespace
}  // namespace sectorsmith
