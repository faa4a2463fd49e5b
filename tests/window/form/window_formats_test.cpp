// The window with layouts of other formats than the .dlf's: text layouts
// loaded through the pickers and by a drop, the format they name shown
// over the lists and the map, and what undo and New make of it.

#include <QComboBox>
#include <QGroupBox>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTreeView>
#include <QTest>
#include <QUndoStack>
#include <string>

#include "files/store/layout_file.h"
#include "files/store/text_layout.h"
#include "window_harness.h"

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(sectorsmith::DiskFormat)

namespace sectorsmith {

class WindowFormatsTest : public QObject {
  Q_OBJECT

 private slots:
  void loadsATextLayout_data();
  void loadsATextLayout();
  void aFormatChosenIsLaidOut_data();
  void aFormatChosenIsLaidOut();
  void aCancelledChoiceChangesNothing();
  void saveOverATextLayoutKeepsWhatTheUserWrote();
};

void WindowFormatsTest::loadsATextLayout_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<std::string>("text");  // "%boot%" is the input's path
  QTest::addColumn<QList<int>>("rows");   // the map's rows taken once loaded; none: refused
  QTest::addColumn<QString>("frame");     // the title over the lists, once loaded

  QTest::newRow("1.44M named") << QStringLiteral("disk.floppy.toml")
                               << std::string("version = 1\nformat = \"1.44M\"\noutput = \"d.img\"\n"
                                              "[[file]]\npath = \"boot.bin\"\nat = \"1/0/1\"\n")
                               << QList<int>{19, 20} << QStringLiteral("Image format: 1.44M");
  QTest::newRow("format left out, capital extension")
      << QStringLiteral("DISK.TOML")
      << std::string("version = 1\noutput = \"d.img\"\n[[file]]\npath = \"boot.bin\"\nseek = 2878\n")
      << QList<int>{2879, 2880} << QStringLiteral("Image format: 1.44M");
  QTest::newRow("720K, by its shape")
      << QStringLiteral("old.toml")
      << std::string("version = 1\nformat = \"80/2/9\"\noutput = \"d.img\"\n"
                     "[[file]]\npath = \"boot.bin\"\nat = \"1/79/8\"\n")
      << QList<int>{1439, 1440} << QStringLiteral("Image format: 720K");
  QTest::newRow("a fault at its line") << QStringLiteral("bad.toml")
                                       << std::string("version = 1\nsise = 3\n") << QList<int>{}
                                       << QStringLiteral("Image format");
}

void WindowFormatsTest::loadsATextLayout() {
  QFETCH(QString, name);
  QFETCH(std::string, text);
  QFETCH(QList<int>, rows);
  QFETCH(QString, frame);

  Harness h;
  h.File("boot.bin", 600);
  const std::string path = h.dir.Write(name.toStdString(), std::vector<char>(text.begin(), text.end()));
  for (const bool dropped : {false, true}) {
    Harness w;
    if (dropped) {
      Drop(w.window, Q(path));
    } else {
      w.dialogs.Pick({Q(path), name});
      QTest::mouseClick(w.window.cmbLoad, Qt::LeftButton);
    }
    QTRY_COMPARE(w.window.Frame2->title(), frame);
    QCOMPARE(w.OccupiedRows(), rows);
    QCOMPARE(w.window.Map().rowCount(), w.window.CurrentLayout().RowCount());
    if (rows.isEmpty()) {
      // Refused in the text layout reader's words, with where.
      QCOMPARE(w.dialogs.Messages.size(), size_t{1});
      QVERIFY2(Q(w.dialogs.Messages[0].Text).contains(QStringLiteral(":2:1: unknown key \"sise\"")),
               w.dialogs.Messages[0].Text.c_str());
      continue;
    }
    QVERIFY(w.dialogs.Messages.empty());
    QCOMPARE(w.window.txtFile->text(), QStringLiteral("d.img"));
    // Undo of the load empties the map; the layout file is still the text
    // layout, as Save would keep it.
    w.window.UndoAction()->trigger();
    QCOMPARE(w.window.Frame2->title(), QStringLiteral("Image format: 1.44M"));
    QVERIFY(w.OccupiedRows().isEmpty());
    w.window.RedoAction()->trigger();
    QCOMPARE(w.window.Frame2->title(), frame);
    QCOMPARE(w.OccupiedRows(), rows);
    w.window.NewLayout();
    QCOMPARE(w.window.Frame2->title(), QStringLiteral("Image format"));
    QCOMPARE(w.window.Map().rowCount(), kSectorsOnDisk);
  }
}

namespace {

QStringList Numbers(int first, int last) {
  QStringList numbers;
  for (int n = first; n <= last; ++n) numbers << QString::number(n);
  return numbers;
}

QStringList Items(const QComboBox* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
  return items;
}

}  // namespace

void WindowFormatsTest::aFormatChosenIsLaidOut_data() {
  QTest::addColumn<DiskFormat>("format");
  for (const NamedFormat& named : DiskFormats()) {
    QTest::addRow("%s", std::string(named.Name).c_str()) << named.Format;
  }
  QTest::newRow("a shape of its own") << DiskFormat{84, 1, 63, 512};
  QTest::newRow("1.44M-sized, other tracks") << DiskFormat{40, 2, 36, 512};
}

// Chosen from the Image menu over a placed file, the format lays out an
// empty map of its rows with lists of its addresses; a file at its last
// sector takes its last row; saved as a text layout and loaded in another
// window it comes back the same; a .dlf is refused; undo brings the 1.44M
// layout back.
void WindowFormatsTest::aFormatChosenIsLaidOut() {
  QFETCH(DiskFormat, format);
  Harness h;
  const QString boot = h.File("boot.bin", 512);
  h.PickInput(boot);
  h.AddAt(0, 0, 1);
  const QSize size = h.window.size();

  h.dialogs.AnswerFormat(format);
  h.dialogs.AnswerUnsaved(UnsavedAnswer::Discard);
  h.window.ChooseFormat();
  QCOMPARE(h.dialogs.FormatStarts, std::vector<DiskFormat>{kFloppy144});
  QCOMPARE(h.dialogs.UnsavedQuestions, 1);
  QCOMPARE(h.window.CurrentLayout().Format(), format);
  QCOMPARE(h.window.size(), size);
  QCOMPARE(Items(h.window.cboHead), Numbers(0, format.Heads - 1));
  QCOMPARE(Items(h.window.cboCyl), Numbers(0, format.Cylinders - 1));
  QCOMPARE(Items(h.window.cboSector), Numbers(1, format.SectorsPerTrack));
  const int last = format.SectorsOnDisk();
  QCOMPARE(h.window.Map().rowCount(), last);
  QVERIFY(h.OccupiedRows().isEmpty());
  // The 1.44M layout looks as it always has.
  const bool another = format != kFloppy144;
  const QString text = QString::fromStdString(FormatText(format));
  QCOMPARE(h.window.Frame2->title(),
           another ? QStringLiteral("Image format: %1").arg(text) : QStringLiteral("Image format"));
  QCOMPARE(h.window.UndoAction()->text(),
           another ? QStringLiteral("&Undo New %1").arg(text) : QStringLiteral("&Undo New"));

  // The last sector: its address in the map's H, C and S columns, and a
  // double click on its row puts it in the lists.
  h.AddAt(format.Heads - 1, format.Cylinders - 1, format.SectorsPerTrack);
  QCOMPARE(h.OccupiedRows(), QList<int>{last});
  const QStringList row = h.Row(last);
  QCOMPARE(row.mid(static_cast<int>(MapColumn::H)),
           (QStringList{QString::number(format.Heads - 1), QString::number(format.Cylinders - 1),
                        QString::number(format.SectorsPerTrack)}));
  QString offset = row[static_cast<int>(MapColumn::Offset)];
  QCOMPARE(offset.remove(QRegularExpression(QStringLiteral("\\D"))),
           QString::number(format.Bytes() - 512));
  h.AddAt(0, 0, 1);  // a second file, so the first row is taken too
  QCOMPARE(h.OccupiedRows(), (QList<int>{1, last}));

  // A .dlf cannot say the format: refused in the store's words, nothing written.
  const QString dlf = Q(h.dir.Path("disk.dlf"));
  h.dialogs.Pick({dlf, QStringLiteral("disk.dlf")});
  QTest::mouseClick(h.window.cmbSave, Qt::LeftButton);
  if (another) {
    QCOMPARE(h.dialogs.Messages.back().Text,
             "Cannot save the layout to \"" + dlf.toStdString() +
                 "\": a .dlf layout is always 1.44M, and this one is " + FormatText(format) +
                 "; save it as a text layout (.toml) instead. Nothing was written.");
    QVERIFY(!QFileInfo::exists(dlf));
  }
  // No extension typed: a text layout unless the format is 1.44M.
  h.dialogs.Pick({Q(h.dir.Path("mine")), QStringLiteral("mine")});
  QTest::mouseClick(h.window.cmbSave, Qt::LeftButton);
  const QString saved = Q(h.dir.Path(another ? "mine.floppy.toml" : "mine.dlf"));
  QCOMPARE(h.dialogs.Messages.back().Text, std::string(kSavedText));
  QVERIFY(QFileInfo::exists(saved));

  Harness other;
  other.dialogs.Pick({saved, QFileInfo(saved).fileName()});
  QTest::mouseClick(other.window.cmbLoad, Qt::LeftButton);
  QVERIFY(other.dialogs.Messages.empty());
  QCOMPARE(other.window.CurrentLayout().Format(), format);
  QCOMPARE(other.OccupiedRows(), (QList<int>{1, last}));
  QCOMPARE(other.Row(last), h.Row(last));
  QCOMPARE(Items(other.window.cboCyl), Numbers(0, format.Cylinders - 1));

  // Undo back past the choice: the 1.44M layout with its file.
  h.window.UndoAction()->trigger();
  h.window.UndoAction()->trigger();
  h.window.UndoAction()->trigger();
  QCOMPARE(h.window.CurrentLayout().Format(), kFloppy144);
  QCOMPARE(h.window.Map().rowCount(), kSectorsOnDisk);
  // The view scrolls over the 1.44M rows again, as a fresh window's does.
  Harness fresh;
  QCoreApplication::processEvents();
  QCOMPARE(h.window.lstFiles->verticalScrollBar()->maximum(),
           fresh.window.lstFiles->verticalScrollBar()->maximum());
  QCOMPARE(Items(h.window.cboCyl), Numbers(0, kCylinders - 1));
  QCOMPARE(Items(h.window.cboSector), Numbers(1, kSectorsPerTrack));
  QCOMPARE(h.OccupiedRows(), QList<int>{1});
}

// A cancelled choice, or Cancel to the question about unsaved work,
// changes nothing.
void WindowFormatsTest::aCancelledChoiceChangesNothing() {
  for (const bool atQuestion : {false, true}) {
    Harness h;
    h.PickInput(h.File("boot.bin", 512));
    h.AddAt(1, 79, 18);
    h.dialogs.AnswerFormat(atQuestion ? std::optional(DiskFormat{80, 2, 9, 512}) : std::nullopt);
    h.dialogs.AnswerUnsaved(UnsavedAnswer::Cancel);
    h.window.ChooseFormat();
    QCOMPARE(h.dialogs.UnsavedQuestions, atQuestion ? 1 : 0);
    QCOMPARE(h.window.CurrentLayout().Format(), kFloppy144);
    QCOMPARE(h.OccupiedRows(), QList<int>{kSectorsOnDisk});
    QCOMPARE(h.window.cboSector->count(), kSectorsPerTrack);
    QCOMPARE(h.window.Frame2->title(), QStringLiteral("Image format"));
  }
}

// Save over the text layout loaded edits its text: the comments, the key
// written as a seek and the [create] table stay, the new file comes last.
// Saved elsewhere, it is written afresh, keeping the file's choices.
void WindowFormatsTest::saveOverATextLayoutKeepsWhatTheUserWrote() {
  Harness h;
  h.File("boot.bin", 512);
  const QString kernel = h.File("kernel.bin", 1024);
  const std::string text =
      "# The build of the 720K boot disk.\n"
      "version = 1\n"
      "format = \"720K\"   # the drive's\n"
      "output = \"d.img\"\n"
      "\n"
      "[create]\n"
      "fresh = true\n"
      "\n"
      "# The loader must be first.\n"
      "[[file]]\n"
      "path = \"boot.bin\"\n"
      "seek = 0\n";
  const std::string path = h.dir.Write("disk.floppy.toml", std::vector<char>(text.begin(), text.end()));
  h.dialogs.Pick({Q(path), QStringLiteral("disk.floppy.toml")});
  QTest::mouseClick(h.window.cmbLoad, Qt::LeftButton);
  QCOMPARE(h.window.CurrentLayout().Format(), (DiskFormat{80, 2, 9, 512}));
  h.PickInput(kernel);
  h.AddAt(1, 79, 8);

  h.dialogs.Pick({Q(path), QStringLiteral("disk.floppy.toml")});
  h.dialogs.AnswerReplace(true);
  QTest::mouseClick(h.window.cmbSave, Qt::LeftButton);
  QCOMPARE(h.dialogs.Messages.back().Text, std::string(kSavedText));
  const std::vector<char> bytes = ReadAll(path);
  const std::string saved(bytes.begin(), bytes.end());
  QCOMPARE(saved.substr(0, text.size()), text);
  const ParsedTextLayout read = ParseTextLayout(saved);
  QVERIFY(read.Layout);
  QCOMPARE(read.Layout->Content.Records.size(), size_t{2});
  QCOMPARE(read.Layout->Content.Records[1].Head, 1);
  QCOMPARE(read.Layout->Content.Records[1].Cylinder, 79);
  QCOMPARE(read.Layout->Content.Records[1].Sector, 8);
  QVERIFY(read.Layout->Create.Fresh);
  QVERIFY(!h.window.HasUnsavedChanges());

  // A copy elsewhere: a fresh text, the same layout and choices.
  const std::string copy = h.dir.Path("copy.toml");
  h.dialogs.Pick({Q(copy), QStringLiteral("copy.toml")});
  QTest::mouseClick(h.window.cmbSave, Qt::LeftButton);
  const std::vector<char> copied = ReadAll(copy);
  const ParsedTextLayout again = ParseTextLayout(std::string(copied.begin(), copied.end()));
  QVERIFY(again.Layout);
  QCOMPARE(again.Layout->Format, read.Layout->Format);
  QCOMPARE(again.Layout->Create, read.Layout->Create);
  QCOMPARE(again.Layout->Content.Records, read.Layout->Content.Records);
}

}  // namespace sectorsmith

QTEST_MAIN(sectorsmith::WindowFormatsTest)
#include "window_formats_test.moc"
