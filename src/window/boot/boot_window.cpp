#include "window/boot/boot_window.h"

#include <sys/wait.h>

#include "files/boot/qemu.h"

namespace sectorsmith {
namespace {

bool AnythingPlaced(const Layout& layout) {
  for (int slot = 1; slot <= layout.FileCount(); ++slot) {
    if (!layout.RunOf(slot).Empty()) return true;
  }
  return false;
}

// How often the window looks whether QEMU has ended: soon enough that a
// box about its failure follows it, rarely enough to cost nothing.
constexpr int kLookEveryMs = 100;

}  // namespace

BootWindow::BootWindow(Dialogs& dialogs, QObject* parent) : QObject(parent), dialogs_(dialogs) {
  watch_.setInterval(kLookEveryMs);
  connect(&watch_, &QTimer::timeout, this, &BootWindow::LookAtQemu);
}

BootWindow::~BootWindow() { End(); }

bool BootWindow::Running() const { return process_.Running(); }

QString BootWindow::CopyPath() const { return Running() ? copy_ : QString(); }

void BootWindow::Boot(const Layout& layout, const std::string& layoutFile) {
  End();
  if (!AnythingPlaced(layout)) {
    dialogs_.ShowMessage(ErrorMessage("Nothing is placed yet, so there is no disk to boot."));
    return;
  }
  const FoundQemu qemu = FindQemu();
  if (!qemu.Problem.empty()) {
    dialogs_.ShowMessage(ErrorMessage("Cannot boot the disk: " + qemu.Problem + "."));
    return;
  }
  if (std::optional<std::string> problem = folder_.Make()) {
    dialogs_.ShowMessage(ErrorMessage("Cannot boot the disk: " + *problem + "."));
    return;
  }
  const BootCopy copy = BuildBootCopy(layout, layoutFile, folder_);
  if (!copy.Made()) {
    folder_.Remove();
    dialogs_.ShowMessage(*copy.Problem);
    return;
  }

  QemuSetup setup;
  setup.Disk = copy.Path;
  setup.Format = copy.Format;
  setup.Folder = folder_.Path();
  setup.Headless = false;
  setup.Name = "Sectorsmith boot";
  if (std::optional<std::string> problem = StartQemu(process_, watchdog_, qemu.Program, setup)) {
    folder_.Remove();
    watchdog_.Release();
    dialogs_.ShowMessage(ErrorMessage("Cannot boot the disk: " + *problem + "."));
    return;
  }
  copy_ = QString::fromStdString(copy.Path);
  log_ = QemuLog(setup);
  watch_.start();
}

void BootWindow::End() {
  watch_.stop();
  const bool wasRunning = process_.Running();
  // The whole group QEMU leads: whatever it started goes with it.
  process_.Kill();
  copy_.clear();
  folder_.Remove();
  watchdog_.Release();
  if (wasRunning) emit Ended();
}

void BootWindow::LookAtQemu() {
  const std::optional<int> status = process_.Ended();
  if (!status) return;
  watch_.stop();
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    // QEMU that could not open its window, or that failed on the disk,
    // says why on its standard error.
    const QString said = QString::fromLocal8Bit(QemuSaid(log_)).trimmed();
    std::string text = WIFEXITED(*status)
                           ? "QEMU ended with exit status " + std::to_string(WEXITSTATUS(*status)) + "."
                           : std::string("QEMU crashed.");
    if (!said.isEmpty()) text += "\n\n" + said.right(2000).toStdString();
    dialogs_.ShowMessage(ErrorMessage(text));
  }
  // The copy is of no more use once QEMU is gone.
  copy_.clear();
  folder_.Remove();
  watchdog_.Release();
  emit Ended();
}

}  // namespace sectorsmith
