#include "layout/geometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>

namespace sectorsmith {

void PrintTo(const SectorAddress& a, std::ostream* os) { *os << AddressText(a); }

namespace {

// Every address in disk order, the corners (first sector, first of head 1,
// first of cylinder 1, last) among them, to the offset its place gives and
// back; total goes out as the linear sector number. The disk's shape is
// written out here, not taken from the header under test.
TEST(Geometry, EveryAddressOnTheDiskRoundTripsInDiskOrder) {
  int32_t expectedLinear = 0;
  for (int32_t cylinder = 0; cylinder < 80; ++cylinder) {
    for (int32_t head = 0; head < 2; ++head) {
      for (int32_t sector = 1; sector <= 18; ++sector) {
        const SectorAddress address{head, cylinder, sector};
        ASSERT_TRUE(IsOnDisk(address));
        const std::optional<int32_t> offset = PartsToTotal(head, cylinder, sector);
        ASSERT_EQ(offset, expectedLinear * 512) << AddressText(address);
        int32_t total = *offset;
        SectorAddress back{-7, -7, -7};  // each part must be written
        TotalToParts(total, back.Head, back.Cylinder, back.Sector);
        ASSERT_EQ(total, expectedLinear);
        ASSERT_EQ(back, address);
        ++expectedLinear;
      }
    }
  }
  EXPECT_EQ(kSectorsOnDisk, expectedLinear);
}

TEST(Geometry, AddressesOffTheDiskAreNotOnIt) {
  constexpr SectorAddress kOff[] = {
      {2, 0, 1}, {-1, 0, 1}, {0, 80, 1},      {0, -1, 1},
      {0, 0, 0}, {0, 0, 19}, {INT_MIN, 0, 1}, {0, INT_MAX, 1},
  };
  for (const SectorAddress& a : kOff) EXPECT_FALSE(IsOnDisk(a)) << AddressText(a);
}

TEST(Geometry, PartsToTotalReportsOverflowInsteadOfWrapping) {
  struct Case {
    SectorAddress Address;
    std::optional<int32_t> Offset;
  };
  const Case cases[] = {
      {{0, 0, INT_MAX}, std::nullopt},   // last step, * 512
      {{0, INT_MAX, 1}, std::nullopt},   // first step, * 2
      {{INT_MAX, 0, 1}, std::nullopt},   // t * 18
      {{0, 0, INT_MIN}, std::nullopt},   // + sector - 1
      {{INT_MIN, 0, 1}, std::nullopt},   // (0 * 2 + head) * 18
      {{0, 0, 0}, -512},                 // off the disk but no overflow: the caller judges it
      {{0, 0, 4194304}, 4194303 * 512},  // largest sector whose offset fits
      {{0, 0, 4194305}, std::nullopt},   // one more does not
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PartsToTotal(c.Address.Head, c.Address.Cylinder, c.Address.Sector), c.Offset)
        << AddressText(c.Address);
  }
}

TEST(Geometry, TotalToPartsRoundsHalvesToEven) {
  struct Case {
    int32_t Total;
    int32_t Linear;
  };
  constexpr Case kCases[] = {{256, 0}, {768, 2}, {767, 1}, {1280, 2}, {1281, 3}, {-256, 0}};
  for (const Case& c : kCases) {
    int32_t total = c.Total, head = 0, cylinder = 0, sector = 0;
    TotalToParts(total, head, cylinder, sector);
    EXPECT_EQ(total, c.Linear) << "offset " << c.Total;
  }
}

TEST(Geometry, OffsetTextGroupsDigitsInThrees) {
  struct Case {
    int32_t Offset;
    const char* Separator;
    const char* Text;
  };
  constexpr Case kCases[] = {
      {0, ",", ""},  // the pattern shows zero as nothing
      {512, ",", "512"},
      {1024, ",", "1,024"},
      {512000, ".", "512.000"},
      {1474048, ",", "1,474,048"},
      {1474048, ".", "1.474.048"},
      {1474048, "\u202f", "1\u202f474\u202f048"},  // a separator of several bytes
      {INT_MAX, ",", "2,147,483,647"},
      {INT_MIN, ",", "-2,147,483,648"},
  };
  for (const Case& c : kCases) EXPECT_EQ(OffsetText(c.Offset, c.Separator), c.Text);
}

}  // namespace
}  // namespace sectorsmith
