#include "layout/run_shades.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "layout/map_notes.h"
#include "model_files.h"

namespace sectorsmith {
namespace {

// Every pair of runs that touch wears two shades; every run wears one.
::testing::AssertionResult TouchingRunsDiffer(const Layout& layout, const RunShades& shades) {
  int before = 0;  // slot of the row above, 0 when free
  for (int row = 1; row <= kSectorsOnDisk; ++row) {
    const int slot = layout.OccupantAt(row);
    if (slot != 0 && shades.Of(slot) < 0) {
      return ::testing::AssertionFailure() << "slot " << slot << " has no shade";
    }
    if (slot != 0 && before != 0 && slot != before && shades.Of(slot) == shades.Of(before)) {
      return ::testing::AssertionFailure()
             << "slots " << before << " and " << slot << " touch at row " << row
             << " and both wear shade " << shades.Of(slot);
    }
    before = slot;
  }
  return ::testing::AssertionSuccess();
}

class RunShadesTest : public ::testing::Test {
 protected:
  FakeDir dir_;
  Layout layout_;
  RunShades shades_;

  // Places a file of `sectors` sectors at `row` and shades it; its slot.
  int Place(int row, int sectors) {
    if (row < 1 || row > kSectorsOnDisk) return 0;
    const std::string path = dir_.Write("s" + std::to_string(sectors), size_t(sectors) * 512);
    const SectorAddress at = AddressOfRow(row);
    const PlaceResult result = AddFile(layout_, path, "f", at.Head, at.Cylinder, at.Sector);
    if (!result.Placed()) return 0;
    shades_.Assign(layout_, result.Slot);
    return result.Slot;
  }
};

TEST_F(RunShadesTest, ARunPlacedBetweenTwoOthersDiffersFromBoth) {
  // Six runs apart from each other, then one touching the end of the
  // first: the slot number alone would give it the first one's shade.
  for (int i = 0; i < kShadeCount; ++i) ASSERT_NE(Place(1 + 100 * i, 2), 0);
  const int seventh = Place(3, 1);
  ASSERT_EQ(seventh, 7);
  EXPECT_NE(shades_.Of(seventh), shades_.Of(1));
  // Filling the gap between the seventh and the second exactly.
  const int filler = Place(4, 97);
  ASSERT_NE(filler, 0);
  EXPECT_NE(shades_.Of(filler), shades_.Of(seventh));
  EXPECT_NE(shades_.Of(filler), shades_.Of(2));
  EXPECT_TRUE(TouchingRunsDiffer(layout_, shades_));
}

TEST_F(RunShadesTest, ShadesStayWhilePlacedAndTouchingRunsNeverShareOne) {
  // Random placements and removals; after each step every run keeps the
  // shade it got and no touching pair shares one.
  std::mt19937 random(20240607);
  std::map<int, int> given;  // slot -> shade when placed
  for (int step = 0; step < 400; ++step) {
    if (random() % 3 == 0 && !given.empty()) {
      auto victim = given.begin();
      std::advance(victim, random() % given.size());
      layout_.RemoveFile(layout_.RunOf(victim->first).First);
      given.erase(victim);
    } else {
      // Mostly right against a placed run, on either side, since touching
      // runs are where shades can clash.
      const int sectors = 1 + static_cast<int>(random() % 40);
      int row = 1 + static_cast<int>(random() % kSectorsOnDisk);
      if (const int way = static_cast<int>(random() % 3); way > 0 && !given.empty()) {
        auto next = given.begin();
        std::advance(next, random() % given.size());
        const RowRange run = layout_.RunOf(next->first);
        row = way == 1 ? run.Last + 1 : run.First - sectors;
      }
      const int slot = Place(row, sectors);
      if (slot != 0) given[slot] = shades_.Of(slot);
    }
    for (const auto& [slot, shade] : given) ASSERT_EQ(shades_.Of(slot), shade) << "step " << step;
    ASSERT_TRUE(TouchingRunsDiffer(layout_, shades_)) << "step " << step;
  }
  EXPECT_GT(given.size(), 20u) << "the disk should have filled up";
}

TEST_F(RunShadesTest, AWholeLayoutIsShadedInOnePass) {
  // Slots out of disk order, as a loaded file may hold them: slots 1, 7,
  // 13, ... touch each other, and would share a shade by number alone.
  Layout loaded;
  for (int i = 0; i < 40; ++i) {
    const SectorAddress at = AddressOfRow(1 + 5 * ((i % kShadeCount) * 7 + i / kShadeCount));
    ASSERT_TRUE(AddFile(loaded, dir_.Write("five", 5 * 512), "f", at.Head, at.Cylinder, at.Sector)
                    .Placed());
  }
  RunShades shades;
  shades.AssignAll(loaded);
  EXPECT_TRUE(TouchingRunsDiffer(loaded, shades));

  // A second pass starts afresh, not from the first one's shades.
  Layout other;
  ASSERT_TRUE(AddFile(other, dir_.Write("one", 512), "f", 0, 0, 1).Placed());
  shades.AssignAll(other);
  EXPECT_EQ(shades.Of(2), -1);
  EXPECT_TRUE(TouchingRunsDiffer(other, shades));
}

}  // namespace
}  // namespace sectorsmith
