#include "files/io/inputs.h"

#include "files/io/file_io.h"

namespace sectorsmith {

PlaceResult AddFile(Layout& layout, const std::string& file, const std::string& fileName,
                    int32_t head, int32_t cylinder, int32_t sector) {
  return layout.AddFile(file, fileName, head, cylinder, sector, ProbeFile(layout.Resolve(file)));
}

InputCheck CheckInput(const Layout& layout, int slot) {
  return JudgeInput(layout.Entry(slot), ProbeFile(layout.InputPath(slot)));
}

std::vector<int> InputWatch::Refresh(const Layout& layout) {
  checks_.resize(static_cast<size_t>(layout.FileCount()));
  std::vector<int> changed;
  for (int slot = 1; slot <= layout.FileCount(); ++slot) {
    const FileEntry& entry = layout.Entry(slot);
    // A retired slot is never written again, so it cannot go stale.
    InputCheck now = entry.InUse ? CheckInput(layout, slot) : InputCheck{};
    InputCheck& last = checks_[static_cast<size_t>(slot - 1)];
    if (now == last) continue;
    last = std::move(now);
    if (entry.InUse) changed.push_back(slot);
  }
  return changed;
}

const InputCheck& InputWatch::Last(int slot) const {
  static const InputCheck kUnchanged;
  if (slot < 1 || static_cast<size_t>(slot) > checks_.size()) return kUnchanged;
  return checks_[static_cast<size_t>(slot - 1)];
}

}  // namespace sectorsmith
