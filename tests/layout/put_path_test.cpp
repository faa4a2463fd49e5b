/*
 * Pins two rules for paths inside the disk's file system: PutPathKey gives one key for the
 * spellings of a path, with ASCII letters in upper case, single slashes, and a slash in front but
 * none at the end.
 */
#include <gtest/gtest.h>

#include "layout/file_system.h"

namespace sectorsmith {
namespace {

TEST(PutPath, NamesOneFileHoweverItIsWritten) {
  const struct {
    const char* Path;
    const char* Key;
  } cases[] = {
      {"/BOOT/KERNEL.BIN", "/BOOT/KERNEL.BIN"},
      {"/boot/Kernel.bin", "/BOOT/KERNEL.BIN"},
      {"boot//kernel.bin/", "/BOOT/KERNEL.BIN"},
      {"/", "/"},
      {"", "/"},
      {"//", "/"},
      {"/a b/long name.txt", "/A B/LONG NAME.TXT"},
      // Bytes past ASCII are the code page's: kept as they are.
      {"/\xC3\xA9t\xC3\xA9", "/\xC3\xA9T\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(PutPathKey(c.Path), c.Key) << c.Path;
}

// Whole folder names must match, so /BOOTX is not in /BOOT, while /BOOT counts as within itself.
TEST(PutPath, LiesWithinItsFoldersOnly) {
  const struct {
    const char* Path;
    const char* Folder;
    bool Within;
  } cases[] = {
      {"/BOOT/A.BIN", "/boot/", true},
      {"/BOOT/A.BIN", "/", true},
      {"/BOOT", "/boot", true},
      {"/BOOT/SUB/A.BIN", "/BOOT", true},
      {"/BOOTX/A.BIN", "/BOOT", false},
      {"/BOO", "/BOOT", false},
      {"/A.BIN", "/BOOT", false},
      {"/BOOT/A.BIN", "/BOOT/A", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PutPathWithin(c.Path, c.Folder), c.Within) << c.Path << " in " << c.Folder;
  }
}

}  // namespace
}  // namespace sectorsmith
