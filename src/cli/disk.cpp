#include "cli/disk.h"

#include <algorithm>

#include "cli/console.h"
#include "files/disk/disk_checks.h"
#include "files/disk/disk_reads.h"
#include "files/image/file_system_plan.h"
#include "layout/base/text.h"
#include "layout/disk_format.h"

namespace sectorsmith::cli {

Disk LookAtDisk(const std::string& layoutPath, const Loaded& loaded, const std::string& image,
                const CreateOptions& options) {
  Disk disk;
  disk.Image = image;
  const Layout& layout = loaded.Map;
  // Load measured every placed file a moment ago, and Create measures each
  // again as it reads it.
  DiskNow now =
      ReadDiskNow(layout, image, options.Choices(), LostBytes::Survey, PlacedLengths::AsMeasured);
  disk.Read = now.Read;
  const PlacedFirstSector first = ReadPlacedFirstSector(layout);
  // A layout with a file system writes its planned disk: its boot sector is
  // judged there, the planned parameter block kept under it. Raw runs keep
  // off the planned file system (its claims refuse them), so with no file
  // at row 1 nothing is judged against it, and no disk is planned for it.
  WriteChoices choices = options.Choices();
  if (!layout.FileSystem().Empty()) {
    PlannedDisk planned;
    if (first.Slot != 0) {
      planned = PlanFileSystem(layout, image, {ReadSourceDateEpoch().Time});
    } else {
      now.Read = {ImageReadOutcome::NoFileSystem, std::nullopt, {}};
    }
    JudgedDisk judged = AsPlanned(planned, std::move(now), choices);
    now = std::move(judged.Disk);
    choices = judged.Choices;
  }
  const std::optional<DiskFileSystem>& fileSystem = disk.Read.FileSystem;
  const auto line = [&](int slot, std::string_view kind, std::string_view text) {
    return Quoted(OneLine(layoutPath)) + ": " + (slot != 0 ? loaded.Named(slot) + ": " : "") +
           std::string(kind) + ": " + std::string(text);
  };
  const auto warn = [&](int slot, std::string_view text) {
    disk.Warnings.push_back(line(slot, "warning", text));
  };

  // A file system's layout keeps the planned block whatever the choice.
  const bool keepBlock = options.KeepParameterBlock && layout.FileSystem().Empty();
  if (keepBlock && first.Slot == 0) {
    warn(0, "--keep-bpb: no file is placed at row 1, so sector 1 is not written");
  }
  if (keepBlock && first.Read() && !fileSystem &&
      disk.Read.Outcome != ImageReadOutcome::Unreadable) {
    warn(first.Slot, "--keep-bpb: " + Quoted(OneLine(image)) +
                         (disk.Read.Outcome == ImageReadOutcome::NoImage
                              ? " does not exist yet"
                              : " holds no FAT12 parameter block that describes this disk") +
                         ", so there is none to keep; sector 1 is written as the file has it");
  }
  const WriteDamage damage = WriteDamageOf(layout, first, now, choices);
  if (!damage.Cleared.empty()) warn(0, damage.Cleared);
  for (const BootWarning warning : damage.Boot) {
    if (IsNote(warning)) {
      disk.Notes.push_back(line(damage.BootSlot, "note", BootWarningText(warning)));
    } else {
      warn(damage.BootSlot, BootWarningText(warning));
    }
  }
  for (const RunOverwrite& overwrite : damage.Overwrites) warn(overwrite.Slot, overwrite.Text);
  return disk;
}

std::vector<std::string> PutTexts(const Layout& layout) {
  std::vector<std::string> texts;
  for (const PutFile& put : layout.FileSystem().Files) {
    if (!put.Source.empty()) texts.push_back(layout.Resolve(put.Source));
    // The path, each folder on the way and each name in it.
    const std::string path = DiskPathOf(put);
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      texts.push_back(path.substr(0, slash));
    }
    texts.push_back(path);
    for (size_t begin = 1; begin < path.size();) {
      const size_t end = std::min(path.find('/', begin), path.size());
      texts.push_back(path.substr(begin, end - begin));
      begin = end + 1;
    }
  }
  return texts;
}

std::string FileSystemSummary(const DiskFileSystem& fileSystem) {
  int files = 0, folders = 0;
  for (const DiskItem& item : fileSystem.Items) ++(item.IsFolder ? folders : files);
  return CountText(files, "file") + " and " + CountText(folders, "folder");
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

DiskFormat ImageFormatFor(const std::string& path) {
  return ReadImageFormat(path).Format.value_or(kFloppy144);
}

}  // namespace sectorsmith::cli
