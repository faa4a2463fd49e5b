// "Create file!", "Save..." and "Load..." pressed in the window, with
// scripted dialogs.

#include <unistd.h>
#include <QDir>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>

#include "fat_tools.h"
#include "files/image/image_writer.h"
#include "files/store/layout_file.h"
#include "layout/base/text.h"
#include "window_harness.h"

namespace sectorsmith {
namespace {

// The names in `folder`, sorted: what a press that writes nothing must leave.
QStringList FilesIn(const QString& folder) {
  // Hidden and system entries are listed as well, so a leftover under a dot name also makes two
  // listings differ.
  return QDir(folder).entryList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Two files placed: 300 bytes at the first sector, 700 at the third.
struct Placed : Harness {
  // `dir` comes from the base, which is built before these members, so both files exist before the
  // constructor's body places them.
  std::string first = dir.Write("first.bin", 300);
  std::string second = dir.Write("second.bin", 700);

  // Each PickInput leaves one request in `dialogs.Requests`, so a test starts with two there. The
  // first file becomes entry 1 and the second entry 2. With 512-byte sectors, 300 bytes fill row 1
  // and 700 bytes fill rows 3 and 4, which leaves sector 2 as a gap.
  Placed() {
    PickInput(Q(first));
    AddAt(0, 0, 1);
    PickInput(Q(second));
    AddAt(0, 0, 3);
  }

  // The click is handled before this returns, so answers for the dialogs must be scripted before
  // the press, and results can be checked right after it.
  void Press(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
};

}  // namespace

// Qt Test runs the private slots one by one. Each builds its own harness, so no layout, folder or
// scripted answer passes from one test to the next.
class FileButtonsTest : public QObject {
  Q_OBJECT

 private slots:
  void createWritesTheImageAndDrivesTheBar();
  void createFailureLeavesTheOutputAlone();
  void createWithoutAnOutputPathDoesNothing();
  void saveThenLoadGivesTheLayoutBack();
  void cancelsChangeNothing();
  void saveWithNothingEverPlacedWritesNothing();
  void loadReportsWhatItCouldNotPlace();
  // Qt Test pairs this with the slot of the same name without `_data`: it fills the table first,
  // then runs that test once for each row.
  void loadRefusesWhatIsNoLayoutInOneShortBox_data();
  void loadRefusesWhatIsNoLayoutInOneShortBox();
  void anOutputPathWithAZeroByteIsNotCut();
  void createNeverWritesOverTheLayoutLastLoadedOrSaved();
  void createAsksBeforeItWritesADiskThatMayBeNoFloppy();
};

// The image is compared with one put together by hand, then the bar's recorded values are read
// from the end backwards.
void FileButtonsTest::createWritesTheImageAndDrivesTheBar() {
  Placed h;
  const std::string image = h.dir.Path("out.img");
  Harness::Type(h.window.txtFile, Q(image));
  QSignalSpy values(h.window.pb, &QProgressBar::valueChanged);

  h.Press(h.window.cmbCreate);

  QCOMPARE(h.dialogs.Messages, (std::vector<Message>{{std::string(kImageCreatedText),
                                                      MessageIcon::Information, "Success"}}));
  // The image ends with the last placed byte, with no padding to a full sector or disk: 2 * 512 +
  // 700 = 1724 bytes. The zero fill stands for the rest of sector 1 and the whole of sector 2.
  std::vector<char> expected(2 * kBytesPerSector + 700, 0);
  const std::vector<char> first = ReadAll(h.first), second = ReadAll(h.second);
  std::copy(first.begin(), first.end(), expected.begin());
  // Sectors count from 1, so sector 3 starts after two whole sectors, at byte 1024.
  std::copy(second.begin(), second.end(), expected.begin() + 2 * kBytesPerSector);
  QVERIFY(ReadAll(image) == expected);
  QCOMPARE(h.window.pb->minimum(), 1);
  QCOMPARE(h.window.pb->maximum(), kSectorsOnDisk);
  QCOMPARE(h.window.pb->value(), 1);
  // Without this check, a run that moved the bar fewer than two times would make the index `size()
  // - 2` below invalid.
  QVERIFY(values.size() >= 2);
  QCOMPARE(values.at(values.size() - 2).at(0).toInt(), kSectorsOnDisk);  // then back to 1
  // Creating an image does not use the layout up: the first file is still placed and could be
  // written again.
  QVERIFY(h.window.CurrentLayout().Entry(1).InUse);
}

// The file is deleted after it was placed, so the layout still holds an entry for it, and the loss
// shows up when Create needs the file.
void FileButtonsTest::createFailureLeavesTheOutputAlone() {
  Placed h;
  std::filesystem::remove(h.second);
  Harness::Type(h.window.txtFile, Q(h.dir.Path("out.img")));
  // Listed after the removal, so the missing second.bin is not taken for a change made by Create.
  const QStringList before = FilesIn(Q(h.dir.Path("")));

  h.Press(h.window.cmbCreate);

  QCOMPARE(h.dialogs.Messages,
           (std::vector<Message>{{std::string(kImageFailedText) + "\n" + Quoted(h.second) +
                                      " (placed at H0 C0 S3): the file is gone. Remove it and "
                                      "add it again.",
                                  MessageIcon::Critical, "Error"}}));
  QCOMPARE(FilesIn(Q(h.dir.Path(""))), before);  // no image, not even a part of one
  // A successful run ends by setting the bar back to 1, as the test above checks. Another value
  // here means that this run did not end that way.
  QVERIFY(h.window.pb->value() != 1);
}

void FileButtonsTest::createWithoutAnOutputPathDoesNothing() {
  Placed h;
  const QStringList before = FilesIn(Q(h.dir.Path("")));
  // The working folder is watched too, because a relative name made up for the empty box would put
  // a file there and not in the test's folder.
  const QStringList here = FilesIn(QDir::currentPath());
  h.Press(h.window.cmbCreate);
  QVERIFY(h.dialogs.Messages.empty());
  QVERIFY(h.dialogs.Requests.size() == 2);  // the two input picks, nothing more
  QCOMPARE(FilesIn(Q(h.dir.Path(""))), before);
  QCOMPARE(FilesIn(QDir::currentPath()), here);
}

// One window saves and a second one loads, so what comes back can only have come through the file.
void FileButtonsTest::saveThenLoadGivesTheLayoutBack() {
  Placed h;
  h.ClickRow(1);
  h.Press(h.window.cmbRem);  // a retired entry is not saved
  // The path need not exist: nothing is created here, and the text with its space has to come back
  // unchanged.
  Harness::Type(h.window.txtFile, QStringLiteral("/images/boot disk.img"));
  const Layout saved = h.window.CurrentLayout();
  const QStringList row3 = h.Row(3);

  // No extension typed: the layout file gets ".dlf".
  h.dialogs.Pick({Q(h.dir.Path("mine")), QStringLiteral("mine")});
  h.Press(h.window.cmbSave);
  QCOMPARE(h.dialogs.Requests.back(), (FakeDialogs::Request{FileForm::Save, kLayoutFilterText}));
  QCOMPARE(h.dialogs.Messages,
           (std::vector<Message>{{std::string(kSavedText), MessageIcon::Information, "Saved"}}));
  const std::string file = h.dir.Path("mine.dlf");
  // Two files were placed but one was removed, so the file has the size for a single record.
  QCOMPARE(ReadAll(file).size(), LayoutFileSize(1));

  Placed other;  // a window with work of its own, which Load replaces
  Harness::Type(other.window.txtFile, QStringLiteral("elsewhere.img"));
  const QString title = other.window.FileTitle();
  other.dialogs.Pick({Q(file), QStringLiteral("mine.dlf")});
  other.Press(other.window.cmbLoad);

  QCOMPARE(other.dialogs.Requests.back(),
           (FakeDialogs::Request{FileForm::Open, kLayoutFilterText}));
  QVERIFY(other.dialogs.Messages.empty());
  QCOMPARE(other.window.txtFile->text(), QStringLiteral("/images/boot disk.img"));
  QCOMPARE(other.window.FileTitle(), title);
  // The second window had rows 1, 3 and 4 filled. Row 1 is free now, so Load replaced the old
  // layout and did not merge into it.
  QCOMPARE(other.OccupiedRows(), Rows(3, 4));
  QCOMPARE(other.Row(3), row3);
  QCOMPARE(other.window.CurrentLayout().FileCount(), 1);
  // Entries are numbered afresh on loading: the removed entry 1 was not saved, so the former entry
  // 2 comes back as entry 1.
  QCOMPARE(other.window.CurrentLayout().Entry(1), saved.Entry(2));
}

// The layout file is no image: Create would turn it into a boot sector.
void FileButtonsTest::createNeverWritesOverTheLayoutLastLoadedOrSaved() {
  // Both passes save first, since the file has to exist. The second also loads it, so the refusal
  // is checked after either button was the last one used.
  for (const bool loaded : {false, true}) {
    Placed h;
    const std::string file = h.dir.Path("disk.dlf");
    h.dialogs.Pick({Q(file), QStringLiteral("disk.dlf")});
    h.Press(h.window.cmbSave);
    if (loaded) {
      h.dialogs.Pick({Q(file), QStringLiteral("disk.dlf")});
      h.Press(h.window.cmbLoad);
    }
    const std::vector<char> before = ReadAll(file);
    // Save has just reported its success, which would otherwise stand before the message expected
    // from Create.
    h.dialogs.Messages.clear();
    // Another spelling of the same file.
    Harness::Type(h.window.txtFile, Q(h.dir.Path("./disk.dlf")));

    h.Press(h.window.cmbCreate);

    QCOMPARE(h.dialogs.Messages,
             (std::vector<Message>{{std::string(kImageFailedText) + "\n" +
                                        Quoted(h.dir.Path("./disk.dlf")) +
                                        ": it is the layout file itself, which the image would "
                                        "overwrite. Choose another file for the image.",
                                    MessageIcon::Critical, "Error"}}));
    QVERIFY(ReadAll(file) == before);
  }
}

// A disk of 10 MB that says it is not removable: the user's other disk,
// perhaps. Create names it and asks; only a yes writes it.
void FileButtonsTest::createAsksBeforeItWritesADiskThatMayBeNoFloppy() {
  if (::geteuid() != 0 || FindTool("losetup").empty()) {
    QSKIP("loop devices are made by root, with losetup");
  }
  Placed h;
  const std::string backing = h.dir.Write("backing", 0);
  // Growing the empty file fills it with zeros, up to 10 * 1024 * 1024 = 10,485,760 bytes, the
  // size the question must name.
  std::filesystem::resize_file(backing, 10 * 1024 * 1024);
  const ToolRun made = RunTool("losetup", {"--find", "--show", backing});
  if (made.Status != 0) QSKIP(("losetup cannot make a loop device: " + made.Output).c_str());
  const std::string device = made.Output.substr(0, made.Output.find('\n'));
  // The pointer is a dummy: unique_ptr calls its deleter for any non-null value. This detaches the
  // loop device even when a failed check returns early. Being declared after `h` and `device`, it
  // runs while the backing file and the device's name still exist.
  const std::unique_ptr<void, std::function<void(void*)>> detach(
      reinterpret_cast<void*>(1), [&](void*) {
        RunTool("losetup", {"-d", device});
      });
  Harness::Type(h.window.txtFile, Q(device));

  h.dialogs.AnswerWriteDisk(false);
  h.Press(h.window.cmbCreate);
  QCOMPARE(h.dialogs.DiskQuestions.size(), size_t{1});
  const QString name = QFileInfo(Q(device)).fileName();
  QCOMPARE(h.dialogs.DiskQuestions[0],
           QStringLiteral("the device \"%1\" (10,485,760 bytes) is not removable and is larger "
                          "than a 2.88 MB floppy (2,949,120 bytes)")
               .arg(name));
  QVERIFY(h.dialogs.Messages.empty());  // declined: nothing to report
  // The whole backing file is compared, so a write anywhere on the disk before the yes would show.
  QVERIFY(ReadAll(backing) == std::vector<char>(10 * 1024 * 1024, 0));

  h.dialogs.AnswerWriteDisk(true);
  h.Press(h.window.cmbCreate);
  QCOMPARE(h.dialogs.DiskQuestions.size(), size_t{2});
  QCOMPARE(h.dialogs.Messages, (std::vector<Message>{{std::string(kImageCreatedText),
                                                      MessageIcon::Information, "Success"}}));
  const std::vector<char> written = ReadAll(backing), first = ReadAll(h.first);
  // The first file was placed at the first sector, so its 300 bytes must open the disk.
  QVERIFY(std::equal(first.begin(), first.end(), written.begin()));
}

// One cancel is scripted before each press, so both Load and Save get a dialog that gives no file.
void FileButtonsTest::cancelsChangeNothing() {
  Placed h;
  Harness::Type(h.window.txtFile, QStringLiteral("typed.img"));
  const Layout before = h.window.CurrentLayout();
  h.dialogs.Cancel();
  h.Press(h.window.cmbLoad);
  h.dialogs.Cancel();
  h.Press(h.window.cmbSave);
  QVERIFY(h.window.CurrentLayout() == before);
  QCOMPARE(h.window.txtFile->text(), QStringLiteral("typed.img"));
  QVERIFY(h.dialogs.Messages.empty());
  QCOMPARE(FilesIn(Q(h.dir.Path(""))), (QStringList{"first.bin", "second.bin"}));  // no layout file
}

void FileButtonsTest::saveWithNothingEverPlacedWritesNothing() {
  Harness h;
  // A usable name is scripted, so the missing file cannot be put down to a cancelled dialog.
  h.dialogs.Pick({Q(h.dir.Path("empty.dlf")), QStringLiteral("empty.dlf")});
  QTest::mouseClick(h.window.cmbSave, Qt::LeftButton);
  QVERIFY(h.dialogs.Messages.empty());
  QVERIFY(!std::filesystem::exists(h.dir.Path("empty.dlf")));
}

void FileButtonsTest::loadReportsWhatItCouldNotPlace() {
  // A damaged file: the layout stays and one message names the file.
  Placed h;
  const Layout before = h.window.CurrentLayout();
  const std::string stub = h.dir.Write("stub.dlf", 100);
  h.dialogs.Pick({Q(stub), QStringLiteral("stub.dlf")});
  h.Press(h.window.cmbLoad);
  QCOMPARE(h.dialogs.Messages,
           std::vector<Message>{ErrorMessage(
               "Cannot load the layout \"" + stub + "\": it is 100 bytes long, shorter than the " +
               std::to_string(kLayoutHeaderSize) + "-byte header of a layout file.")});
  QVERIFY(h.window.CurrentLayout() == before);

  // A layout whose second file collides with the first: its own message,
  // and the first still loads.
  const LayoutContent content{"out.img",
                              {{h.first, "first.bin", 0, 0, 1}, {h.second, "two", 0, 0, 1}}};
  // The clash is encoded directly and the encoder must accept it, so the message checked below
  // comes from loading.
  const EncodedLayout encoded = EncodeLayoutFile(content);
  QVERIFY(!encoded.Error);
  const std::string clash =
      h.dir.Write("clash.dlf", std::vector<char>(encoded.Bytes.begin(), encoded.Bytes.end()));
  h.dialogs.Messages.clear();
  h.dialogs.Pick({Q(clash), QStringLiteral("clash.dlf")});
  h.Press(h.window.cmbLoad);
  QCOMPARE(h.dialogs.Messages,
           (std::vector<Message>{{std::string(kNoSpaceText), MessageIcon::Critical, "Error"}}));
  // The old layout is gone even though a file could not be placed: rows 3 and 4 are free, and row
  // 1 holds the one file that fitted. The output path is taken over too.
  QCOMPARE(h.OccupiedRows(), Rows(1, 1));
  QCOMPARE(h.window.txtFile->text(), QStringLiteral("out.img"));
}

void FileButtonsTest::loadRefusesWhatIsNoLayoutInOneShortBox_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("why");  // how the box's reason starts
  const QString foreign = QStringLiteral("not a Sectorsmith layout file: ");
  // Seeded, so that a failure comes back.
  for (const unsigned seed : {3u, 99u, 31337u}) {
    // The C++ standard fixes the sequence of mt19937 for a given seed, so the same bytes come out
    // with each standard library.
    std::mt19937 random(seed);
    QByteArray bytes(3000, 0);
    for (char& byte : bytes) byte = static_cast<char>(random());
    QTest::addRow("random bytes, seed %u", seed) << bytes << foreign;
  }
  // The length is given because the literal holds zero bytes, at the first of which a plain string
  // would end. The signature takes bytes 0 to 7, so the first zero is byte 8, as the expected
  // reason says.
  QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  QTest::newRow("a PNG") << png.leftJustified(900, 'Z')
                         << foreign + "its output path holds a zero byte (byte 8 of the file)";
  // The literal is split because E is a hex digit: written together, "\x7fE" would be read as one
  // longer escape. The eighth byte is the zero, byte 7 counted from 0.
  QByteArray elf(
      "\x7f"
      "ELF\x02\x01\x01\0",
      8);
  QTest::newRow("an ELF program") << elf.leftJustified(1500, '\x90')
                                  << foreign + "its output path holds a zero byte (byte 7";
  // Text holds no zero byte, so the reason has to come from the records. The expected text stops
  // at H, so the numbers that follow are left open.
  QTest::newRow("a text file")
      << QByteArray("Sectorsmith places files at sectors.\n").repeated(60)
      << foreign + "none of its records has a location on the disk (record 1 gives H";
  // A layout of one record whose count reads -1: loaded, it would be empty.
  const EncodedLayout one = EncodeLayoutFile({"out.img", {{"/a.bin", "a.bin", 0, 0, 1}}});
  QByteArray hidden(reinterpret_cast<const char*>(one.Bytes.data()),
                    static_cast<qsizetype>(one.Bytes.size()));
  // The count stands in the first two bytes, and with all their bits set they read as -1 in a
  // signed 16-bit number. The record after them stays whole.
  hidden[0] = hidden[1] = '\xFF';
  QTest::newRow("a count of -1 before a record")
      << hidden
      << QStringLiteral(
             "it is damaged: its header announces -1 records, yet a complete record follows it.");
}

// Shown whole, random bytes used to make a box taller than the screen and
// then a second, and filled the output box with garbage. One box of a line
// now, and the window as it was: map, output box and steps.
void FileButtonsTest::loadRefusesWhatIsNoLayoutInOneShortBox() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, why);
  Placed h;
  Harness::Type(h.window.txtFile, QStringLiteral("mine.img"));
  const Layout before = h.window.CurrentLayout();
  const QList<int> occupied = h.OccupiedRows();
  const int steps = h.window.UndoSteps().count();
  // The spies are attached after the two files were placed, so they count only what the load does
  // to the map.
  QSignalSpy reset(&h.window.Map(), &QAbstractItemModel::modelReset);
  QSignalSpy changed(&h.window.Map(), &QAbstractItemModel::dataChanged);
  const std::string file =
      h.dir.Write("foreign.dlf", std::vector<char>(bytes.begin(), bytes.end()));

  h.dialogs.Pick({Q(file), QStringLiteral("foreign.dlf")});
  h.Press(h.window.cmbLoad);

  QCOMPARE(h.dialogs.Messages.size(), size_t{1});
  const QString text = Q(h.dialogs.Messages[0].Text);
  QVERIFY2(text.startsWith(Q("Cannot load the layout \"" + file + "\": ") + why), qPrintable(text));
  // The message quotes the file's path, whose length depends on the test's folder, so the limit is
  // set relative to it: 200 characters for all the rest.
  QVERIFY2(text.size() <= static_cast<qsizetype>(file.size()) + 200, qPrintable(text));
  QVERIFY(!text.contains(QLatin1Char('\n')));
  QCOMPARE(h.dialogs.Messages[0].Icon, MessageIcon::Critical);
  QCOMPARE(h.window.txtFile->text(), QStringLiteral("mine.img"));
  QVERIFY(h.window.CurrentLayout() == before);
  QCOMPARE(h.OccupiedRows(), occupied);
  QCOMPARE(reset.count(), 0);
  QCOMPARE(changed.count(), 0);
  // A refused load adds no undo step, so the next undo still takes back the user's own last
  // change.
  QCOMPARE(h.window.UndoSteps().count(), steps);
}

// An output path with a zero byte (pasted, say): the system would take only
// the part before it, a file the user never named. Create must not make
// that file without a word.
void FileButtonsTest::anOutputPathWithAZeroByteIsNotCut() {
  Placed h;
  const std::string cut = h.dir.Path("out.img");
  // A QString keeps its length, so the zero byte stays inside the text. A C string made from it
  // would end at "out.img", the name in `cut`.
  h.window.txtFile->setText(Q(cut) + QChar(0) + QStringLiteral(".bak"));
  const QStringList before = FilesIn(Q(h.dir.Path("")));
  h.Press(h.window.cmbCreate);

  QVERIFY2(!std::filesystem::exists(cut), "the image went to the part before the zero byte");
  QCOMPARE(FilesIn(Q(h.dir.Path(""))), before);
  QCOMPARE(h.dialogs.Messages.size(), size_t{1});
  // The message shows the zero byte as a backslash and the digit 0, so the path can be read in
  // full, with the ".bak" after it.
  QCOMPARE(h.dialogs.Messages.back().Text,
           std::string(kImageFailedText) + "\n\"" + cut +
               "\\0.bak\": its path holds a zero byte, which no path can. Choose a file name for "
               "the image.");
}

}  // namespace sectorsmith

// The macro makes the main function with the application object that widgets need. The class is
// declared in this source file, so the moc output has to be included here as well.
QTEST_MAIN(sectorsmith::FileButtonsTest)
#include "file_buttons_test.moc"
