#pragma once

// Image > Boot in QEMU (F5): the layout built as `sectorsmith-cli boot`
// builds it, into a private copy, and QEMU opened on that copy in a window
// of its own, so that trying a change never writes the user's image. The
// window stays free while QEMU runs: QProcess tells of it as it goes.

#include <QObject>
#include <QProcess>
#include <QString>
#include <memory>

#include "files/boot/boot_disk.h"
#include "files/boot/qemu.h"
#include "layout/layout.h"
#include "window/dialogs/dialogs.h"

namespace sectorsmith {

class BootWindow final : public QObject {
  Q_OBJECT

 public:
  // `dialogs` must outlive this.
  explicit BootWindow(Dialogs& dialogs, QObject* parent = nullptr);
  // Ends QEMU and removes its folder.
  ~BootWindow() override;

  // Builds `layout` afresh and boots it. A QEMU still running from an
  // earlier Boot is ended first: F5 again restarts on the layout as it is
  // now. What stops it (nothing placed, a file that changed, no QEMU)
  // is told through the dialogs, and nothing is started.
  void Boot(const Layout& layout, const std::string& layoutFile);
  // Ends QEMU, if it runs, and removes its folder.
  void End();

  bool Running() const;
  // The copy QEMU boots; empty when none runs.
  QString CopyPath() const;
  const QProcess* Process() const { return process_.get(); }

 signals:
  // QEMU has ended, whoever ended it.
  void Ended();

 private:
  void Finished(int code, QProcess::ExitStatus status);

  Dialogs& dialogs_;
  std::unique_ptr<QProcess> process_;
  PrivateFolder folder_;
  QemuWatchdog watchdog_;  // ends QEMU and removes the folder should the window die outright
  QString copy_;
  bool ending_ = false;  // we are ending it: its end is no failure to tell
};

}  // namespace sectorsmith
