#pragma once

// The choice of a new layout's disk format: the named PC formats in a
// list, and the shape as CYLINDERS/HEADS/SECTORS in a line of its own, so
// that any shape the controller addresses can be given.

#include <QDialog>
#include <optional>

#include "layout/disk_format.h"

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace sectorsmith {

// "720K   80/2/9   737,280 bytes": a named format as the list shows it.
QString FormatLine(const NamedFormat& named);

class FormatDialog final : public QDialog {
  Q_OBJECT

 public:
  // Starts on `current`: its row selected when it is named, its shape in
  // the line either way.
  explicit FormatDialog(const DiskFormat& current, QWidget* parent = nullptr);

  QListWidget& Formats() const { return *formats_; }
  QLineEdit& Shape() const { return *shape_; }
  QLabel& Problem() const { return *problem_; }
  // The format the line reads as, once OK accepted it.
  const std::optional<DiskFormat>& Chosen() const { return chosen_; }

  // OK: the line read by ParseDiskFormat; a shape it refuses keeps the
  // dialog open with the reason shown under the line.
  void accept() override;

 private:
  QListWidget* formats_;
  QLineEdit* shape_;
  QLabel* problem_;
  QDialogButtonBox* buttons_;
  std::optional<DiskFormat> chosen_;
};

}  // namespace sectorsmith
