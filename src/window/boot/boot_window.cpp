#include "window/boot/boot_window.h"

#include <signal.h>
#include <unistd.h>

#include "files/boot/qemu.h"

namespace sectorsmith {
namespace {

bool AnythingPlaced(const Layout& layout) {
  for (int slot = 1; slot <= layout.FileCount(); ++slot) {
    if (!layout.RunOf(slot).Empty()) return true;
  }
  return false;
}

}  // namespace

BootWindow::BootWindow(Dialogs& dialogs, QObject* parent) : QObject(parent), dialogs_(dialogs) {}

BootWindow::~BootWindow() { End(); }

bool BootWindow::Running() const {
  return process_ && process_->state() != QProcess::NotRunning;
}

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
  setup.Folder = folder_.Path();
  setup.Headless = false;
  setup.Name = "Sectorsmith boot";
  QStringList args;
  for (const std::string& arg : QemuArguments(setup)) args << QString::fromStdString(arg);

  if (std::optional<std::string> problem = watchdog_.Start(folder_.Path())) {
    folder_.Remove();
    dialogs_.ShowMessage(ErrorMessage("Cannot boot the disk: " + *problem + "."));
    return;
  }
  process_ = std::make_unique<QProcess>();
  process_->setProcessChannelMode(QProcess::MergedChannels);
  const pid_t parent = ::getpid();
  // In the child, before QEMU runs, as `boot` starts it: a group of its
  // own for End to kill, told to the watchdog, and the kernel's promise to
  // kill it should the window die first.
  const int watchdog = watchdog_.Fd();
  process_->setChildProcessModifier([parent, watchdog] {
    if (!EnterQemuChild(parent, watchdog)) ::_exit(127);
  });
  connect(process_.get(), &QProcess::finished, this, &BootWindow::Finished);
  connect(process_.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart || ending_) return;
    const QString why = process_->errorString();
    folder_.Remove();
    watchdog_.Release();
    dialogs_.ShowMessage(ErrorMessage("Cannot start QEMU: " + why.toStdString() + "."));
  });
  copy_ = QString::fromStdString(copy.Path);
  ending_ = false;
  process_->start(QString::fromStdString(qemu.Program), args);
}

void BootWindow::End() {
  if (!process_) {
    folder_.Remove();
    watchdog_.Release();
    return;
  }
  ending_ = true;
  if (process_->state() != QProcess::NotRunning) {
    const qint64 pid = process_->processId();
    // The group QEMU leads: whatever it started goes with it.
    if (pid > 0) ::kill(-static_cast<pid_t>(pid), SIGKILL);
    process_->kill();
    process_->waitForFinished(3000);
  }
  process_.reset();
  copy_.clear();
  folder_.Remove();
  watchdog_.Release();
}

void BootWindow::Finished(int code, QProcess::ExitStatus status) {
  if (!ending_ && (status != QProcess::NormalExit || code != 0)) {
    // QEMU that could not open its window, or that failed on the disk,
    // says why on its standard error.
    const QString said = QString::fromLocal8Bit(process_->readAll()).trimmed();
    std::string text = status == QProcess::NormalExit
                           ? "QEMU ended with exit status " + std::to_string(code) + "."
                           : std::string("QEMU crashed.");
    if (!said.isEmpty()) text += "\n\n" + said.right(2000).toStdString();
    dialogs_.ShowMessage(ErrorMessage(text));
  }
  // The copy is of no more use once QEMU is gone.
  if (!ending_) {
    copy_.clear();
    folder_.Remove();
    watchdog_.Release();
  }
  emit Ended();
}

}  // namespace sectorsmith
