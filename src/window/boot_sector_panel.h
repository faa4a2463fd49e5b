#pragma once

// The decoded boot sector beside the sector view's bytes, for row 1: the
// fields, the areas they give and their problems (see files/boot_sector.h).

#include <QWidget>
#include <cstdint>
#include <span>

class QTreeWidget;

namespace sectorsmith {

class BootSectorPanel final : public QWidget {
  Q_OBJECT

 public:
  explicit BootSectorPanel(QWidget* parent = nullptr);

  // Shows `sector` (the 512 bytes of row 1) decoded.
  void Show(std::span<const uint8_t> sector);

 private:
  QTreeWidget* fields_;
};

}  // namespace sectorsmith
