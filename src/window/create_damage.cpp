/*
 * Gathers what writing the layout would damage on the image, one line for each warning or
 * overwrite that counts. FindCreateDamage takes the marks the map already holds, boot sector
 * warnings first, and names the run in front of each. Only a missing boot signature needs a look
 * at the image itself, through ImageHasBootSignature.
 */
#include "window/create_damage.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cstdint>

#include "files/disk_checks.h"

namespace sectorsmith {
namespace {

// Whether the image's sector 1 ends with 55 AA now. Only a regular file is
// read here; a disk's is known from its file system or not at all.
bool ImageHasBootSignature(const SectorMapModel& map, const std::string& image) {
  std::array<uint8_t, kBytesPerSector> first{};
  if (map.FileSystem()) {
    // The file system the map holds already includes the first sector, so the image is not opened.
    first = map.FileSystem()->BootSector;
  } else {
    const QString path = QFile::decodeName(QByteArray::fromStdString(image));
    if (!QFileInfo(path).isFile()) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // A file shorter than one sector has no signature to lose.
    if (file.read(reinterpret_cast<char*>(first.data()), kBytesPerSector) != kBytesPerSector) {
      return false;
    }
  }
  return first[kBootSignatureAt] == 0x55 && first[kBootSignatureAt + 1] == 0xAA;
}

// "boot.bin (row 1): " before what the run does.
QString RunName(const Layout& layout, int slot) {
  return QStringLiteral("%1 (%2): ")
      .arg(QString::fromStdString(layout.Entry(slot).DisplayName()),
           QString::fromStdString(RowsText(layout.RunOf(slot))));
}

}  // namespace

CreateDamage FindCreateDamage(const SectorMapModel& map, const Layout& layout,
                              const std::string& image) {
  CreateDamage damage;
  // Slot 0 means that no run supplies the boot sector.
  if (const int slot = map.BootSlot(); slot != 0) {
    const std::vector<BootWarning>& warnings = map.BootWarnings();
    // The search comes first, so the image is looked at only when the warning is there.
    const bool signature =
        std::ranges::find(warnings, BootWarning::NoSignature) != warnings.end() &&
        ImageHasBootSignature(map, image);
    for (const BootWarning warning : warnings) {
      if (IsNote(warning)) continue;
      // On a blank image a boot run without 55 AA adds no line, as the image has no signature to
      // lose.
      if (warning == BootWarning::NoSignature && !signature) continue;
      if (warning == BootWarning::ReplacesParameterBlock) damage.CanKeepBlock = true;
      damage.Lines.append(
          RunName(layout, slot) +
          QString::fromUtf8(BootWarningText(warning).data(),
                            static_cast<qsizetype>(BootWarningText(warning).size())));
    }
  }
  for (const auto& [slot, overwrite] : map.Overwrites()) {
    damage.Lines.append(RunName(layout, slot) + QString::fromStdString(overwrite.Text));
  }
  return damage;
}

}  // namespace sectorsmith
