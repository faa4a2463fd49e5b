// Image > Boot in QEMU (F5) with a stand-in for QEMU on PATH, a script
// that notes its arguments and waits: F5 boots a private copy built from
// the layout, never the user's image; F5 again restarts on the layout as
// it is then; closing the window ends QEMU and removes the copy. With no
// QEMU to be found, a box names the package.

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <filesystem>

#include "files/boot/qemu.h"
#include "layout/geometry.h"
#include "window/app/main_menu.h"
#include "window_harness.h"

namespace sectorsmith {
namespace {

namespace fs = std::filesystem;

// The arguments the stand-in was started with last, one a line.
QStringList FakeArguments(const TempDir& dir, qint64 pid) {
  QFile file(Q(dir.Path("args." + std::to_string(pid))));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The disk QEMU was given: the file= of its -drive.
QString DriveFile(const QStringList& args) {
  const qsizetype at = args.indexOf(QStringLiteral("-drive"));
  if (at < 0 || at + 1 >= args.size()) return {};
  QString value = args[at + 1];
  value = value.mid(5, value.indexOf(QStringLiteral(",if=")) - 5);
  return value.replace(QStringLiteral(",,"), QStringLiteral(","));
}

bool Alive(qint64 pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0; }

struct BootHarness {
  const QString config = TestConfigFolder();
  TempDir dir;
  FakeDialogs dialogs;
  QByteArray oldPath = qgetenv("PATH");
  QByteArray oldTmp = qgetenv("TMPDIR");
  std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>(dialogs);
  frmMain& form = window->Form();

  BootHarness() {
    fs::create_directory(dir.Path("bin"));
    fs::create_directory(dir.Path("tmp"));
    qputenv("TMPDIR", QFile::encodeName(Q(dir.Path("tmp"))));
    window->show();
    (void)QTest::qWaitForWindowExposed(window.get());
  }
  ~BootHarness() {
    window.reset();
    qputenv("PATH", oldPath);
    if (oldTmp.isNull()) qunsetenv("TMPDIR"); else qputenv("TMPDIR", oldTmp);
  }

  // A stand-in QEMU first on PATH.
  void FakeQemu() {
    const std::string script = dir.Path("bin/qemu-system-i386");
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << dir.Path("args.$$")
                          << ".part\nmv " << dir.Path("args.$$.part") << " " << dir.Path("args.$$")
                          << "\nexec sleep 60\n";
    fs::permissions(script, fs::perms::owner_all);
    qputenv("PATH", QFile::encodeName(Q(dir.Path("bin"))) + ":" + oldPath);
  }

  // A stand-in QEMU that runs `body`, a shell script's lines.
  void FailingQemu(const QByteArray& body) {
    const std::string script = dir.Path("bin/qemu-system-i386");
    std::ofstream(script) << "#!/bin/sh\n" << body.toStdString() << "\n";
    fs::permissions(script, fs::perms::owner_all);
    qputenv("PATH", QFile::encodeName(Q(dir.Path("bin"))) + ":" + oldPath);
  }

  void AddAt(const QString& path, int sector) {
    form.txtImage->setText(path);
    form.cboSector->setCurrentText(QString::number(sector));
    QTest::mouseClick(form.cmbAdd, Qt::LeftButton);
  }

  void PressF5() {
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_F5);
  }
};

}  // namespace

class BootWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void f5BootsACopyAndClosingEndsIt();
  void qemuEndingByItselfIsToldAndItsFolderRemoved_data();
  void qemuEndingByItselfIsToldAndItsFolderRemoved();
  void aQemuThatCannotRunIsToldAndNothingKept();
  void withoutQemuABoxNamesThePackage();
  void nothingPlacedIsToldNotBooted();
};

void BootWindowTest::f5BootsACopyAndClosingEndsIt() {
  BootHarness h;
  h.FakeQemu();
  const std::string output = h.dir.Path("out.img");
  h.dir.Write("out.img", std::vector<char>(2048, 'u'));
  h.form.txtFile->setText(Q(output));
  const std::vector<char> boot = ReadAll(h.dir.Write("boot.bin", 700));
  h.AddAt(Q(h.dir.Path("boot.bin")), 1);

  h.PressF5();
  BootWindow& booted = h.window->Booted();
  QVERIFY(booted.Running());
  const qint64 first = booted.ProcessId();
  QTRY_VERIFY(!FakeArguments(h.dir, first).isEmpty());
  const QStringList args = FakeArguments(h.dir, first);
  // A window of its own, on the copy in the private folder.
  const qsizetype display = args.indexOf(QStringLiteral("-display"));
  QVERIFY(display < 0 || args.value(display + 1) != QStringLiteral("none"));
  const QString copy = DriveFile(args);
  QCOMPARE(copy, booted.CopyPath());
  QVERIFY(copy.startsWith(Q(h.dir.Path("tmp/sectorsmith-boot-"))));
  QVERIFY(args.contains(QStringLiteral("floppy,unit=0,drive=fd0,drive-type=144")));
  // The copy is what create --fresh --full-disk writes: the file, then zeros.
  std::vector<char> expected = boot;
  expected.resize(static_cast<size_t>(kDiskBytes), 0);
  QVERIFY(ReadAll(copy.toStdString()) == expected);
  // The user's image is left as it was.
  QVERIFY(ReadAll(output) == std::vector<char>(2048, 'u'));
  // The window answers while QEMU runs.
  h.AddAt(Q(h.dir.Write("more.bin", 300)), 5);
  QCOMPARE(h.form.Map().Cell(5, MapColumn::Filename).data().toString(), QStringLiteral("more.bin"));

  // F5 again: the old QEMU ends, a new one boots the layout as it is now.
  h.PressF5();
  QVERIFY(!Alive(first));
  QVERIFY(!fs::exists(copy.toStdString()));
  const qint64 second = booted.ProcessId();
  QVERIFY(second != first);
  QTRY_VERIFY(!FakeArguments(h.dir, second).isEmpty());
  const QString secondCopy = DriveFile(FakeArguments(h.dir, second));
  QCOMPARE(ReadAll(secondCopy.toStdString()).size(), size_t(kDiskBytes));
  QCOMPARE(ReadAll(secondCopy.toStdString())[4 * 512], ReadAll(h.dir.Path("more.bin"))[0]);

  // Closing the window ends QEMU and removes the folder.
  h.dialogs.AnswerUnsaved(UnsavedAnswer::Discard);
  QVERIFY(h.window->close());
  QVERIFY(!Alive(second));
  QVERIFY(Listing(h.dir.Path("tmp")).empty());
  QVERIFY(ReadAll(output) == std::vector<char>(2048, 'u'));
  QVERIFY(h.dialogs.Messages.empty());
}

void BootWindowTest::qemuEndingByItselfIsToldAndItsFolderRemoved_data() {
  QTest::addColumn<QByteArray>("body");
  QTest::addColumn<QString>("told");
  QTest::newRow("an error of its own")
      << QByteArray("sleep 0.3\necho 'gtk initialization failed' >&2\nexit 1")
      << QStringLiteral("QEMU ended with exit status 1.\n\ngtk initialization failed");
  QTest::newRow("crashed") << QByteArray("sleep 0.3\nkill -SEGV $$")
                           << QStringLiteral("QEMU crashed.");
  // The guest powered off: nothing to tell.
  QTest::newRow("ended well") << QByteArray("sleep 0.3\nexit 0") << QString();
}

// QEMU that ends by itself while the window runs on: what it said is told
// once it has gone, and its copy goes with it.
void BootWindowTest::qemuEndingByItselfIsToldAndItsFolderRemoved() {
  QFETCH(QByteArray, body);
  QFETCH(QString, told);
  BootHarness h;
  h.FailingQemu(body);
  h.AddAt(Q(h.dir.Write("boot.bin", 512)), 1);
  BootWindow& booted = h.window->Booted();
  QSignalSpy ended(&booted, &BootWindow::Ended);
  h.window->Item(MenuItem::Boot)->trigger();
  QVERIFY(booted.Running());
  QVERIFY(!Listing(h.dir.Path("tmp")).empty());
  QTRY_COMPARE(ended.count(), 1);
  QVERIFY(!booted.Running());
  QVERIFY(booted.CopyPath().isEmpty());
  QVERIFY(Listing(h.dir.Path("tmp")).empty());
  if (told.isEmpty()) {
    QVERIFY(h.dialogs.Messages.empty());
    return;
  }
  QCOMPARE(h.dialogs.Messages.size(), size_t(1));
  QCOMPARE(Q(h.dialogs.Messages[0].Text), told);
  QCOMPARE(h.dialogs.Messages[0].Icon, MessageIcon::Critical);
}

// The exec itself fails (its interpreter is missing): told at once, with
// the system's reason, and the private folder goes.
void BootWindowTest::aQemuThatCannotRunIsToldAndNothingKept() {
  BootHarness h;
  const std::string script = h.dir.Path("bin/qemu-system-i386");
  std::ofstream(script) << "#!/nonexistent/sh\n";
  fs::permissions(script, fs::perms::owner_all);
  qputenv("PATH", QFile::encodeName(Q(h.dir.Path("bin"))) + ":" + h.oldPath);
  h.AddAt(Q(h.dir.Write("boot.bin", 512)), 1);
  h.window->Item(MenuItem::Boot)->trigger();
  QVERIFY(!h.window->Booted().Running());
  QCOMPARE(h.dialogs.Messages.size(), size_t(1));
  const std::string& text = h.dialogs.Messages[0].Text;
  QVERIFY2(text.starts_with("Cannot boot the disk: cannot run QEMU \"" + script + "\": ") &&
               text.find("No such file or directory") != std::string::npos,
           text.c_str());
  QCOMPARE(h.dialogs.Messages[0].Icon, MessageIcon::Critical);
  QVERIFY(Listing(h.dir.Path("tmp")).empty());
}

void BootWindowTest::withoutQemuABoxNamesThePackage() {
  BootHarness h;
  qputenv("PATH", QFile::encodeName(Q(h.dir.Path("bin"))));
  h.AddAt(Q(h.dir.Write("boot.bin", 512)), 1);
  h.window->Item(MenuItem::Boot)->trigger();
  QVERIFY(!h.window->Booted().Running());
  QCOMPARE(h.dialogs.Messages.size(), size_t(1));
  QVERIFY2(h.dialogs.Messages[0].Text.find(std::string(kQemuPackage)) != std::string::npos,
           h.dialogs.Messages[0].Text.c_str());
  QCOMPARE(h.dialogs.Messages[0].Icon, MessageIcon::Critical);
  QVERIFY(Listing(h.dir.Path("tmp")).empty());
}

void BootWindowTest::nothingPlacedIsToldNotBooted() {
  BootHarness h;
  h.FakeQemu();
  h.window->Item(MenuItem::Boot)->trigger();
  QVERIFY(!h.window->Booted().Running());
  QCOMPARE(h.dialogs.Messages.size(), size_t(1));
  QCOMPARE(Q(h.dialogs.Messages[0].Text), QStringLiteral("Nothing is placed yet, so there is no disk to boot."));
}

}  // namespace sectorsmith

QTEST_MAIN(sectorsmith::BootWindowTest)
#include "boot_window_test.moc"
