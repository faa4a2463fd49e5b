// Undo and redo of Add, Remove and Load from the keyboard: each puts back
// the map, the table, the output box and the colours exactly as they were.

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBrush>
#include <QIcon>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include "files/store/layout_file.h"
#include "window_harness.h"

namespace sectorsmith {
namespace {

// Everything the map shows of each row, one text a row: the cells, the
// background, the tooltip and whether the Filename cell wears the mark of
// a changed input; then the free space over the Filename heading.
QStringList Look(frmMain& window) {
  SectorMapModel& map = window.Map();
  QStringList rows;
  for (int row = 1; row <= kSectorsOnDisk; ++row) {
    QStringList parts;
    for (int column = 0; column < static_cast<int>(MapColumn::Count); ++column) {
      parts << map.Cell(row, MapColumn(column)).data().toString();
    }
    const QModelIndex name = map.Cell(row, MapColumn::Filename);
    const QVariant background = name.data(Qt::BackgroundRole);
    parts << (background.isValid() ? background.value<QBrush>().color().name() : QString());
    parts << name.data(Qt::ToolTipRole).toString();
    parts << (name.data(Qt::DecorationRole).value<QIcon>().isNull() ? "" : "marked");
    rows << parts.join(QLatin1Char('|'));
  }
  rows << map.headerData(int(MapColumn::Filename), Qt::Horizontal, Qt::ToolTipRole).toString();
  return rows;
}

// What one state of the window is, as the user sees it and as the layout holds it.
struct Seen {
  QStringList Map;
  QString Output;
  Layout Content;
};

Seen See(frmMain& window) { return {Look(window), window.txtFile->text(), window.CurrentLayout()}; }

void Activate(frmMain& window) {
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
}

const QKeySequence kUndo(Qt::CTRL | Qt::Key_Z);
const QKeySequence kRedo(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
const QKeySequence kRedoToo(Qt::CTRL | Qt::Key_Y);

void Press(QWidget* focus, const QKeySequence& keys) {
  const QKeyCombination combination = keys[0];
  QTest::keyClick(focus, combination.key(), combination.keyboardModifiers());
}

}  // namespace

class UndoRedoTest : public QObject {
  Q_OBJECT

 private slots:
  void eachStepBackAndForth_data();
  void eachStepBackAndForth();
  void marksComeBackAsTheyWere();
  void undoTellsTheViewsOnlyTheRowsItChanges();
  void undoingToTheSavedLayoutClearsTheMark();
  void whatIsNoStep_data();
  void whatIsNoStep();
  void theBoxesKeepTheirOwnUndo_data();
  void theBoxesKeepTheirOwnUndo();
  void undoAfterLoadWhereverTheFocusIs_data();
  void undoAfterLoadWhereverTheFocusIs();
};

void UndoRedoTest::eachStepBackAndForth_data() {
  QTest::addColumn<QKeySequence>("redo");
  QTest::addColumn<QString>("focus");
  QTest::newRow("Ctrl+Shift+Z, on the map") << kRedo << "lstFiles";
  QTest::newRow("Ctrl+Y, on Add") << kRedoToo << "cmbAdd";
  QTest::newRow("Ctrl+Shift+Z, on a list") << kRedo << "cboCyl";
}

// Two files placed side by side (so they wear different colours), the
// first removed, a layout loaded over it all, the output box changed
// between the steps; then every step undone to the start and redone to
// the end. Between undo and redo the inputs change on disk: redo puts the
// state back as it was after the step, without measuring them again.
void UndoRedoTest::eachStepBackAndForth() {
  QFETCH(QKeySequence, redo);
  QFETCH(QString, focus);
  Harness h;
  Activate(h.window);
  TempDir elsewhere;
  const std::string stored = elsewhere.Write("stored.bin", 2000);
  const std::string layout =
      WriteLayout(elsewhere, "other.dlf", {"disk.img", {{"stored.bin", "stored", 1, 79, 10}}});
  const QString first = h.File("first.bin", 1300), second = h.File("second.bin", 600);
  std::vector<Seen> before, after;

  Harness::Type(h.window.txtFile, QStringLiteral("a.img"));
  before.push_back(See(h.window));
  h.PickInput(first);
  h.AddAt(0, 0, 1);
  after.push_back(See(h.window));

  before.push_back(See(h.window));
  h.PickInput(second);
  h.AddAt(0, 0, 4);
  after.push_back(See(h.window));
  QVERIFY(after.back().Map[0].split('|')[6] != after.back().Map[3].split('|')[6]);

  h.ClickRow(2);
  before.push_back(See(h.window));
  QTest::mouseClick(h.window.cmbRem, Qt::LeftButton);
  after.push_back(See(h.window));

  Harness::Type(h.window.txtFile, QStringLiteral("b.img"));
  before.push_back(See(h.window));
  h.dialogs.Pick({Q(layout), QStringLiteral("other.dlf")});
  QTest::mouseClick(h.window.cmbLoad, Qt::LeftButton);
  after.push_back(See(h.window));
  QCOMPARE(h.window.txtFile->text(), QStringLiteral("disk.img"));
  QVERIFY(h.dialogs.Messages.empty());
  QCOMPARE(h.window.UndoSteps().count(), 4);

  auto* keys = h.window.findChild<QWidget*>(focus);
  keys->setFocus();
  QCOMPARE(QApplication::focusWidget(), keys);
  for (int step = 3; step >= 0; --step) {
    Press(keys, kUndo);
    const Seen now = See(h.window);
    QCOMPARE(now.Map, before[step].Map);
    QCOMPARE(now.Output, before[step].Output);
    QVERIFY2(now.Content == before[step].Content, qPrintable(QString::number(step)));
  }
  Press(keys, kUndo);  // nothing left to undo
  QCOMPARE(See(h.window).Map, before[0].Map);

  std::filesystem::resize_file(first.toStdString(), 9000);
  std::filesystem::remove(second.toStdString());
  std::filesystem::remove(stored);
  for (int step = 0; step < 4; ++step) {
    Press(keys, redo);
    const Seen now = See(h.window);
    QCOMPARE(now.Map, after[step].Map);
    QCOMPARE(now.Output, after[step].Output);
    QVERIFY2(now.Content == after[step].Content, qPrintable(QString::number(step)));
  }
  QVERIFY(h.dialogs.Messages.empty());
  QCOMPARE(h.window.UndoSteps().index(), 4);
}

// The marks of inputs that changed since they were placed come back with
// the layout when a Load is undone: one on a run whose file is gone, and
// one on the run of a file that grew past its sectors.
void UndoRedoTest::marksComeBackAsTheyWere() {
  Harness h;
  Activate(h.window);
  const QString gone = h.File("gone.bin", 1000);
  const QString grown = h.File("grown.bin", 100);
  h.PickInput(gone);
  h.AddAt(0, 0, 1);
  h.PickInput(grown);
  h.AddAt(0, 1, 1);
  QVERIFY(std::filesystem::remove(gone.toStdString()));
  h.dir.Write("grown.bin", 1000);
  h.window.Map().RecheckInputs();
  const QStringList marked = Look(h.window);
  QVERIFY(marked[0].endsWith(QStringLiteral("|marked")));
  QVERIFY(marked[36].endsWith(QStringLiteral("|marked")));

  const std::string other = WriteLayout(h.dir, "other.dlf", {"", {}});
  h.dialogs.Pick({Q(other), QStringLiteral("other.dlf")});
  QTest::mouseClick(h.window.cmbLoad, Qt::LeftButton);
  const QStringList loaded = Look(h.window);
  QCOMPARE(h.dialogs.UnsavedQuestions, 1);
  QCOMPARE(h.OccupiedRows(), QList<int>{});
  h.window.lstFiles->setFocus();
  Press(h.window.lstFiles, kUndo);
  QCOMPARE(Look(h.window), marked);
  Press(h.window.lstFiles, kRedo);
  QCOMPARE(Look(h.window), loaded);
  Press(h.window.lstFiles, kUndo);
  QCOMPARE(Look(h.window), marked);
}

// Undo of an Add or a Remove signals the rows of that run and no others,
// so the map keeps its selection and scroll position; undo of a Load
// signals the rows from the first to the last that differ.
void UndoRedoTest::undoTellsTheViewsOnlyTheRowsItChanges() {
  Harness h;
  QAbstractItemModelTester tester(&h.window.Map(),
                                  QAbstractItemModelTester::FailureReportingMode::QtTest);
  h.PickInput(h.File("a.bin", 1300));
  h.AddAt(0, 1, 1);  // rows 37 to 39
  h.PickInput(h.File("b.bin", 100));
  h.AddAt(1, 79, 18);  // row 2880
  h.ClickRow(2880);
  h.window.lstFiles->setFocus();
  QSignalSpy changed(&h.window.Map(), &QAbstractItemModel::dataChanged);
  QSignalSpy reset(&h.window.Map(), &QAbstractItemModel::modelReset);
  const auto rows = [&] {
    const QList<QVariant> arguments = changed.takeFirst();
    return qMakePair(arguments[0].toModelIndex().row() + 1, arguments[1].toModelIndex().row() + 1);
  };

  QTest::mouseClick(h.window.cmbRem, Qt::LeftButton);
  changed.clear();
  Press(h.window.lstFiles, kUndo);  // the Remove
  QCOMPARE(changed.count(), 1);
  QCOMPARE(rows(), qMakePair(2880, 2880));
  QCOMPARE(h.window.lstFiles->selectionModel()->selectedRows().size(), 1);
  Press(h.window.lstFiles, kUndo);  // the second Add
  Press(h.window.lstFiles, kUndo);  // the first Add
  QCOMPARE(changed.count(), 2);
  QCOMPARE(rows(), qMakePair(2880, 2880));
  QCOMPARE(rows(), qMakePair(37, 39));
  QCOMPARE(reset.count(), 0);
  QCOMPARE(h.OccupiedRows(), QList<int>{});
}

// The mark of unsaved work goes exactly when undo or redo comes back to
// the layout last saved.
void UndoRedoTest::undoingToTheSavedLayoutClearsTheMark() {
  Harness h;
  h.PickInput(h.File("a.bin", 600));
  h.AddAt(0, 0, 1);
  h.PickInput(h.File("b.bin", 600));
  h.AddAt(0, 0, 5);
  h.dialogs.Pick({Q(h.dir.Path("saved.dlf")), QStringLiteral("saved.dlf")});
  QTest::mouseClick(h.window.cmbSave, Qt::LeftButton);
  QVERIFY(!h.window.HasUnsavedChanges());
  h.ClickRow(5);
  QTest::mouseClick(h.window.cmbRem, Qt::LeftButton);
  QVERIFY(h.window.HasUnsavedChanges());
  h.window.lstFiles->setFocus();

  const struct {
    QKeySequence Keys;
    bool Unsaved;
  } presses[] = {{kUndo, false}, {kUndo, true}, {kRedo, false}, {kRedoToo, true}, {kUndo, false}};
  for (const auto& press : presses) {
    Press(h.window.lstFiles, press.Keys);
    QCOMPARE(h.window.HasUnsavedChanges(), press.Unsaved);
  }
  // Closing at the saved layout asks nothing.
  h.window.close();
  QCOMPARE(h.dialogs.UnsavedQuestions, 0);
  QVERIFY(!h.window.isVisible());
}

void UndoRedoTest::whatIsNoStep_data() {
  QTest::addColumn<QString>("action");
  QTest::newRow("Create, which wrote a file") << "create";
  QTest::newRow("a refused Add") << "refused add";
  QTest::newRow("Add of a missing file") << "missing add";
  QTest::newRow("Remove on a free row") << "free remove";
  QTest::newRow("a Load that cannot read its file") << "broken load";
  QTest::newRow("a cancelled Load") << "cancelled load";
  QTest::newRow("Save") << "save";
}

// None of these touches the steps: undo still undoes the Add before them,
// and redo still redoes what was undone.
void UndoRedoTest::whatIsNoStep() {
  QFETCH(QString, action);
  Harness h;
  const QString a = h.File("a.bin", 600);
  h.PickInput(a);
  h.AddAt(0, 0, 1);
  h.PickInput(h.File("b.bin", 600));
  h.AddAt(0, 0, 5);
  h.window.lstFiles->setFocus();
  Press(h.window.lstFiles, kUndo);
  const Seen undone = See(h.window);
  Harness::Type(h.window.txtFile, Q(h.dir.Path("out.img")));

  if (action == "create") {
    QTest::mouseClick(h.window.cmbCreate, Qt::LeftButton);
    QVERIFY(std::filesystem::exists(h.dir.Path("out.img")));
  } else if (action == "refused add") {
    h.PickInput(a);
    h.AddAt(0, 0, 2);
    QCOMPARE(h.dialogs.Messages.back().Text,
             std::string(kNoSpaceText) + "\nIts rows 2 to 3 overlap \"a.bin\" at rows 1 to 2.");
  } else if (action == "missing add") {
    Harness::Type(h.window.txtImage, Q(h.dir.Path("missing.bin")));
    h.AddAt(0, 1, 1);
    QCOMPARE(h.dialogs.Messages.size(), size_t{1});
  } else if (action == "free remove") {
    h.ClickRow(100);
    QTest::mouseClick(h.window.cmbRem, Qt::LeftButton);
  } else if (action == "broken load" || action == "cancelled load") {
    if (action == "broken load") {
      h.dialogs.Pick({Q(h.dir.Write("broken.dlf", 10)), QStringLiteral("broken.dlf")});
    }
    h.dialogs.AnswerUnsaved(UnsavedAnswer::Discard);
    QTest::mouseClick(h.window.cmbLoad, Qt::LeftButton);
  } else if (action == "save") {
    h.dialogs.Pick({Q(h.dir.Path("saved.dlf")), QStringLiteral("saved.dlf")});
    QTest::mouseClick(h.window.cmbSave, Qt::LeftButton);
    QVERIFY(std::filesystem::exists(h.dir.Path("saved.dlf")));
  }

  QCOMPARE(h.window.UndoSteps().count(), 2);
  QCOMPARE(h.window.UndoSteps().index(), 1);
  QCOMPARE(Look(h.window), undone.Map);
  h.window.lstFiles->setFocus();
  Press(h.window.lstFiles, kRedo);
  QCOMPARE(h.OccupiedRows(), Rows(1, 2) + Rows(5, 6));
  Press(h.window.lstFiles, kUndo);
  Press(h.window.lstFiles, kUndo);
  QCOMPARE(h.OccupiedRows(), QList<int>{});
}

void UndoRedoTest::theBoxesKeepTheirOwnUndo_data() {
  QTest::addColumn<QString>("box");
  QTest::newRow("output box") << "txtFile";
  QTest::newRow("input box") << "txtImage";
}

// In a path box the keys undo and redo its typing, as in any text box;
// the layout's steps stay where they were, with one to undo and one to redo.
void UndoRedoTest::theBoxesKeepTheirOwnUndo() {
  QFETCH(QString, box);
  Harness h;
  Activate(h.window);
  h.PickInput(h.File("a.bin", 600));
  h.AddAt(0, 0, 1);
  h.AddAt(0, 0, 5);
  h.window.lstFiles->setFocus();
  Press(h.window.lstFiles, kUndo);
  auto* text = h.window.findChild<QLineEdit*>(box);
  text->setFocus();
  text->end(false);
  const QString was = text->text();
  QTest::keyClicks(text, QStringLiteral("xyz"));

  Press(text, kUndo);
  QCOMPARE(text->text(), was);
  QCOMPARE(h.OccupiedRows(), Rows(1, 2));
  Press(text, kRedoToo);
  QCOMPARE(text->text(), was + "xyz");
  Press(text, kUndo);
  Press(text, kRedo);
  QCOMPARE(text->text(), was + "xyz");
  QCOMPARE(h.OccupiedRows(), Rows(1, 2));
  QCOMPARE(h.window.UndoSteps().index(), 1);
}

void UndoRedoTest::undoAfterLoadWhereverTheFocusIs_data() {
  QTest::addColumn<QString>("focus");
  QTest::addColumn<bool>("typed");
  // The output box is where the window opens, and Load sets its text,
  // which leaves it no typing of its own to undo.
  QTest::newRow("output box, as the window opens") << "txtFile" << false;
  QTest::newRow("input box, nothing typed") << "txtImage" << false;
  QTest::newRow("input box, typed before the Load") << "txtImage" << true;
  QTest::newRow("Load") << "cmbLoad" << false;
  QTest::newRow("the map") << "lstFiles" << false;
}

// Ctrl+Z right after a Load undoes the Load, whichever control has the
// keys: a box takes the key only while it has typing of its own to undo,
// which goes back first, and the Load with the next press.
void UndoRedoTest::undoAfterLoadWhereverTheFocusIs() {
  QFETCH(QString, focus);
  QFETCH(bool, typed);
  Harness h;
  Activate(h.window);
  h.PickInput(h.File("a.bin", 600));
  h.AddAt(0, 0, 1);
  const Seen before = See(h.window);
  const std::string layout = WriteLayout(
      h.dir, "other.dlf", {"disk.img", {{h.dir.Path("b.bin"), "b.bin", 0, 1, 1}}});
  h.dir.Write("b.bin", 100);
  auto* keys = h.window.findChild<QWidget*>(focus);
  keys->setFocus();
  const QString input = h.window.txtImage->text();
  if (typed) QTest::keyClicks(keys, QStringLiteral("xyz"));
  h.dialogs.Pick({Q(layout), QStringLiteral("other.dlf")});
  h.window.cmbLoad->click();
  QCOMPARE(h.OccupiedRows(), QList<int>{37});
  QCOMPARE(QApplication::focusWidget(), keys);

  Press(keys, kUndo);
  if (typed) {
    QCOMPARE(h.OccupiedRows(), QList<int>{37});
    QCOMPARE(h.window.txtImage->text(), input);
    Press(keys, kUndo);
  }
  const Seen now = See(h.window);
  QCOMPARE(now.Map, before.Map);
  QCOMPARE(now.Output, before.Output);
  QVERIFY(now.Content == before.Content);
  // Redo takes the same road back: the box's typing first.
  Press(keys, kRedo);
  if (typed) {
    QCOMPARE(h.window.txtImage->text(), input + "xyz");
    Press(keys, kRedo);
  }
  QCOMPARE(h.OccupiedRows(), QList<int>{37});
  QCOMPARE(h.window.txtFile->text(), QStringLiteral("disk.img"));
}

}  // namespace sectorsmith

QTEST_MAIN(sectorsmith::UndoRedoTest)
#include "undo_redo_test.moc"
