#include "window/form/picker_folders.h"

#include <QFileInfo>
#include <QSettings>
#include <memory>

namespace sectorsmith {
namespace {

std::unique_ptr<QSettings> Settings() {
  return std::make_unique<QSettings>(QStringLiteral("sectorsmith"), QStringLiteral("sectorsmith"));
}

}  // namespace

QString PickerFolder(const QString& picker) { return Settings()->value(picker).toString(); }

void RememberPickerFolder(const QString& picker, const QString& path) {
  const QString folder = QFileInfo(path).absolutePath();
  const std::unique_ptr<QSettings> settings = Settings();
  // Written only when it changes: each write replaces the whole file.
  if (settings->value(picker).toString() != folder) settings->setValue(picker, folder);
}

}  // namespace sectorsmith
