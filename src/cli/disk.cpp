#include "cli/disk.h"

#include "cli/console.h"
#include "files/disk_checks.h"
#include "layout/text.h"

namespace sectorsmith::cli {

Disk LookAtDisk(const std::string& layoutPath, const Loaded& loaded, const std::string& image,
                bool keepBlock) {
  Disk disk;
  disk.Image = image;
  disk.Read = ReadImageFileSystem(image);
  const Layout& layout = loaded.Map;
  const std::optional<DiskFileSystem>& fileSystem = disk.Read.FileSystem;
  const auto line = [&](int slot, std::string_view kind, std::string_view text) {
    return Quoted(OneLine(layoutPath)) + ": " + (slot != 0 ? loaded.Named(slot) + ": " : "") +
           std::string(kind) + ": " + std::string(text);
  };
  const auto warn = [&](int slot, std::string_view text) {
    disk.Warnings.push_back(line(slot, "warning", text));
  };

  const PlacedFirstSector first = ReadPlacedFirstSector(layout);
  if (keepBlock && first.Slot == 0) {
    warn(0, "--keep-bpb: no file is placed at row 1, so sector 1 is not written");
  }
  // A file that cannot be read is refused by create already: no warning
  // is due for its bytes.
  if (first.Read()) {
    std::vector<uint8_t> placed = first.Bytes;
    if (keepBlock && fileSystem) {
      const std::array<uint8_t, kBytesPerSector> kept =
          KeepParameterBlock(placed, fileSystem->BootSector);
      placed.assign(kept.begin(), kept.end());
    }
    if (keepBlock && !fileSystem && disk.Read.Outcome != ImageReadOutcome::Unreadable) {
      warn(first.Slot, "--keep-bpb: " + Quoted(OneLine(image)) +
                           (disk.Read.Outcome == ImageReadOutcome::NoImage
                                ? " does not exist yet"
                                : " holds no FAT12 parameter block that describes this disk") +
                           ", so there is none to keep; sector 1 is written as the file has it");
    }
    for (const BootWarning warning : CheckBootSector(placed, fileSystem)) {
      if (IsNote(warning)) {
        disk.Notes.push_back(line(first.Slot, "note", BootWarningText(warning)));
      } else {
        warn(first.Slot, BootWarningText(warning));
      }
    }
  }
  if (fileSystem) {
    for (const RunOverwrite& overwrite : FindOverwrites(layout, *fileSystem)) {
      warn(overwrite.Slot, overwrite.Text);
    }
  }
  return disk;
}

void SayWarnings(const Disk& disk) {
  for (const std::string& line : disk.Warnings) Say(line);
  for (const std::string& line : disk.Notes) Say(line);
}

nlohmann::ordered_json DamageJson(const DiskFileSystem& fileSystem) {
  nlohmann::ordered_json damage = nlohmann::ordered_json::array();
  for (const DamageNote& note : fileSystem.Notes) {
    damage.push_back({{"kind", DamageName(note.Kind)}, {"text", note.Text}});
  }
  return damage;
}

}  // namespace sectorsmith::cli
