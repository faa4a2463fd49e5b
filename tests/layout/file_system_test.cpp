// The file system a layout fills, as values: the rules a put's folder and
// name keep, its attributes as letters, and how a refusal names what the
// file system claims.

#include "layout/file_system.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace sectorsmith {
namespace {

// Only the exact names "." and ".." are refused, so "/..." passes. The case with a zero byte gives
// its length, since a plain literal would end at "/A" and be accepted.
TEST(PutRules, AFolderIsNamesFromTheRoot) {
  const struct {
    std::string_view Folder;
    std::optional<std::string> Problem;  // nullopt: accepted
    std::string Kept;                    // as PutFolderText keeps an accepted one
  } cases[] = {
      {"/", std::nullopt, "/"},
      {"/BOOT/", std::nullopt, "/BOOT/"},
      {"/BOOT", std::nullopt, "/BOOT/"},
      {"/a b/long name.d/x", std::nullopt, "/a b/long name.d/x/"},
      {"/...", std::nullopt, "/.../"},
      {"", "the folder \"\" does not begin with \"/\", the root", ""},
      {"BOOT/", "the folder \"BOOT/\" does not begin with \"/\", the root", ""},
      {"//", "the folder \"//\" has an empty name in it", ""},
      {"/A//", "the folder \"/A//\" has an empty name in it", ""},
      {"//A", "the folder \"//A\" has an empty name in it", ""},
      {"/A/./B", "the folder \"/A/./B\" goes through \".\": give the folder by its names from the root", ""},
      {"/..", "the folder \"/..\" goes through \"..\": give the folder by its names from the root", ""},
      {std::string_view("/A\0B", 4), "the folder holds a zero byte", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Folder));
    EXPECT_EQ(PutFolderProblem(c.Folder), c.Problem);
    if (!c.Problem) {
      // Asked only for accepted folders. The closing slash is added when missing, so "/BOOT" and
      // "/BOOT/" are kept as the same text.
      EXPECT_EQ(PutFolderText(c.Folder), c.Kept);
    }
  }
}

// Spaces and leading dots are allowed; a "/" is not, as it would make the name a path.
TEST(PutRules, ANameIsOneNameOfItsOwn) {
  const struct {
    std::string_view Name;
    std::optional<std::string> Problem;
  } cases[] = {
      {"KERNEL.BIN", std::nullopt},
      {"a long name.txt", std::nullopt},
      {"...x", std::nullopt},
      {"", "the name is empty"},
      {".", "\".\" names no file or folder of its own"},
      {"..", "\"..\" names no file or folder of its own"},
      {"A/B", "\"A/B\" holds a \"/\""},
      {std::string_view("A\0", 2), "the name holds a zero byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Name));
    EXPECT_EQ(PutNameProblem(c.Name), c.Problem);
  }
}

// Letters are read in either case and any order, and a repeated one counts once. They are written
// back in the order RHSA, so "SR" returns as "RS". One unknown letter or a space refuses the whole
// text.
TEST(PutRules, AttributesAreTheLettersRHSA) {
  const struct {
    std::string_view Letters;
    std::optional<uint8_t> Bits;
    std::string Text;  // the bits back as letters
  } cases[] = {
      {"", 0, ""},
      {"A", kPutArchive, "A"},
      {"rhsa", kPutReadOnly | kPutHidden | kPutSystem | kPutArchive, "RHSA"},
      {"SR", kPutReadOnly | kPutSystem, "RS"},
      {"HH", kPutHidden, "H"},
      {"RD", std::nullopt, ""},
      {"R ", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Letters));
    EXPECT_EQ(ParsePutAttributes(c.Letters), c.Bits);
    // Tests whether there is a value, not whether it is nonzero: "" is accepted as no attributes,
    // and its 0 must still be written back as "".
    if (c.Bits) {
      EXPECT_EQ(PutAttributesText(*c.Bits), c.Text);
    }
  }
}

TEST(PutRules, AClaimIsNamedAsAnAreaOrAsAPathOfTheFileSystem) {
  // An area's text already says what it is and comes back unchanged.
  EXPECT_EQ(ClaimText({2, 10, "the file system's FAT"}), "the file system's FAT");
  // A path is quoted and tied to the file system, so that a refusal cannot be read as meaning a
  // file elsewhere.
  EXPECT_EQ(ClaimText({40, 41, "/BOOT/KERNEL.BIN"}), "\"/BOOT/KERNEL.BIN\" of the file system");
}

}  // namespace
}  // namespace sectorsmith
