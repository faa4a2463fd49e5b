// The program's command line and start-up: what ReadCommandLine makes of
// the arguments, the real program ending before any window for --help,
// --version and what it cannot follow, and a window opened with a layout
// file named on the command line.

#include "window/app/mod_main.h"

#include <QProcess>
#include <QTest>
#include <filesystem>

#include "fake_dialogs.h"
#include "files/store/layout_file.h"
#include "test_files.h"
#include "window/form/frm_main.h"

#ifndef SECTORSMITH_PROGRAM
#error "SECTORSMITH_PROGRAM must name the built program"
#endif

namespace sectorsmith {

namespace {

// fromStdString reads the bytes as UTF-8, so the paths handed through here must be UTF-8 for the
// comparisons below to hold.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// The preprocessor joins these pieces into one literal, so SECTORSMITH_VERSION must itself be a
// quoted string. readsTheCommandLine compares the text whole, down to the last newline.
const QString kVersionText = QStringLiteral(
    "Sectorsmith " SECTORSMITH_VERSION
    "\n"
    "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n");

// A window made the way the program makes it, not yet shown.
struct StartUp {
  TempDir dir;
  FakeDialogs dialogs;
  // Declared last because it is built with dialogs. Members are destroyed in reverse order, so the
  // window goes while the dialogs and the folder still exist.
  frmMain window{dialogs};

  // A row with no file gives an empty string, which is how a test tells that a run has ended.
  QString NameAt(int row) { return window.Map().Cell(row, MapColumn::Filename).data().toString(); }
};

}  // namespace

// QTest runs the private slots as tests in the order declared. A slot ending in _data is not a
// test itself: it fills the rows for the slot of the same name, which then runs once a row.
class StartUpTest : public QObject {
  Q_OBJECT

 private slots:
  void readsTheCommandLine_data();
  void readsTheCommandLine();
  void helpNamesTheProgramItsOptionsAndTheLayoutFile();
  void theProgramEndsBeforeAnyWindow_data();
  void theProgramEndsBeforeAnyWindow();
  void aLayoutNamedAtStartIsLoadedWithLoadsReports();
  void aLayoutThatCannotBeLoadedIsReportedAndTheWindowOpensEmpty_data();
  void aLayoutThatCannotBeLoadedIsReportedAndTheWindowOpensEmpty();
};

// Each row streams its values in the order of the columns, and readsTheCommandLine fetches them by
// these names and types. A new column needs a value in each row and a QFETCH there.
void StartUpTest::readsTheCommandLine_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<bool>("opens");
  QTest::addColumn<QString>("layoutFile");
  QTest::addColumn<int>("exitCode");
  QTest::addColumn<QString>("output");
  QTest::addColumn<QString>("error");

  // A null string equals an empty one in QCOMPARE, so these rows accept either from
  // ReadCommandLine.
  const QString none;
  // The list starts with the program's own name, as argv does.
  QTest::newRow("nothing") << QStringList{"sectorsmith"} << true << none << 0 << none << none;
  QTest::newRow("a layout file") << QStringList{"sectorsmith", "disks/boot.dlf"} << true
                                 << "disks/boot.dlf" << 0 << none << none;
  QTest::newRow("a file whose name starts with a dash, after --")
      << QStringList{"sectorsmith", "--", "-old.dlf"} << true << "-old.dlf" << 0 << none << none;
  // Here -platform, -style and -session each take the word after them, and -reverse takes none.
  // Only by passing over "offscreen", "fusion" and "1a2b" along with their options is boot.dlf
  // left as the single layout file.
  QTest::newRow("Qt's own options are let through")
      << QStringList{"sectorsmith", "-platform", "offscreen", "-style",  "fusion",
                     "-reverse",    "-session",  "1a2b",      "boot.dlf"}
      << true << "boot.dlf" << 0 << none << none;
  QTest::newRow("--version") << QStringList{"sectorsmith", "--version"} << false << none << 0
                             << kVersionText << none;
  QTest::newRow("-v, with a file")
      << QStringList{"sectorsmith", "-v", "boot.dlf"} << false << none << 0 << kVersionText << none;
  // The file after the bad option is not kept: a refused line leaves LayoutFile empty, and the
  // message goes to Error, not Output.
  QTest::newRow("an unknown option")
      << QStringList{"sectorsmith", "--bogus", "boot.dlf"} << false << none << kUsageExitCode
      << none << "sectorsmith: Unknown option 'bogus'. Try 'sectorsmith --help'.\n";
  // Were the letters split into -h and -v, this would end with code 0 and a text in Output.
  QTest::newRow("letters after one dash are one word")
      << QStringList{"sectorsmith", "-hv"} << false << none << kUsageExitCode << none
      << "sectorsmith: Unknown option 'hv'. Try 'sectorsmith --help'.\n";
  // The message names the second file, the first one too many, and a.dlf is not kept either.
  QTest::newRow("two files")
      << QStringList{"sectorsmith", "a.dlf", "b.dlf"} << false << none << kUsageExitCode << none
      << "sectorsmith: Unexpected argument 'b.dlf': one layout file at most. Try 'sectorsmith "
         "--help'.\n";
  QTest::newRow("a Qt option without its value")
      << QStringList{"sectorsmith", "-platform"} << false << none << kUsageExitCode << none
      << "sectorsmith: Missing value after '-platform'. Try 'sectorsmith --help'.\n";
}

void StartUpTest::readsTheCommandLine() {
  QFETCH(QStringList, arguments);
  QFETCH(bool, opens);
  QFETCH(QString, layoutFile);
  QFETCH(int, exitCode);
  QFETCH(QString, output);
  QFETCH(QString, error);
  const CommandLine line = ReadCommandLine(arguments);
  QCOMPARE(line.OpenWindow, opens);
  QCOMPARE(line.LayoutFile, layoutFile);
  QCOMPARE(line.ExitCode, exitCode);
  QCOMPARE(line.Output, output);
  QCOMPARE(line.Error, error);
}

void StartUpTest::helpNamesTheProgramItsOptionsAndTheLayoutFile() {
  // Both spellings must answer alike, and a layout file after them must not open a window.
  for (const char* option : {"--help", "-h"}) {
    const CommandLine line = ReadCommandLine({"sectorsmith", option, "boot.dlf"});
    QVERIFY(!line.OpenWindow);
    QCOMPARE(line.ExitCode, 0);
    QVERIFY(line.Error.isEmpty());
    const QStringList lines = line.Output.split('\n');
    QCOMPARE(lines.first(), QStringLiteral("Usage: sectorsmith [options] [LAYOUT.dlf]"));
    QVERIFY2(line.Output.contains(QStringLiteral("-h, --help ")), qPrintable(line.Output));
    QVERIFY2(line.Output.contains(QStringLiteral("-v, --version ")), qPrintable(line.Output));
    // The line break and the indent pick out the argument's own entry in the list; the usage line
    // also holds the name, but in brackets.
    QVERIFY2(line.Output.contains(QStringLiteral("\n  LAYOUT.dlf ")), qPrintable(line.Output));
    // Qt's options are QApplication's business, not this program's.
    QVERIFY2(!line.Output.contains(QStringLiteral("platform")), qPrintable(line.Output));
    QVERIFY(line.Output.endsWith('\n'));
  }
}

void StartUpTest::theProgramEndsBeforeAnyWindow_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<int>("exitCode");
  QTest::addColumn<QString>("outBegins");
  QTest::addColumn<QString>("error");

  QTest::newRow("--help") << QStringList{"--help"} << 0
                          << "Usage: sectorsmith [options] [LAYOUT.dlf]\n"
                          << QString();
  // Only a beginning is compared here; readsTheCommandLine holds the text to its exact end.
  QTest::newRow("--version") << QStringList{"--version"} << 0 << kVersionText << QString();
  QTest::newRow("an unknown option")
      << QStringList{"--bogus"} << kUsageExitCode << QString()
      << "sectorsmith: Unknown option 'bogus'. Try 'sectorsmith --help'.\n";
  QTest::newRow("two files") << QStringList{"a.dlf", "b.dlf"} << kUsageExitCode << QString()
                             << "sectorsmith: Unexpected argument 'b.dlf': one layout file at "
                                "most. Try 'sectorsmith --help'.\n";
}

// The real program, with no display to open a window on: had it started
// the toolkit, it would end with the toolkit's complaint instead.
void StartUpTest::theProgramEndsBeforeAnyWindow() {
  QFETCH(QStringList, arguments);
  QFETCH(int, exitCode);
  QFETCH(QString, outBegins);
  QFETCH(QString, error);

  // Starts from the test's own environment so that the program still finds its libraries and
  // locale; only the display settings are changed.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("DISPLAY"));
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  // xcb needs a display. An inherited value such as "offscreen" does not, and with it a toolkit
  // started too early would go unnoticed.
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  QProcess program;
  program.setProcessEnvironment(environment);
  // QProcess supplies the program's name itself, so the rows for this test leave it out.
  program.start(QStringLiteral(SECTORSMITH_PROGRAM), arguments);
  // Also false when the program could not be started, in which case errorString tells why.
  QVERIFY2(program.waitForFinished(30000), qPrintable(program.errorString()));

  const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
  const QString err = QString::fromLocal8Bit(program.readAllStandardError());
  // Checked before the exit code, which means something only after a normal exit. The error text
  // comes before the code too, so a failure shows what the program said.
  QCOMPARE(program.exitStatus(), QProcess::NormalExit);
  QCOMPARE(err, error);
  QCOMPARE(program.exitCode(), exitCode);
  // The whole of the output when none is expected; else how it begins.
  QCOMPARE(outBegins.isEmpty() ? out : out.left(outBegins.size()), outBegins);
}

void StartUpTest::aLayoutNamedAtStartIsLoadedWithLoadsReports() {
  StartUp s;
  // 700 bytes fill one sector of 512 and 188 bytes of a second, so placed at sector 3 the file
  // takes rows 3 and 4. The second record, at sector 4, meets its tail.
  const std::string first = s.dir.Write("first.bin", 700);
  const std::string second = s.dir.Write("second.bin", 300);
  // The second record lands on the first one's run: Load refuses it with
  // the placement's own message and keeps the first.
  const std::string file = WriteLayout(
      s.dir, "disk.dlf",
      {s.dir.Path("disk.img"), {{first, "first.bin", 0, 0, 3}, {second, "second.bin", 0, 0, 4}}});

  ShowWindow(s.window, Q(file));

  QVERIFY(s.window.isVisible());
  // QTRY_COMPARE runs the event loop while it waits, so the test holds whether the layout is
  // loaded within ShowWindow or just after it.
  QTRY_COMPARE(s.window.CurrentLayout().FileCount(), 1);
  QCOMPARE(s.window.txtFile->text(), Q(s.dir.Path("disk.img")));
  QCOMPARE(s.NameAt(3), QStringLiteral("first.bin"));
  QCOMPARE(s.NameAt(4), QStringLiteral("first.bin"));
  QCOMPARE(s.NameAt(5), QString());
  // Comparing the whole list also proves that the refused record gave one box and nothing else
  // did.
  QCOMPARE(s.dialogs.Messages,
           (std::vector<Message>{{std::string(kNoSpaceText), MessageIcon::Critical, "Error"}}));
  QVERIFY(s.dialogs.Requests.empty());  // no picker: the file came from the command line
}

void StartUpTest::aLayoutThatCannotBeLoadedIsReportedAndTheWindowOpensEmpty_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("size");  // bytes written there; -1 for none, -2 for a folder

  QTest::newRow("a missing file") << "gone.dlf" << -1;
  QTest::newRow("shorter than its header") << "short.dlf" << 100;
  QTest::newRow("an empty file") << "empty.dlf" << 0;
  QTest::newRow("a folder") << "folder.dlf" << -2;
}

void StartUpTest::aLayoutThatCannotBeLoadedIsReportedAndTheWindowOpensEmpty() {
  QFETCH(QString, name);
  QFETCH(int, size);
  StartUp s;
  const std::string path = s.dir.Path(name.toStdString());
  // With -1 neither this line nor the next makes anything, so the path stays missing; 0 still
  // creates a file, an empty one.
  if (size >= 0) s.dir.Write(name.toStdString(), static_cast<size_t>(size));
  if (size == -2) std::filesystem::create_directory(path);
  // What Load itself has to say about the file.
  Layout aside;
  // Loading the same path into a spare layout gives the expected reports, so the test repeats no
  // wording and the window's own layout is not touched.
  const LoadOutcome expected = LoadLayout(path, aside);
  QVERIFY(!expected.Loaded);
  QCOMPARE(expected.Reports.size(), size_t{1});

  ShowWindow(s.window, Q(path));

  QVERIFY(s.window.isVisible());
  // Waits for the box, which may come after ShowWindow returns; front() below needs the list to
  // hold one.
  QTRY_COMPARE(s.dialogs.Messages.size(), size_t{1});
  QCOMPARE(s.dialogs.Messages, expected.Reports);
  // The comparison above would pass with any wording the two loads share, so that the message
  // names the file is checked apart.
  QVERIFY2(s.dialogs.Messages.front().Text.find(path) != std::string::npos,
           s.dialogs.Messages.front().Text.c_str());
  QVERIFY(s.window.CurrentLayout() == Layout{});
  QVERIFY(s.window.txtFile->text().isEmpty());
}

}  // namespace sectorsmith

// QTEST_MAIN creates the application object that the windows need before it runs the slots. The
// .moc is included below because a Q_OBJECT class defined in a .cpp file needs its generated code
// in the same unit.
QTEST_MAIN(sectorsmith::StartUpTest)
#include "start_up_test.moc"
