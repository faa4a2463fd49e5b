// What the map shows beyond its cells: a colour per run, the details of a
// run on hover, the marks on files that changed since they were placed,
// and the free space on the Filename heading.

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QIcon>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <filesystem>
#include <functional>
#include <set>

#include "files/image/image_writer.h"
#include "files/io/inputs.h"
#include "files/store/layout_file.h"
#include "layout/map_notes.h"
#include "looks.h"
#include "window_harness.h"

namespace sectorsmith {
namespace {

QColor BackgroundAt(Harness& h, int row, MapColumn column = MapColumn::Position) {
  const QVariant value = h.window.Map().Cell(row, column).data(Qt::BackgroundRole);
  return value.isValid() ? value.value<QBrush>().color() : QColor();
}

// Whether a cell wears the mark of a changed input.
bool HasIcon(Harness& h, int row, MapColumn column) { return MarkAt(h, row, column) == "warning"; }

// Hovers `pos` of a view's viewport long enough for a tooltip, and returns
// the tooltip shown.
QString HoverTip(QWidget* viewport, const QPoint& pos) {
  QHelpEvent help(QEvent::ToolTip, pos, viewport->mapToGlobal(pos));
  QApplication::sendEvent(viewport, &help);
  return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// Makes another window the active one, then the harness's window again:
// the user coming back from other work.
void ComeBack(Harness& h) {
  QWidget other;
  other.setWindowTitle(QStringLiteral("elsewhere"));
  other.show();
  other.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&other));
  h.window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&h.window));
}

QPair<int, int> SignalledRows(const QList<QVariant>& arguments) {
  return {arguments[0].toModelIndex().row() + 1, arguments[1].toModelIndex().row() + 1};
}

const QString kSep = QLocale::system().groupSeparator();

}  // namespace

class MapGlanceTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup();
  void runsWearColoursOfTheirOwn();
  void coloursAreReadable_data();
  void coloursAreReadable();
  void hoverTellsTheRunsDetails();
  void aNameOnSeveralLinesShowsOnOne_data();
  void aNameOnSeveralLinesShowsOnOne();
  void changedFilesAreMarked_data();
  void changedFilesAreMarked();
  void anEmptyFileTakesNoRow();
  void marksDoNotOutliveALoad();
  void aLoadThatFailsKeepsTheColours();
  void headingTellsTheFreeSpace();
};

void MapGlanceTest::cleanup() {
  qApp->setStyleSheet(QString());
  QApplication::setPalette(QApplication::style()->standardPalette());
  QToolTip::hideText();
}

// Runs that touch, one far off, and one that fills a gap exactly; then a
// removal and a new file in its place.
void MapGlanceTest::runsWearColoursOfTheirOwn() {
  Harness h;
  QAbstractItemModelTester tester(&h.window.Map(),
                                  QAbstractItemModelTester::FailureReportingMode::QtTest);
  const struct {
    const char* Name;
    int Row, Sectors;
  } runs[] = {{"a", 1, 3}, {"b", 4, 2}, {"c", 20, 1}, {"d", 6, 14}};
  for (const auto& run : runs) {
    h.PickInput(h.File(run.Name, static_cast<size_t>(run.Sectors) * kBytesPerSector));
    const SectorAddress at = AddressOfRow(run.Row);
    h.AddAt(at.Head, at.Cylinder, at.Sector);
  }
  QCOMPARE(h.OccupiedRows(), Rows(1, 20));

  // One colour over every cell of a run.
  QColor colour[4];
  for (int i = 0; i < 4; ++i) {
    colour[i] = BackgroundAt(h, runs[i].Row);
    QVERIFY2(colour[i].isValid(), runs[i].Name);
    for (int row = runs[i].Row; row < runs[i].Row + runs[i].Sectors; ++row) {
      for (int column = 0; column < static_cast<int>(MapColumn::Count); ++column) {
        QCOMPARE(BackgroundAt(h, row, static_cast<MapColumn>(column)), colour[i]);
      }
    }
  }
  const QColor &a = colour[0], &b = colour[1], &c = colour[2], &d = colour[3];
  QVERIFY(a != b);
  QVERIFY(b != d);
  QVERIFY(d != c);
  QVERIFY(!BackgroundAt(h, 21).isValid());
  QVERIFY(!BackgroundAt(h, 2880, MapColumn::Filename).isValid());

  // What the view paints: the colour, at the right end of a cell, away
  // from its text.
  for (int row : {2, 5, 21}) {
    const QModelIndex index = h.window.Map().Cell(row, MapColumn::Offset);
    h.window.lstFiles->scrollTo(index);
    const QRect cell = h.window.lstFiles->visualRect(index);
    const QImage painted = h.window.lstFiles->viewport()->grab().toImage();
    const QColor seen = PixelAt(painted, {cell.right() - 2, cell.center().y()});
    const QColor expected =
        row == 21 ? h.window.lstFiles->palette().color(QPalette::Base) : BackgroundAt(h, row);
    QVERIFY2(ColourDistance(seen, expected) <= 6,
             qPrintable(QStringLiteral("row %1: %2 painted, %3 expected")
                            .arg(row)
                            .arg(seen.name(), expected.name())));
  }

  // Removing b frees its rows and leaves every other colour as it was; a
  // file put in its place differs from both neighbours.
  h.ClickRow(4);
  QTest::mouseClick(h.window.cmbRem, Qt::LeftButton);
  QVERIFY(!BackgroundAt(h, 4).isValid());
  QCOMPARE(BackgroundAt(h, 1), a);
  QCOMPARE(BackgroundAt(h, 6), d);
  QCOMPARE(BackgroundAt(h, 20), c);
  h.PickInput(h.File("e", 2 * kBytesPerSector));
  h.AddAt(0, 0, 4);
  QCOMPARE(h.NameAt(4), QStringLiteral("e"));
  QVERIFY(BackgroundAt(h, 4) != a);
  QVERIFY(BackgroundAt(h, 4) != d);
  QCOMPARE(BackgroundAt(h, 1), a);
}

void MapGlanceTest::coloursAreReadable_data() {
  QTest::addColumn<QString>("before");  // the palette the window is built with
  QTest::addColumn<QString>("after");   // the palette the desktop turns to, once runs are placed
  QTest::addColumn<QString>("sheet");
  QTest::addColumn<bool>("darkMap");
  QTest::newRow("light palette") << "light"
                                 << ""
                                 << "" << false;
  QTest::newRow("dark palette") << "dark"
                                << ""
                                << "" << true;
  QTest::newRow("turned dark while open") << "light"
                                          << "dark"
                                          << "" << true;
  QTest::newRow("turned light while open") << "dark"
                                           << "light"
                                           << "" << false;
  QTest::newRow("dark style sheet over a light palette") << "light"
                                                         << "" << kDarkSheet << true;
}

// Six runs placed apart wear six colours; each keeps the text of the
// palette the map is drawn with readable, stays on its base colour's side,
// light or dark, and is what the map paints.
void MapGlanceTest::coloursAreReadable() {
  QFETCH(QString, before);
  QFETCH(QString, after);
  QFETCH(QString, sheet);
  QFETCH(bool, darkMap);
  const auto turn = [](const QString& palette) {
    QApplication::setPalette(palette == "dark" ? DarkPalette()
                                               : QApplication::style()->standardPalette());
  };
  turn(before);
  qApp->setStyleSheet(sheet);
  Harness h;
  for (int i = 0; i < kShadeCount; ++i) {
    h.PickInput(h.File("f" + std::to_string(i), 3 * kBytesPerSector));
    h.AddAt(0, 10 * i, 1);
  }
  if (!after.isEmpty()) turn(after);

  // A new palette reaches the widgets through posted events.
  QTRY_COMPARE(h.window.lstFiles->palette().color(QPalette::Base).lightness() < 128, darkMap);
  const QPalette palette = h.window.lstFiles->palette();
  std::set<QRgb> seen;
  for (int i = 0; i < kShadeCount; ++i) {
    const int row = 1 + 10 * i * kSectorsPerCylinder;
    QCOMPARE(h.NameAt(row), Q("f" + std::to_string(i)));
    const QColor background = BackgroundAt(h, row);
    seen.insert(background.rgb());
    const double contrast = Contrast(background, palette.color(QPalette::Text));
    QVERIFY2(contrast >= 4.5,
             qPrintable(QStringLiteral("%1 on %2: contrast %3")
                            .arg(palette.color(QPalette::Text).name(), background.name())
                            .arg(contrast)));
    QCOMPARE(background.lightness() < 128, darkMap);

    const QModelIndex index = h.window.Map().Cell(row, MapColumn::Offset);
    h.window.lstFiles->scrollTo(index);
    const QRect cell = h.window.lstFiles->visualRect(index);
    const QImage painted = h.window.lstFiles->viewport()->grab().toImage();
    const QColor shown = PixelAt(painted, {cell.right() - 2, cell.center().y()});
    QVERIFY2(ColourDistance(shown, background) <= 6,
             qPrintable(QStringLiteral("row %1: %2 painted, %3 expected")
                            .arg(row)
                            .arg(shown.name(), background.name())));
  }
  QCOMPARE(seen.size(), size_t{kShadeCount});
}

void MapGlanceTest::hoverTellsTheRunsDetails() {
  Harness h;
  // "<b>" in a name must show as written, not as bold markup.
  const QString path = h.File("boot <b>bold<i>.bin", 1300);
  h.PickInput(path);
  h.AddAt(1, 0, 18);
  const QString details = path + "\n1" + kSep + "300 bytes when placed, 3 sectors reserved\n" +
                          "From H1 C0 S18 (byte 17" + kSep + "920), rows 36 to 38";

  for (int column = 0; column < static_cast<int>(MapColumn::Count); ++column) {
    QCOMPARE(TipAt(h, 37, static_cast<MapColumn>(column)), details);
  }
  QCOMPARE(TipAt(h, 36), details);
  QVERIFY(!h.window.Map().Cell(35, MapColumn::Filename).data(Qt::ToolTipRole).isValid());
  QVERIFY(!h.window.Map().Cell(39, MapColumn::Position).data(Qt::ToolTipRole).isValid());

  const QModelIndex cell = h.window.Map().Cell(37, MapColumn::Offset);
  h.window.lstFiles->scrollTo(cell);
  const QPoint centre = h.window.lstFiles->visualRect(cell).center();
  QCOMPARE(Plain(HoverTip(h.window.lstFiles->viewport(), centre)), details);

  h.ClickRow(38);
  QTest::mouseClick(h.window.cmbRem, Qt::LeftButton);
  QVERIFY(!h.window.Map().Cell(37, MapColumn::Offset).data(Qt::ToolTipRole).isValid());
}

void MapGlanceTest::aNameOnSeveralLinesShowsOnOne_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("shown");  // in the map
  QTest::addColumn<QString>("lines");  // in the tooltip, each line ended by "\n"
  const QString mark(QChar(0x00B6));
  QTest::newRow("line feed") << "two\nlines.bin"
                             << "two" + mark + "lines.bin"
                             << "two\nlines.bin";
  QTest::newRow("carriage return and line feed, one break") << "two\r\nlines"
                                                            << "two" + mark + "lines"
                                                            << "two\nlines";
  QTest::newRow("carriage return") << "two\rlines"
                                   << "two" + mark + "lines"
                                   << "two\nlines";
  QTest::newRow("two line feeds, two breaks") << "a\n\nb"
                                              << "a" + mark + mark + "b"
                                              << "a\n\nb";
  QTest::newRow("vertical tab and form feed") << "a\vb\fc"
                                              << "a" + mark + "b" + mark + "c"
                                              << "a\nb\nc";
  QTest::newRow("ends on a line feed") << "boot.bin\n"
                                       << "boot.bin" + mark << "boot.bin\n";
  QTest::newRow("a tab stays") << "a\tb"
                               << "a\tb"
                               << "a\tb";
}

// The map shows a name that holds line breaks on one line, with a mark for
// each break, and every row keeps its height: the map's rows are all as
// high as the first. The layout and the tooltip keep the name whole.
void MapGlanceTest::aNameOnSeveralLinesShowsOnOne() {
  QFETCH(QString, name);
  QFETCH(QString, shown);
  QFETCH(QString, lines);
  Harness h;
  QTreeView* map = h.window.lstFiles;
  const auto rowHeight = [&](int row) {
    return map->visualRect(h.window.Map().Cell(row, MapColumn::Filename)).height();
  };
  const int height = rowHeight(1);
  const int scrollRange = map->verticalScrollBar()->maximum();
  const QString path = h.File(name.toStdString(), 600);  // rows 1 and 2

  h.PickInput(path);
  h.AddAt(0, 0, 1);

  QVERIFY(h.dialogs.Messages.empty());
  for (const int row : {1, 2, 3}) QCOMPARE(rowHeight(row), height);
  QCOMPARE(map->verticalScrollBar()->maximum(), scrollRange);
  QCOMPARE(h.NameAt(1), shown);
  QCOMPARE(h.NameAt(2), shown);
  QCOMPARE(Q(h.window.CurrentLayout().Entry(1).DisplayName()), name);
  const QString tip = TipAt(h, 2);
  QVERIFY2(tip.startsWith(Q(h.dir.Path("")) + lines + "\n"), qPrintable(tip));
  map->scrollToBottom();
  QCOMPARE(rowHeight(kSectorsOnDisk), height);
}

// An empty file could take no row of the map, so none is placed: a layout
// that stores one keeps it without a place, its row free and unmarked.
void MapGlanceTest::anEmptyFileTakesNoRow() {
  Harness h;
  const QString empty = h.File("empty.bin", 0);
  const QString other = h.File("other.bin", 100);
  const std::string layout = WriteLayout(
      h.dir, "empty.dlf",
      {"",
       {{empty.toStdString(), "empty.bin", 0, 0, 7}, {other.toStdString(), "other.bin", 0, 0, 1}}});
  h.window.LoadLayoutFrom(Q(layout));
  QCOMPARE(h.dialogs.HeldShown.size(), size_t{1});
  const QList<HeldLine>& held = h.dialogs.HeldShown.front().Records;
  QCOMPARE(held.size(), 1);
  QCOMPARE(held.front().Name, QStringLiteral("empty.bin"));
  QVERIFY2(held.front().Why.contains("empty"), qPrintable(held.front().Why));
  QCOMPARE(h.OccupiedRows(), Rows(1, 1));
  ComeBack(h);
  QVERIFY(!HasIcon(h, 7, MapColumn::Filename));
  QVERIFY(!TipAt(h, 7).contains("empty.bin"));
}

void MapGlanceTest::changedFilesAreMarked_data() {
  QTest::addColumn<QString>("change");     // what happens to the 1300-byte file
  QTest::addColumn<bool>("beforeCreate");  // looked at by Create, not by coming back
  QTest::addColumn<QString>("what");       // the change as the tooltip says it; empty: no mark

  const QString grown =
      "it is 1" + kSep + "537 bytes now, more than the 1" + kSep + "536 bytes its 3 sectors hold";
  QTest::newRow("grown past its run, on coming back") << "grow" << false << grown;
  QTest::newRow("grown past its run, before Create") << "grow" << true << grown;
  QTest::newRow("deleted, on coming back") << "delete" << false << "the file is gone";
  QTest::newRow("deleted, before Create") << "delete" << true << "the file is gone";
  QTest::newRow("a folder in its place, on coming back")
      << "folder" << false << "it is a folder now";
  QTest::newRow("emptied, before Create")
      << "empty" << true << "it is empty now; it had 1" + kSep + "300 bytes";
  QTest::newRow("grown to fill its run, on coming back") << "fill" << false << "";
  QTest::newRow("shrunk, before Create") << "shrink" << true << "";
}

// A file of three sectors, rows 2 to 4, and another at rows 6 and 7 that
// stays as it was; both clear of row 1, whose boot sector is judged too.
void MapGlanceTest::changedFilesAreMarked() {
  QFETCH(QString, change);
  QFETCH(bool, beforeCreate);
  QFETCH(QString, what);
  const bool marked = !what.isEmpty();
  Harness h;
  QAbstractItemModelTester tester(&h.window.Map(),
                                  QAbstractItemModelTester::FailureReportingMode::QtTest);
  const QString boot = h.File("boot.bin", 1300);
  h.PickInput(boot);
  h.AddAt(0, 0, 2);
  h.PickInput(h.File("other.bin", 1000));
  h.AddAt(0, 0, 6);
  const QString otherTip = TipAt(h, 6);
  const std::string image = h.dir.Path("out.img");
  Harness::Type(h.window.txtFile, Q(image));
  QSignalSpy changed(&h.window.Map(), &QAbstractItemModel::dataChanged);

  const std::string file = boot.toStdString();
  if (change == "grow") std::filesystem::resize_file(file, 1537);
  if (change == "fill") std::filesystem::resize_file(file, 1536);
  if (change == "shrink") std::filesystem::resize_file(file, 10);
  if (change == "empty") std::filesystem::resize_file(file, 0);
  if (change == "delete" || change == "folder") std::filesystem::remove(file);
  if (change == "folder") std::filesystem::create_directory(file);
  QVERIFY(!HasIcon(h, 3, MapColumn::Filename));

  bool markedWhenCreateSpoke = false;
  h.dialogs.OnMessage = [&](const Message&) {
    markedWhenCreateSpoke = HasIcon(h, 2, MapColumn::Filename);
  };
  if (beforeCreate) {
    QTest::mouseClick(h.window.cmbCreate, Qt::LeftButton);
  } else {
    ComeBack(h);
  }

  for (int row = 2; row <= 4; ++row) {
    QCOMPARE(HasIcon(h, row, MapColumn::Filename), marked);
    QVERIFY(!HasIcon(h, row, MapColumn::Position));
    QVERIFY(!HasIcon(h, row, MapColumn::S));
  }
  QVERIFY(!HasIcon(h, 6, MapColumn::Filename));
  QCOMPARE(TipAt(h, 7), otherTip);
  const QString details = Q(RunText(h.window.CurrentLayout(), 1, kSep.toStdString()));
  const QString expectedTip =
      marked ? "Changed since it was placed: " + what +
                   ".\nCreate will refuse it: remove it and add it again.\n" + details
             : details;
  QCOMPARE(TipAt(h, 3), expectedTip);
  QCOMPARE(TipAt(h, 3, MapColumn::Filename), expectedTip);

  // Only the rows whose mark changed are signalled.
  QCOMPARE(changed.count(), marked ? 1 : 0);
  if (marked) QCOMPARE(SignalledRows(changed.takeFirst()), qMakePair(2, 4));

  if (beforeCreate) {
    QCOMPARE(h.dialogs.Messages.size(), size_t{1});
    const std::string& text = h.dialogs.Messages[0].Text;
    if (marked) {
      QVERIFY2(text.starts_with(kImageFailedText), text.c_str());
      QVERIFY2(markedWhenCreateSpoke, "the mark came after Create's message");
      QVERIFY(!std::filesystem::exists(image));
    } else {
      QCOMPARE(text, std::string(kImageCreatedText));
    }
  }

  // A look with nothing new changes nothing; the file put back takes the
  // mark away again.
  const auto lookAgain = [&] {
    if (beforeCreate) {
      QTest::mouseClick(h.window.cmbCreate, Qt::LeftButton);
    } else {
      ComeBack(h);
    }
  };
  lookAgain();
  QCOMPARE(changed.count(), 0);
  if (!marked) return;
  if (change == "folder") std::filesystem::remove(file);
  h.dir.Write("boot.bin", 1300);
  lookAgain();
  QVERIFY(!HasIcon(h, 2, MapColumn::Filename));
  QCOMPARE(TipAt(h, 3), details);
  QCOMPARE(changed.count(), 1);
  QCOMPARE(SignalledRows(changed.takeFirst()), qMakePair(2, 4));
}

// After a Load the slots name other files: a mark of the file that held
// slot 1 before must not land on the one that holds it now.
void MapGlanceTest::marksDoNotOutliveALoad() {
  Harness h;
  const QString gone = h.File("gone.bin", 600);
  h.PickInput(gone);
  h.AddAt(0, 0, 1);
  std::filesystem::remove(gone.toStdString());
  ComeBack(h);
  QVERIFY(HasIcon(h, 1, MapColumn::Filename));

  const std::string kept = h.dir.Write("kept.bin", 600);
  const EncodedLayout encoded = EncodeLayoutFile({"out.img", {{kept, "kept.bin", 0, 0, 1}}});
  QVERIFY(!encoded.Error);
  const std::string file =
      h.dir.Write("kept.dlf", std::vector<char>(encoded.Bytes.begin(), encoded.Bytes.end()));
  h.dialogs.Pick({Q(file), QStringLiteral("kept.dlf")});
  QTest::mouseClick(h.window.cmbLoad, Qt::LeftButton);

  QVERIFY(h.dialogs.Messages.empty());
  QCOMPARE(h.NameAt(1), QStringLiteral("kept.bin"));
  QVERIFY(!HasIcon(h, 1, MapColumn::Filename));
  QVERIFY(!TipAt(h, 1).startsWith(QStringLiteral("Changed")));
  QVERIFY(BackgroundAt(h, 1).isValid());
}

// A layout file that cannot be loaded leaves the layout as it was, and
// every run keeps the colour it wears. Slot 7 starts from the shade of
// slot 1; placed before it, it took another.
void MapGlanceTest::aLoadThatFailsKeepsTheColours() {
  Harness h;
  const QString input = h.File("one.bin", 100);
  h.PickInput(input);
  for (const int row : {3, 37, 39, 41, 43, 45, 1}) {
    const SectorAddress at = AddressOfRow(row);
    h.AddAt(at.Head, at.Cylinder, at.Sector);
  }
  QVERIFY(h.dialogs.Messages.empty());
  QCOMPARE(h.window.CurrentLayout().FileCount(), int16_t{7});
  QMap<int, QColor> before;
  for (const int row : {1, 3, 37, 39, 41, 43, 45}) before[row] = BackgroundAt(h, row);

  const std::string damaged = h.dir.Write("short.dlf", std::vector<char>(kLayoutHeaderSize - 1));
  h.dialogs.Pick({Q(damaged), QStringLiteral("short.dlf")});
  QTest::mouseClick(h.window.cmbLoad, Qt::LeftButton);

  QCOMPARE(h.dialogs.Messages.size(), size_t{1});
  QCOMPARE(h.window.CurrentLayout().FileCount(), int16_t{7});
  for (auto at = before.cbegin(); at != before.cend(); ++at) {
    QCOMPARE(BackgroundAt(h, at.key()), at.value());
  }
}

// The Filename heading, and only it, tells the free space as the layout
// stands now: worked out when asked, never kept from an earlier look. The
// wording of every case is the core's own and tested there.
void MapGlanceTest::headingTellsTheFreeSpace() {
  Harness h;
  const int filename = static_cast<int>(MapColumn::Filename);
  QHeaderView* header = h.window.lstFiles->header();
  const QPoint onHeading(header->sectionViewportPosition(filename) + 10, header->height() / 2);
  const auto tip = [&] {
    return h.window.Map().headerData(filename, Qt::Horizontal, Qt::ToolTipRole).toString();
  };
  const QString empty =
      "2880 sectors free.\nLargest free run: 2880 sectors from H0 C0 S1, rows 1 to 2880.";
  QCOMPARE(tip(), empty);

  h.PickInput(h.File("f", 3 * kBytesPerSector));
  h.AddAt(1, 2, 10);  // rows 100 to 102
  QVERIFY(h.dialogs.Messages.empty());
  const QString oneFile =
      "2877 sectors free.\nLargest free run: 2778 sectors from H1 C2 S13, rows 103 to 2880.";
  QCOMPARE(tip(), oneFile);
  QCOMPARE(HoverTip(header->viewport(), onHeading), oneFile);
  for (int column = 0; column < static_cast<int>(MapColumn::Count); ++column) {
    if (column == filename) continue;
    QVERIFY(!h.window.Map().headerData(column, Qt::Horizontal, Qt::ToolTipRole).isValid());
  }

  h.ClickRow(101);
  QTest::mouseClick(h.window.cmbRem, Qt::LeftButton);
  QCOMPARE(tip(), empty);
}

}  // namespace sectorsmith

QTEST_MAIN(sectorsmith::MapGlanceTest)
#include "map_glance_test.moc"
