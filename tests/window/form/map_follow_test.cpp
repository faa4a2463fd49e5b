// The map follows the user: an address chosen in the three lists, a file
// just added and a layout just loaded are on screen, however far down the
// disk they lie.

#include <QTest>

#include "files/store/layout_file.h"
#include "window_harness.h"

namespace sectorsmith {
namespace {

// Steps to `text` with the arrow keys, as a user does on a closed list:
// each step is a choice of its own.
void Choose(QComboBox* list, const QString& text) {
  const int target = list->findText(text);
  QVERIFY2(target >= 0, qPrintable(text));
  list->setFocus();
  while (list->currentIndex() != target) {
    const int before = list->currentIndex();
    QTest::keyClick(list, before < target ? Qt::Key_Down : Qt::Key_Up);
    QVERIFY(list->currentIndex() != before);
  }
}

bool OnScreen(QTreeView* view, const QModelIndex& cell) {
  return view->visualRect(cell).intersects(view->viewport()->rect());
}

}  // namespace

class MapFollowTest : public QObject {
  Q_OBJECT

 private slots:
  void theRowShows_data();
  void theRowShows();
};

void MapFollowTest::theRowShows_data() {
  QTest::addColumn<QStringList>("steps");
  QTest::addColumn<int>("row");      // the map row that must show at the end
  QTest::addColumn<bool>("marked");  // whether it is also the selected, current row
  QTest::newRow("head 1") << QStringList{"choose cboHead 1"} << 19 << true;
  QTest::newRow("cylinder 40") << QStringList{"choose cboCyl 40"} << 1441 << true;
  QTest::newRow("sector 18") << QStringList{"choose cboSector 18"} << 18 << true;
  QTest::newRow("the last sector, one list after another")
      << QStringList{"choose cboCyl 79", "choose cboHead 1", "choose cboSector 18"} << 2880 << true;
  QTest::newRow("back up from the end of the map")
      << QStringList{"bottom", "choose cboSector 2"} << 2 << true;
  QTest::newRow("added at H1 C1 S5") << QStringList{"add 1 1 5"} << 59 << false;
  QTest::newRow("added at the end of the disk, the map scrolled elsewhere")
      << QStringList{"choose cboCyl 20", "add 1 79 17"} << 2879 << false;
  QTest::newRow("loaded: the first slot's run") << QStringList{"load"} << 2181 << false;
  QTest::newRow("loaded while the map shows its end")
      << QStringList{"bottom", "load"} << 2181 << false;
}

void MapFollowTest::theRowShows() {
  QFETCH(QStringList, steps);
  QFETCH(int, row);
  QFETCH(bool, marked);
  Harness h;
  const QString input = h.File("a.bin", 1000);
  // Slot 1, the first run, at H1 C60 S3; slot 2 at the top, where the map
  // starts.
  const std::string layout = WriteLayout(h.dir, "far.dlf",
                                         {h.dir.Path("far.img"),
                                          {{input.toStdString(), "a.bin", 1, 60, 3},
                                           {input.toStdString(), "a.bin", 0, 0, 1}}});
  h.PickInput(input);
  QTreeView* const map = h.window.lstFiles;
  for (const QString& step : steps) {
    const QStringList words = step.split(QLatin1Char(' '));
    if (words[0] == "choose") {
      Choose(h.window.findChild<QComboBox*>(words[1]), words[2]);
    } else if (words[0] == "add") {
      h.AddAt(words[1].toInt(), words[2].toInt(), words[3].toInt());
      QVERIFY(h.dialogs.Messages.empty());
    } else if (words[0] == "bottom") {
      map->scrollToBottom();
    } else if (words[0] == "load") {
      h.dialogs.Pick({Q(layout), QStringLiteral("far.dlf")});
      QTest::mouseClick(h.window.cmbLoad, Qt::LeftButton);
      QCOMPARE(h.window.CurrentLayout().FileCount(), 2);
      QCOMPARE(h.OccupiedRows().front(), 1);
    }
  }
  QVERIFY(!QTest::currentTestFailed());

  const QModelIndex cell = h.window.Map().Cell(row, MapColumn::Position);
  QVERIFY2(OnScreen(map, cell), qPrintable(QStringLiteral("row %1 is off screen").arg(row)));
  // The rest of the map moved with it: row 1 is no longer shown, unless
  // the row is near it.
  if (row > 40) QVERIFY(!OnScreen(map, h.window.Map().Cell(1, MapColumn::Position)));
  const QModelIndexList selected = map->selectionModel()->selectedRows();
  if (marked) {
    QCOMPARE(map->currentIndex().row(), row - 1);
    QCOMPARE(selected.size(), 1);
    QCOMPARE(SectorMapModel::MapRow(selected.front()), row);
  } else {
    // Only shown: what the user had selected stays selected.
    for (const QModelIndex& each : selected) QVERIFY(SectorMapModel::MapRow(each) != row);
  }
}

}  // namespace sectorsmith

QTEST_MAIN(sectorsmith::MapFollowTest)
#include "map_follow_test.moc"
