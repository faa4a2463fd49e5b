#pragma once

// Image > Boot in QEMU (F5): the layout built as `sectorsmith-cli boot`
// builds it, into a private copy, and QEMU opened on that copy in a window
// of its own, so that trying a change never writes the user's image. QEMU
// is started as `boot` starts it (StartQemu); the window stays free while
// it runs, looking now and then whether it has ended.

#include <QObject>
#include <QString>
#include <QTimer>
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
  // QEMU's process, the leader of its group; 0 when none runs.
  pid_t ProcessId() const { return Running() ? process_.Pid() : 0; }

 signals:
  // QEMU has ended, whoever ended it.
  void Ended();

 private:
  // Whether QEMU has ended by itself: then what it said, when it failed,
  // is told, and its folder removed.
  void LookAtQemu();

  Dialogs& dialogs_;
  // Declared before the process, so that they go after it.
  PrivateFolder folder_;
  QemuWatchdog watchdog_;  // ends QEMU and removes the folder should the window die outright
  QemuProcess process_;
  QTimer watch_;  // LookAtQemu while it runs
  QString copy_;
  std::string log_;  // QEMU's own output, in the folder
};

}  // namespace sectorsmith
