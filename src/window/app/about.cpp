#include "window/app/about.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

#include "layout/base/licence.h"
#include "window/dialogs/qt_dialogs.h"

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
  // As QMessageBox::about shows it, with the program's icon, and wide
  // enough for its title.
  QMessageBox box(parent);
  box.setWindowTitle(QStringLiteral("About Sectorsmith"));
  box.setTextFormat(Qt::PlainText);
  box.setText(AboutText());
  const QIcon icon = parent != nullptr ? parent->windowIcon() : QApplication::windowIcon();
  if (!icon.isNull()) box.setIconPixmap(icon.pixmap(64));
  box.setStandardButtons(QMessageBox::Ok);
  HoldTitle(box);
  box.exec();
}

}  // namespace sectorsmith
