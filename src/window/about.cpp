#include "window/about.h"

#include <QMessageBox>

#include "layout/licence.h"

#ifndef SECTORSMITH_VERSION
#error "SECTORSMITH_VERSION must be defined by the build"
#endif

namespace sectorsmith {

QString AboutText() {
  // Plain, so that the URL in angle brackets is shown and not read as a tag.
  return QStringLiteral(
             "Sectorsmith %1\n\n"
             "Composes raw 1.44 MB floppy images from files placed at chosen "
             "sectors.\n\n%2")
      .arg(QStringLiteral(SECTORSMITH_VERSION),
           QString::fromUtf8(kLicenceNotice.data(), kLicenceNotice.size()));
}

void ShowAbout(QWidget* parent) {
  QMessageBox::about(parent, QStringLiteral("About Sectorsmith"), AboutText());
}

}  // namespace sectorsmith
