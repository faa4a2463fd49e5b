#pragma once

// The decoded boot sector beside the sector view's bytes, for row 1: the
// fields, the areas they give and their problems (see files/disk/boot_sector.h).
// A plain widget with no window of its own, so that the sector view lays
// it out beside its bytes; Show again whenever row 1's bytes change.

#include <QFont>
#include <QWidget>
#include <cstdint>
#include <span>

class QTreeWidget;

namespace sectorsmith {

// The font bytes are shown in: `system` (the desktop's fixed-width font)
// when it really is fixed-pitch, else a fixed-pitch font of its size.
// A platform theme that names no fixed font hands out the proportional
// general font instead, which would break the hex columns.
QFont FixedPitchFont(const QFont& system);
QFont FixedPitchFont();

class BootSectorPanel final : public QWidget {
  Q_OBJECT

 public:
  explicit BootSectorPanel(QWidget* parent = nullptr);

  // Shows `sector` (the 512 bytes of row 1) decoded: a branch of fields
  // (name, value, meaning; values in the system's fixed-width font), one
  // of areas (name, rows, sectors) and one of problems, all open.
  void Show(std::span<const uint8_t> sector);

  // The tree the branches are in; its columns are "Field", "Value" and
  // "Meaning".
  QTreeWidget* Tree() const { return fields_; }

 private:
  QTreeWidget* fields_;
};

}  // namespace sectorsmith
