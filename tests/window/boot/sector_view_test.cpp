// The sector view beside the window: the bytes Create would write at the
// map's current row and the image's bytes there now, the changed ones
// marked in both, following the row the user is on.

#include "window/boot/sector_view.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QTest>
#include <QTextBlock>
#include <QTreeWidget>
#include <filesystem>
#include <set>

#include "window/app/main_menu.h"
#include "window_harness.h"

namespace sectorsmith {
namespace {

using Bytes = std::vector<char>;

// The boot file: text, a zero, 1 and FF, over an image of 'E's.
const Bytes kBoot{'H', 'e', 'l', 'l', 'o', ',',  ' ',    's',   'e',
                  'c', 't', 'o', 'r', '!', '\0', '\x01', '\xff'};
constexpr size_t kImageSectors = 3;

struct ViewHarness {
  const QString config = TestConfigFolder();
  TempDir dir;
  FakeDialogs dialogs;
  MainWindow window{dialogs};
  frmMain& form = window.Form();

  ViewHarness() {
    dir.Write("boot.bin", kBoot);
    dir.Write("disk.img", Bytes(kImageSectors * kBytesPerSector, 'E'));
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    form.txtFile->setText(Q(dir.Path("disk.img")));
    form.txtImage->setText(Q(dir.Path("boot.bin")));
    QTest::mouseClick(form.cmbAdd, Qt::LeftButton);
  }

  SectorView* View() { return form.SectorViewWindow(); }

  void MakeCurrent(int row) {
    form.lstFiles->setCurrentIndex(form.Map().Cell(row, MapColumn::Position));
  }
};

QStringList Lines(QPlainTextEdit* pane) { return pane->toPlainText().split(QLatin1Char('\n')); }

// The bytes of a pane drawn bold and underlined, by their place in the
// sector, read from the hex column of each line; and the same from the
// text column.
struct Marked {
  std::set<int> Hex;
  std::set<int> Text;
};

Marked MarkedBytes(QPlainTextEdit* pane) {
  Marked marked;
  const QTextDocument* document = pane->document();
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    const QString line = block.text();
    const int bar = static_cast<int>(line.indexOf(QLatin1Char('|')));
    // The hex column: the 16 two-digit tokens after the offset.
    int byte = 0;
    for (int at = 12; at < bar && byte < 16; ++at) {
      if (line[at] == QLatin1Char(' ')) continue;
      QTextCursor cursor(block);
      cursor.setPosition(block.position() + at + 1);
      const QTextCharFormat format = cursor.charFormat();
      if (format.fontUnderline() && format.fontWeight() == QFont::Bold) {
        marked.Hex.insert(block.blockNumber() * 16 + byte);
      }
      ++byte;
      ++at;
    }
    for (int i = 0; i < 16; ++i) {
      QTextCursor cursor(block);
      cursor.setPosition(block.position() + bar + 2 + i);
      if (cursor.charFormat().fontUnderline()) marked.Text.insert(block.blockNumber() * 16 + i);
    }
  }
  return marked;
}

// The value the boot sector panel gives the field `name`.
QString FieldValue(const BootSectorPanel* panel, const QString& name) {
  const QList<QTreeWidgetItem*> found =
      panel->Tree()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, 0);
  return found.isEmpty() ? QStringLiteral("(no field %1)").arg(name) : found.first()->text(1);
}

const QString kEs =
    QStringLiteral("45 45 45 45 45 45 45 45  45 45 45 45 45 45 45 45  |EEEEEEEEEEEEEEEE|");

}  // namespace

class SectorViewTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void theViewShowsTheBytesAndMarksTheChangedOnes();
  void theViewFollowsTheMapAndTheLayout();
  void theMapsMenuOpensItOnTheRowClicked();
  void whatStopsCreateIsSaid();
  void theFontIsFixedPitch_data();
  void theFontIsFixedPitch();
  void itIsPlacedBesideTheWindow_data();
  void itIsPlacedBesideTheWindow();
  void itFitsTheSmallestScreens_data();
  void itFitsTheSmallestScreens();
  void keysCloseIt_data();
  void keysCloseIt();
  void theHeadingNamesTheRowInItsDisksFormat_data();
  void theHeadingNamesTheRowInItsDisksFormat();
};

void SectorViewTest::init() {
  (void)TestConfigFolder();
  QSettings settings(QStringLiteral("sectorsmith"), QStringLiteral("sectorsmith"));
  for (const QString& key : {kFullDiskSetting, kFreshSetting, kKeepBlockSetting}) {
    settings.remove(key);
  }
}

void SectorViewTest::theViewShowsTheBytesAndMarksTheChangedOnes() {
  ViewHarness h;
  QVERIFY(h.View() == nullptr);
  h.window.Item(MenuItem::SectorView)->trigger();
  SectorView* view = h.View();
  QVERIFY(view != nullptr);
  QVERIFY(view->isVisible());
  QVERIFY(view->isWindow());
  QVERIFY(!view->isModal());
  QCOMPARE(h.window.Item(MenuItem::SectorView)->shortcut(), QKeySequence(Qt::Key_F3));

  QCOMPARE(
      view->Heading()->text(),
      QStringLiteral("Row 1, H0 C0 S1, byte 0 (0x0)\n\"boot.bin\" (%1), sector 1 of 1 of its run.")
          .arg(Q(h.dir.Path("boot.bin"))));
  for (QPlainTextEdit* pane : {view->WrittenPane(), view->ImagePane()}) {
    QVERIFY2(QFontInfo(pane->font()).fixedPitch(), qPrintable(QFontInfo(pane->font()).family()));
  }

  // Past the file's end the patched image keeps its own 'E's.
  const QStringList written = Lines(view->WrittenPane());
  QCOMPARE(written.size(), 32);
  QCOMPARE(written[0],
           QStringLiteral(
               "* 00000000  48 65 6c 6c 6f 2c 20 73  65 63 74 6f 72 21 00 01  |Hello, sector!..|"));
  QCOMPARE(written[1],
           QStringLiteral(
               "* 00000010  ff 45 45 45 45 45 45 45  45 45 45 45 45 45 45 45  |.EEEEEEEEEEEEEEE|"));
  QCOMPARE(written[2], QStringLiteral("  00000020  ") + kEs);
  QCOMPARE(written[31], QStringLiteral("  000001f0  ") + kEs);
  const QStringList now = Lines(view->ImagePane());
  QCOMPARE(now.size(), 32);
  QCOMPARE(now[0], QStringLiteral("* 00000000  ") + kEs);
  QCOMPARE(now[1], QStringLiteral("* 00000010  ") + kEs);
  QCOMPARE(now[2], QStringLiteral("  00000020  ") + kEs);

  // The 17 bytes of the file differ from the image's; nothing else does.
  std::set<int> changed;
  for (int i = 0; i < 17; ++i) changed.insert(i);
  for (QPlainTextEdit* pane : {view->WrittenPane(), view->ImagePane()}) {
    const Marked marked = MarkedBytes(pane);
    QCOMPARE(marked.Hex, changed);
    QCOMPARE(marked.Text, changed);
  }
  QCOMPARE(view->Status()->text(), QStringLiteral("Create would change 17 of these 512 bytes."));
  // Beside row 1, its sector decoded: the bytes Create would write, not
  // the image's 'E's.
  QVERIFY(view->BootPanel()->isVisible());
  QVERIFY2(FieldValue(view->BootPanel(), QStringLiteral("OEM name"))
               .contains(QStringLiteral("lo, sect")),
           qPrintable(FieldValue(view->BootPanel(), QStringLiteral("OEM name"))));
  QVERIFY(view->Legend()->text().contains(QStringLiteral("start with *")) ||
          view->Legend()->text().contains(QStringLiteral("starts with *")));
  // The window stays usable beside it.
  QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void SectorViewTest::theViewFollowsTheMapAndTheLayout() {
  ViewHarness h;
  h.window.Item(MenuItem::SectorView)->trigger();
  SectorView* view = h.View();

  // A free row of the image: written as it is, nothing marked.
  h.MakeCurrent(2);
  QTRY_COMPARE(view->Shown().Row, 2);
  QVERIFY(view->Heading()->text().startsWith(QStringLiteral("Row 2, H0 C0 S2, byte ")));
  QVERIFY(view->Heading()->text().endsWith(QStringLiteral("Free: no file is placed here.")));
  QCOMPARE(Lines(view->WrittenPane()), Lines(view->ImagePane()));
  QVERIFY(MarkedBytes(view->WrittenPane()).Hex.empty());
  QCOMPARE(view->Status()->text(), QStringLiteral("Create would change none of these bytes."));
  QVERIFY(!view->BootPanel()->isVisible());

  // Past the image's end: no byte there now, none written.
  h.MakeCurrent(kImageSectors + 2);
  QTRY_COMPARE(view->Shown().Row, static_cast<int>(kImageSectors + 2));
  QCOMPARE(Lines(view->ImagePane())[0],
           QStringLiteral(
               "  00000800  -- -- -- -- -- -- -- --  -- -- -- -- -- -- -- --  |                |"));
  QCOMPARE(view->Status()->text(),
           QStringLiteral("Create leaves no byte here: the image would end before this row."));

  // A file added there: its bytes now, every one new to the image.
  h.dir.Write("tail.bin", Bytes(20, 'T'));
  h.form.txtImage->setText(Q(h.dir.Path("tail.bin")));
  h.form.cboSector->setCurrentText(QString::number(kImageSectors + 2));
  QTest::mouseClick(h.form.cmbAdd, Qt::LeftButton);
  QTRY_COMPARE(view->Shown().Slot, 2);
  QCOMPARE(Lines(view->WrittenPane())[0],
           QStringLiteral(
               "* 00000800  54 54 54 54 54 54 54 54  54 54 54 54 54 54 54 54  |TTTTTTTTTTTTTTTT|"));
  QCOMPARE(view->Shown().ChangeCount(), 20);
  QCOMPARE(MarkedBytes(view->ImagePane()).Hex.size(), size_t{20});

  // Fresh: the free row 2 becomes zeros, each of its bytes a change.
  h.MakeCurrent(2);
  h.window.Item(MenuItem::Fresh)->trigger();
  QTRY_COMPARE(view->Shown().ChangeCount(), kBytesPerSector);
  QCOMPARE(Lines(view->WrittenPane())[0],
           QStringLiteral(
               "* 00000200  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|"));

  // After Create, what it would write is what the image holds.
  h.window.Item(MenuItem::Fresh)->trigger();
  QTest::mouseClick(h.form.cmbCreate, Qt::LeftButton);
  h.MakeCurrent(1);
  QTRY_COMPARE(view->Shown().Row, 1);
  QTRY_COMPARE(view->Shown().ChangeCount(), 0);
  QCOMPARE(Lines(view->ImagePane()), Lines(view->WrittenPane()));
}

void SectorViewTest::theMapsMenuOpensItOnTheRowClicked() {
  ViewHarness h;
  QTreeView* map = h.form.lstFiles;
  const QModelIndex cell = h.form.Map().Cell(3, MapColumn::Filename);
  const QPoint at = map->visualRect(cell).center();
  QContextMenuEvent click(QContextMenuEvent::Mouse, at, map->viewport()->mapToGlobal(at));
  QApplication::sendEvent(map->viewport(), &click);
  QTRY_VERIFY(h.form.MapMenu()->isVisible());
  QCOMPARE(SectorMapModel::MapRow(map->currentIndex()), 3);
  QCOMPARE(h.form.MapMenu()->actions().size(), 1);
  QAction* item = h.form.MapMenu()->actions().first();
  QCOMPARE(item->text(), QStringLiteral("&Sector view"));
  h.form.MapMenu()->hide();
  item->trigger();
  QVERIFY(h.View() != nullptr && h.View()->isVisible());
  QCOMPARE(h.View()->Shown().Row, 3);
  QCOMPARE(Lines(h.View()->WrittenPane())[0], QStringLiteral("  00000400  ") + kEs);
}

void SectorViewTest::whatStopsCreateIsSaid() {
  ViewHarness h;
  h.window.Item(MenuItem::SectorView)->trigger();
  SectorView* view = h.View();
  std::filesystem::remove(h.dir.Path("boot.bin"));
  // Coming back to the view looks again.
  h.MakeCurrent(2);
  h.MakeCurrent(1);
  QTRY_VERIFY(view->Shown().Problem.has_value());
  const QString said = QStringLiteral("\"%1\" (placed at H0 C0 S1): the file is gone.")
                           .arg(Q(h.dir.Path("boot.bin")));
  QCOMPARE(view->Status()->text(), said);
  QVERIFY(
      view->WrittenPane()->toPlainText().startsWith(QStringLiteral("Create would write nothing:")));
  // The image's own bytes still show, with nothing marked.
  QCOMPARE(Lines(view->ImagePane())[0], QStringLiteral("  00000000  ") + kEs);
}

void SectorViewTest::theFontIsFixedPitch_data() {
  QTest::addColumn<QString>("family");
  QTest::addColumn<bool>("kept");
  // What a platform theme that names no fixed font hands out.
  QTest::newRow("a proportional font stands in") << "Liberation Sans" << false;
  QTest::newRow("a fixed-pitch font is kept") << "DejaVu Sans Mono" << true;
}

void SectorViewTest::theFontIsFixedPitch() {
  QFETCH(QString, family);
  QFETCH(bool, kept);
  QFont system(family);
  system.setPointSize(11);
  if (QFontInfo(system).family() != family) QSKIP(qPrintable(family + " is not installed"));
  const QFont chosen = FixedPitchFont(system);
  QVERIFY2(QFontInfo(chosen).fixedPitch(), qPrintable(QFontInfo(chosen).family()));
  QCOMPARE(chosen.pointSize(), 11);
  QCOMPARE(chosen.family() == family, kept);
}

void SectorViewTest::itIsPlacedBesideTheWindow_data() {
  QTest::addColumn<QRect>("main");
  QTest::addColumn<QRect>("screen");
  QTest::addColumn<QSize>("wanted");
  QTest::addColumn<QRect>("placed");
  // A frame 1 wide, with a title bar of 20 and a foot of 5; the view
  // wants 1000 x 600 and needs at least 400 x 200.
  const QRect small(0, 0, 1024, 768);
  QTest::newRow("all it wants on the right") << QRect(0, 0, 477, 431) << QRect(0, 0, 1920, 1080)
                                             << QSize(1000, 600) << QRect(477, 0, 1002, 625);
  QTest::newRow("the room on the right")
      << QRect(0, 0, 477, 431) << small << QSize(1000, 600) << QRect(477, 0, 547, 625);
  QTest::newRow("the room on the left")
      << QRect(547, 100, 477, 431) << small << QSize(1000, 600) << QRect(0, 100, 547, 625);
  QTest::newRow("level with the window, as far as the screen goes")
      << QRect(0, 300, 477, 431) << small << QSize(1000, 600) << QRect(477, 143, 547, 625);
  QTest::newRow("no room beside it: at the edge of the roomier side")
      << QRect(300, 168, 477, 431) << small << QSize(1000, 600) << QRect(0, 143, 1002, 625);
  QTest::newRow("no taller or wider than the screen")
      << QRect(250, 0, 477, 431) << QRect(0, 0, 960, 540) << QSize(1700, 800)
      << QRect(0, 0, 960, 540);
  QTest::newRow("a second screen to the right")
      << QRect(1920, 0, 477, 431) << QRect(1920, 0, 1024, 768) << QSize(1000, 600)
      << QRect(2397, 0, 547, 625);
}

void SectorViewTest::itIsPlacedBesideTheWindow() {
  QFETCH(QRect, main);
  QFETCH(QRect, screen);
  QFETCH(QSize, wanted);
  QFETCH(QRect, placed);
  QCOMPARE(SectorView::PlaceBeside(main, screen, wanted, QSize(400, 200), QMargins(1, 20, 1, 5)),
           placed);
}

void SectorViewTest::itFitsTheSmallestScreens_data() {
  QTest::addColumn<int>("row");
  QTest::addColumn<int>("pathLength");  // of the output image's name, 0 for the usual one
  QTest::newRow("row 1, with the boot sector panel") << 1 << 0;
  QTest::newRow("row 3") << 3 << 0;
  QTest::newRow("an image's name of 250 characters in the titles") << 1 << 250;
}

// 1024 x 768 at 1x is the larger of the two: at 2x a 1920 x 1080 screen
// is 960 x 540 to the window. Room is left for a frame and a title bar.
void SectorViewTest::itFitsTheSmallestScreens() {
  QFETCH(int, row);
  QFETCH(int, pathLength);
  ViewHarness h;
  if (pathLength > 0) {
    h.form.txtFile->setText(Q(h.dir.Path(std::string(pathLength, 'n') + ".img")));
  }
  h.MakeCurrent(row);
  h.window.Item(MenuItem::SectorView)->trigger();
  SectorView* view = h.View();
  QTRY_COMPARE(view->Shown().Row, row);
  QCOMPARE(view->BootPanel()->isVisible(), row == 1);
  const QSize least = view->minimumSizeHint().expandedTo(view->minimumSize());
  QVERIFY2(least.width() <= 960 - 20 && least.height() <= 540 - 60,
           qPrintable(QStringLiteral("%1 x %2").arg(least.width()).arg(least.height())));

  // Opened on the screen, frame and all.
  const QRect screen = view->screen()->availableGeometry();
  QVERIFY2(screen.contains(view->frameGeometry()),
           qPrintable(QStringLiteral("%1,%2 %3 x %4")
                          .arg(view->frameGeometry().x())
                          .arg(view->frameGeometry().y())
                          .arg(view->frameGeometry().width())
                          .arg(view->frameGeometry().height())));
  // At its least, the heading, both panes and the panel are inside it.
  view->resize(least);
  QTRY_COMPARE(view->size(), least);
  QList<QWidget*> parts{view->Heading(), view->WrittenPane(), view->ImagePane(), view->Status()};
  if (row == 1) parts << view->BootPanel();
  for (QWidget* part : parts) {
    const QRect at(part->mapTo(view, QPoint()), part->size());
    QVERIFY2(view->rect().contains(at) && !at.isEmpty(), qPrintable(part->objectName()));
  }
}

void SectorViewTest::theHeadingNamesTheRowInItsDisksFormat_data() {
  QTest::addColumn<QString>("format");
  QTest::addColumn<int>("row");
  QTest::addColumn<QString>("heading");
  QTest::newRow("1.44M") << "1.44M" << 19 << "Row 19, H1 C0 S1, byte 9,216 (0x2400)";
  QTest::newRow("720K") << "720K" << 10 << "Row 10, H1 C0 S1, byte 4,608 (0x1200)";
  QTest::newRow("180K, one side") << "180K" << 10 << "Row 10, H0 C1 S1, byte 4,608 (0x1200)";
  QTest::newRow("2.88M, last") << "2.88M" << 5760 << "Row 5760, H1 C79 S36, byte 2,948,608 (0x2cfe00)";
}

// The address a row shows is the one its disk's format gives it: row 10 of
// a 720K disk is the second side's first sector, where on a 1.44M disk it
// would be sector 10 of the first.
void SectorViewTest::theHeadingNamesTheRowInItsDisksFormat() {
  QFETCH(QString, format);
  QFETCH(int, row);
  QFETCH(QString, heading);
  SectorView view;
  SectorBytes bytes;
  bytes.Row = row;
  bytes.Format = ParseDiskFormat(format.toStdString()).Format.value();
  view.Show(bytes, QString(), QString());
  const QString shown = view.Heading()->text();
  QVERIFY2(shown.startsWith(heading + QLatin1Char('\n')), qPrintable(shown));
}

void SectorViewTest::keysCloseIt_data() {
  QTest::addColumn<QKeySequence>("key");
  QTest::newRow("Escape") << QKeySequence(Qt::Key_Escape);
  QTest::newRow("Ctrl+W") << QKeySequence(Qt::CTRL | Qt::Key_W);
  QTest::newRow("F3, which opened it") << QKeySequence(Qt::Key_F3);
}

void SectorViewTest::keysCloseIt() {
  QFETCH(QKeySequence, key);
  ViewHarness h;
  h.window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&h.window));
  QTest::keyClick(h.form.lstFiles, Qt::Key_F3);
  QTRY_VERIFY(h.View() != nullptr && h.View()->isVisible());
  SectorView* view = h.View();
  view->activateWindow();
  QTRY_VERIFY(view->isActiveWindow());
  view->WrittenPane()->setFocus();
  QTest::keySequence(view->WrittenPane(), key);
  QTRY_VERIFY(!view->isVisible());
  // Back on the window it was opened from, where F3 opens it again.
  QTRY_VERIFY(h.window.isActiveWindow());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
  QTRY_VERIFY(view->isVisible());
}

}  // namespace sectorsmith

QTEST_MAIN(sectorsmith::SectorViewTest)
#include "sector_view_test.moc"
