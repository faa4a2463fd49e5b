#include "window/mod_main.h"

#include <QApplication>

#include "window/frm_main.h"
#include "window/qt_dialogs.h"

namespace sectorsmith {

bool InitControlsLibrary() {
  // Positions are whole pixels at 96 DPI; scale them by the screen's true
  // factor (1.5 at 144 DPI) rather than a rounded one, so the window keeps
  // its proportions.
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
      Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QCoreApplication::setApplicationName(QStringLiteral("Sectorsmith"));
  QCoreApplication::setApplicationVersion(QStringLiteral(SECTORSMITH_VERSION));
  // Ties the running window to sectorsmith.desktop and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("sectorsmith"));
  return true;
}

}  // namespace sectorsmith

int main(int argc, char* argv[]) {
  sectorsmith::InitControlsLibrary();
  QApplication application(argc, argv);
  QApplication::setWindowIcon(sectorsmith::ProgramIcon());
  sectorsmith::QtDialogs dialogs;
  sectorsmith::frmMain window(dialogs);
  window.show();
  return QApplication::exec();
}
