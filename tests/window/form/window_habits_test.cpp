// The habits users bring to a window like this one: double-click on the
// map, the keyboard, and files dropped from elsewhere.

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <memory>

#include "files/store/layout_file.h"
#include "layout/map_notes.h"
#include "window_harness.h"

namespace sectorsmith {
namespace {

void Activate(frmMain& window) {
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
}

QStringList Address(frmMain& w) {
  return {w.cboHead->currentText(), w.cboCyl->currentText(), w.cboSector->currentText()};
}

void DoubleClickRow(Harness& h, int mapRow, MapColumn column) {
  const QModelIndex index = h.window.Map().Cell(mapRow, column);
  h.window.lstFiles->scrollTo(index);
  const QPoint centre = h.window.lstFiles->visualRect(index).center();
  // The press and release before the double-click event, as a real mouse
  // sends them.
  QTest::mouseClick(h.window.lstFiles->viewport(), Qt::LeftButton, {}, centre);
  QTest::mouseDClick(h.window.lstFiles->viewport(), Qt::LeftButton, {}, centre);
}

// What a file manager hands over: the files as URLs, and the same as text.
std::unique_ptr<QMimeData> FilesDragged(const QStringList& paths) {
  auto mime = std::make_unique<QMimeData>();
  QList<QUrl> urls;
  QStringList text;
  for (const QString& path : paths) {
    urls << (path.contains(QStringLiteral("://")) ? QUrl(path) : QUrl::fromLocalFile(path));
    text << urls.back().toString();
  }
  mime->setUrls(urls);
  mime->setText(text.join(QLatin1Char('\n')));
  return mime;
}

struct DropResult {
  Qt::DropAction Proposed = Qt::IgnoreAction;  // what the source asked for
  bool EnterAccepted = false;
  Qt::DropAction EnterAction = Qt::IgnoreAction;  // what the pointer shows
  bool DropAccepted = false;
  Qt::DropAction Action = Qt::IgnoreAction;
};

// A drag that enters `target`, moves on it and is dropped there, as Qt
// hands the events to the widget under the pointer. Shift held down asks
// for a move.
DropResult Drop(QWidget* target, const QMimeData& mime,
                Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) {
  const QPoint at = target->rect().center();
  constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
  DropResult result;
  QDragEnterEvent enter(at, actions, &mime, Qt::LeftButton, kShift);
  result.Proposed = enter.proposedAction();
  QApplication::sendEvent(target, &enter);
  result.EnterAccepted = enter.isAccepted();
  result.EnterAction = enter.dropAction();
  QDragMoveEvent move(at, actions, &mime, Qt::LeftButton, kShift);
  QApplication::sendEvent(target, &move);
  QDropEvent drop(at, actions, &mime, Qt::LeftButton, kShift);
  QApplication::sendEvent(target, &drop);
  result.DropAccepted = drop.isAccepted();
  result.Action = drop.dropAction();
  // A dropped layout file is loaded once the drop has returned.
  QCoreApplication::processEvents();
  return result;
}

QWidget* Target(frmMain& w, const QString& name) {
  if (name == QLatin1String("txtImage")) return w.txtImage;
  if (name == QLatin1String("txtFile")) return w.txtFile;
  return &w;
}

}  // namespace

class WindowHabitsTest : public QObject {
  Q_OBJECT

 private slots:
  void doubleClickPicksTheRowsAddress_data();
  void doubleClickPicksTheRowsAddress();
  void deleteRemovesTheSelectedRunOnlyFromTheMap();
  void enterInTheInputBoxAdds_data();
  void enterInTheInputBoxAdds();
  void accessKeysPressTheButtons_data();
  void accessKeysPressTheButtons();
  void aDroppedFileBecomesTheInput_data();
  void aDroppedFileBecomesTheInput();
  void dropsThatAreNotOneFileAreRefused_data();
  void dropsThatAreNotOneFileAreRefused();
  void aDroppedLayoutFileLoadsAsLoadWould_data();
  void aDroppedLayoutFileLoadsAsLoadWould();
  void theMapsMenuFromTheKeyboard_data();
  void theMapsMenuFromTheKeyboard();
  void tabRunsThroughTheWindow();
};

void WindowHabitsTest::doubleClickPicksTheRowsAddress_data() {
  QTest::addColumn<int>("row");
  QTest::addColumn<int>("column");
  QTest::addColumn<QStringList>("address");
  QTest::newRow("first row") << 1 << int(MapColumn::Position) << QStringList{"0", "0", "1"};
  QTest::newRow("last sector of a track")
      << 18 << int(MapColumn::Offset) << QStringList{"0", "0", "18"};
  QTest::newRow("first of head 1") << 19 << int(MapColumn::Filename) << QStringList{"1", "0", "1"};
  QTest::newRow("first of cylinder 1") << 37 << int(MapColumn::S) << QStringList{"0", "1", "1"};
  QTest::newRow("inside a placed run") << 102 << int(MapColumn::H) << QStringList{"1", "2", "12"};
  QTest::newRow("last row") << 2880 << int(MapColumn::C) << QStringList{"1", "79", "18"};
}

// A run sits at rows 100 to 104 (H1 C2 S10 on); double-clicking any row
// picks that row's own sector, and Add then starts there.
void WindowHabitsTest::doubleClickPicksTheRowsAddress() {
  QFETCH(int, row);
  QFETCH(int, column);
  QFETCH(QStringList, address);
  Harness h;
  h.PickInput(h.File("run.bin", 5 * kBytesPerSector));
  h.AddAt(1, 2, 10);
  QCOMPARE(h.OccupiedRows(), Rows(100, 104));
  h.window.cboSector->setCurrentText(QStringLiteral("7"));

  DoubleClickRow(h, row, static_cast<MapColumn>(column));

  QCOMPARE(Address(h.window), address);
  QCOMPARE(h.OccupiedRows(), Rows(100, 104));  // a double-click places nothing
  if (row >= 100 && row <= 104) return;
  h.PickInput(h.File("one.bin", 10));
  QTest::mouseClick(h.window.cmbAdd, Qt::LeftButton);
  QVERIFY(h.dialogs.Messages.empty());
  QCOMPARE(h.NameAt(row), QStringLiteral("one.bin"));
}

void WindowHabitsTest::deleteRemovesTheSelectedRunOnlyFromTheMap() {
  Harness h;
  Activate(h.window);
  h.PickInput(h.File("a.bin", 3 * kBytesPerSector));
  h.AddAt(0, 0, 1);
  h.PickInput(h.File("b.bin", 2 * kBytesPerSector));
  h.AddAt(0, 0, 5);

  h.ClickRow(2);
  QCOMPARE(QApplication::focusWidget(), h.window.lstFiles);
  QTest::keyClick(h.window.lstFiles, Qt::Key_Delete);
  QCOMPARE(h.OccupiedRows(), Rows(5, 6));
  QVERIFY(!h.window.CurrentLayout().Entry(1).InUse);

  // A free row: nothing to remove.
  h.ClickRow(10);
  QTest::keyClick(h.window.lstFiles, Qt::Key_Delete);
  QCOMPARE(h.OccupiedRows(), Rows(5, 6));

  // With a run selected but the focus elsewhere, Delete is not Remove.
  h.ClickRow(5);
  h.window.cmbAdd->setFocus();
  QTest::keyClick(h.window.cmbAdd, Qt::Key_Delete);
  QCOMPARE(h.OccupiedRows(), Rows(5, 6));
  // Nor in a box, where it deletes text.
  h.window.txtImage->setFocus();
  h.window.txtImage->setCursorPosition(0);
  const QString text = h.window.txtImage->text();
  QTest::keyClick(h.window.txtImage, Qt::Key_Delete);
  QCOMPARE(h.window.txtImage->text(), text.mid(1));
  QCOMPARE(h.OccupiedRows(), Rows(5, 6));
  QVERIFY(h.dialogs.Messages.empty());
}

void WindowHabitsTest::enterInTheInputBoxAdds_data() {
  QTest::addColumn<int>("key");
  QTest::newRow("Return") << int(Qt::Key_Return);
  QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter);
}

void WindowHabitsTest::enterInTheInputBoxAdds() {
  QFETCH(int, key);
  Harness h;
  Activate(h.window);
  const QString path = h.File("typed.bin", 700);
  h.window.cboCyl->setCurrentText(QStringLiteral("3"));
  Harness::Type(h.window.txtImage, path);

  QTest::keyClick(h.window.txtImage, Qt::Key(key));

  QVERIFY(h.dialogs.Messages.empty());
  QCOMPARE(h.OccupiedRows(), Rows(109, 110));
  QCOMPARE(h.NameAt(109), QStringLiteral("typed.bin"));

  // As Add does: a second press over the same sectors is refused with
  // its message, and an empty box adds nothing and says nothing.
  QTest::keyClick(h.window.txtImage, Qt::Key(key));
  QCOMPARE(
      h.dialogs.Messages,
      (std::vector<Message>{{std::string(kNoSpaceText) +
                                 "\nIts rows 109 to 110 overlap \"typed.bin\" at rows 109 to 110.",
                             MessageIcon::Critical, "Error"}}));
  h.window.txtImage->clear();
  QTest::keyClick(h.window.txtImage, Qt::Key(key));
  QCOMPARE(h.dialogs.Messages.size(), size_t{1});
  QCOMPARE(h.window.CurrentLayout().FileCount(), 1);
}

void WindowHabitsTest::accessKeysPressTheButtons_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("text");
  QTest::newRow("Alt+A") << int(Qt::Key_A) << "cmbAdd"
                         << "Add";
  QTest::newRow("Alt+R") << int(Qt::Key_R) << "cmbRem"
                         << "Remove";
  QTest::newRow("Alt+L") << int(Qt::Key_L) << "cmbLoad"
                         << "Load...";
  QTest::newRow("Alt+S") << int(Qt::Key_S) << "cmbSave"
                         << "Save...";
  QTest::newRow("Alt+C") << int(Qt::Key_C) << "cmbCreate"
                         << "Create file!";
}

// Each key, pressed with the focus in the input box, does what a click on
// its button does; the buttons read exactly as before.
void WindowHabitsTest::accessKeysPressTheButtons() {
  QFETCH(int, key);
  QFETCH(QString, button);
  QFETCH(QString, text);
  Harness h;
  Activate(h.window);
  h.PickInput(h.File("first.bin", 600));
  h.AddAt(0, 0, 1);
  h.ClickRow(1);
  Harness::Type(h.window.txtFile, Q(h.dir.Path("out.img")));
  h.window.cboCyl->setCurrentText(QStringLiteral("1"));
  h.window.txtImage->setFocus();
  const size_t requests = h.dialogs.Requests.size();
  int clicks = 0;
  auto* pressed = h.window.findChild<QPushButton*>(button);
  connect(pressed, &QPushButton::clicked, this, [&] { ++clicks; });

  QTest::keyClick(h.window.txtImage, Qt::Key(key), Qt::AltModifier);

  QTRY_COMPARE(clicks, 1);
  QCOMPARE(pressed->text(), text);
  QCOMPARE(h.window.txtImage->text(), Q(h.dir.Path("first.bin")));  // no letter typed
  if (button == "cmbAdd") QCOMPARE(h.OccupiedRows(), (Rows(1, 2) + Rows(37, 38)));
  if (button == "cmbRem") QCOMPARE(h.OccupiedRows(), QList<int>{});
  if (button == "cmbLoad") {
    QCOMPARE(h.dialogs.Requests.size(), requests + 1);
    QCOMPARE(h.dialogs.Requests.back(), (FakeDialogs::Request{FileForm::Open, kLayoutFilterText}));
  }
  if (button == "cmbSave") {
    QCOMPARE(h.dialogs.Requests.size(), requests + 1);
    QCOMPARE(h.dialogs.Requests.back(), (FakeDialogs::Request{FileForm::Save, kLayoutFilterText}));
  }
  if (button == "cmbCreate") {
    QCOMPARE(h.dialogs.Messages.size(), size_t{1});
    QVERIFY(std::filesystem::exists(h.dir.Path("out.img")));
  }
}

void WindowHabitsTest::aDroppedFileBecomesTheInput_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("target");
  QTest::newRow("on the window") << "boot.bin"
                                 << "frmMain";
  QTest::newRow("on the input box") << "boot.bin"
                                    << "txtImage";
  QTest::newRow("on the output box") << "boot.bin"
                                     << "txtFile";
  QTest::newRow("a name with spaces and ü") << "my boot ü.bin"
                                            << "frmMain";
  QTest::newRow("a layout file's name inside") << "notes.dlf.txt"
                                               << "frmMain";
  QTest::newRow("no extension") << "kernel"
                                << "txtImage";
}

// The file is picked as the input picker would pick it: path in txtImage,
// name as the next display name; the output box keeps what it held.
void WindowHabitsTest::aDroppedFileBecomesTheInput() {
  QFETCH(QString, name);
  QFETCH(QString, target);
  Harness h;
  const QString path = h.File(name.toStdString(), 700);
  Harness::Type(h.window.txtFile, QStringLiteral("out.img"));
  Harness::Type(h.window.txtImage, QStringLiteral("typed before"));

  const DropResult result = Drop(Target(h.window, target), *FilesDragged({path}));

  QVERIFY(result.EnterAccepted);
  QVERIFY(result.DropAccepted);
  // Never a move, even when asked for: the source keeps its file.
  QCOMPARE(result.Proposed, Qt::MoveAction);
  QCOMPARE(result.EnterAction, Qt::CopyAction);
  QCOMPARE(result.Action, Qt::CopyAction);
  QCOMPARE(h.window.txtImage->text(), path);
  QCOMPARE(h.window.FileTitle(), name);
  QCOMPARE(h.window.txtFile->text(), QStringLiteral("out.img"));
  QVERIFY(h.dialogs.Requests.empty());
  QVERIFY(h.window.acceptDrops());

  h.AddAt(0, 0, 1);
  QCOMPARE(h.NameAt(1), name);
  QCOMPARE(Q(h.window.CurrentLayout().Entry(1).Path()), path);
}

void WindowHabitsTest::dropsThatAreNotOneFileAreRefused_data() {
  QTest::addColumn<QStringList>("dragged");  // "$dir" is the test's folder
  QTest::addColumn<int>("actions");
  QTest::addColumn<QString>("target");
  const int any = Qt::CopyAction | Qt::MoveAction;
  QTest::newRow("two files") << QStringList{"$dir/a.bin", "$dir/b.bin"} << any << "frmMain";
  QTest::newRow("a folder") << QStringList{"$dir"} << any << "frmMain";
  QTest::newRow("a web address") << QStringList{"https://example.org/a.bin"} << any << "frmMain";
  QTest::newRow("a move only") << QStringList{"$dir/a.bin"} << int(Qt::MoveAction) << "frmMain";
  QTest::newRow("two files on the input box")
      << QStringList{"$dir/a.bin", "$dir/b.bin"} << any << "txtImage";
}

void WindowHabitsTest::dropsThatAreNotOneFileAreRefused() {
  QFETCH(QStringList, dragged);
  QFETCH(int, actions);
  QFETCH(QString, target);
  Harness h;
  h.File("a.bin", 10);
  h.File("b.bin", 10);
  const QString dir = Q(h.dir.Path("")).chopped(1);
  for (QString& path : dragged) path.replace(QStringLiteral("$dir"), dir);
  h.PickInput(h.File("picked.bin", 10));
  const QString box = h.window.txtImage->text();
  auto mime = FilesDragged(dragged);
  // Text alone is the box's own kind of drop.
  if (target == "txtImage") mime->removeFormat(QStringLiteral("text/plain"));

  const DropResult result = Drop(Target(h.window, target), *mime, Qt::DropActions(actions));

  QVERIFY(!result.EnterAccepted);
  QVERIFY(!result.DropAccepted);
  QCOMPARE(h.window.txtImage->text(), box);
  QCOMPARE(h.window.FileTitle(), QStringLiteral("picked.bin"));
  QVERIFY(h.dialogs.Messages.empty());
}

void WindowHabitsTest::aDroppedLayoutFileLoadsAsLoadWould_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("content");  // "good", "clash" or "damaged"
  QTest::addColumn<QString>("target");
  QTest::newRow("lower case") << "mine.dlf"
                              << "good"
                              << "frmMain";
  QTest::newRow("upper case") << "MINE.DLF"
                              << "good"
                              << "frmMain";
  QTest::newRow("mixed case, on the input box") << "Mine.Dlf"
                                                << "good"
                                                << "txtImage";
  QTest::newRow("a record that overlaps") << "clash.dlf"
                                          << "clash"
                                          << "frmMain";
  QTest::newRow("a damaged file") << "stub.DLF"
                                  << "damaged"
                                  << "txtFile";
}

// The same file loaded with "Load..." in one window and dropped on another
// that holds the same work: the same layout, boxes and messages.
void WindowHabitsTest::aDroppedLayoutFileLoadsAsLoadWould() {
  QFETCH(QString, name);
  QFETCH(QString, content);
  QFETCH(QString, target);
  TempDir inputs;
  const std::string first = inputs.Write("first.bin", 300);
  const std::string second = inputs.Write("second.bin", 1300);
  std::string file;
  if (content == "damaged") {
    file = inputs.Write(name.toStdString(), 100);
  } else {
    const SectorAddress other =
        content == "clash" ? SectorAddress{0, 0, 1} : SectorAddress{1, 2, 3};
    file = WriteLayout(inputs, name.toStdString(),
                       {"/images/disk.img",
                        {{first, "first.bin", 0, 0, 1},
                         {second, "second", other.Head, other.Cylinder, other.Sector}}});
  }

  const std::string work = inputs.Write("work.bin", 2000);
  Harness loaded, dropped;
  for (Harness* h : {&loaded, &dropped}) {
    h->PickInput(Q(work));
    h->AddAt(0, 5, 1);
    Harness::Type(h->window.txtFile, QStringLiteral("work.img"));
  }
  loaded.dialogs.Pick({Q(file), name});
  QTest::mouseClick(loaded.window.cmbLoad, Qt::LeftButton);

  const DropResult result = Drop(Target(dropped.window, target), *FilesDragged({Q(file)}));

  QVERIFY(result.DropAccepted);
  QCOMPARE(dropped.dialogs.Requests.size(), size_t{1});  // the work's pick; no dialog for the drop
  QCOMPARE(dropped.dialogs.Messages, loaded.dialogs.Messages);
  QVERIFY(dropped.window.CurrentLayout() == loaded.window.CurrentLayout());
  QCOMPARE(dropped.window.txtFile->text(), loaded.window.txtFile->text());
  QCOMPARE(dropped.window.txtImage->text(), loaded.window.txtImage->text());
  QCOMPARE(dropped.OccupiedRows(), loaded.OccupiedRows());
  if (content == "good") {
    QVERIFY(dropped.dialogs.Messages.empty());
    QCOMPARE(dropped.window.txtFile->text(), QStringLiteral("/images/disk.img"));
    QCOMPARE(dropped.OccupiedRows(), Rows(1, 1) + Rows(93, 95));
  } else {
    QCOMPARE(dropped.dialogs.Messages.size(), size_t{1});
  }
}

void WindowHabitsTest::theMapsMenuFromTheKeyboard_data() {
  QTest::addColumn<QString>("key");
  QTest::addColumn<int>("row");  // the map's current row; 0 for none
  QTest::newRow("Shift+F10") << "Shift+F10" << 500;
  QTest::newRow("the menu key") << "Menu" << 2880;
  QTest::newRow("Shift+F10, no row current yet") << "Shift+F10" << 0;
}

// Shift+F10 and the menu key open the map's menu at its current row (the
// first shown when there is none), which stays the row the menu is about.
void WindowHabitsTest::theMapsMenuFromTheKeyboard() {
  QFETCH(QString, key);
  QFETCH(int, row);
  Harness h;
  Activate(h.window);
  QTreeView* map = h.window.lstFiles;
  if (row > 0) map->setCurrentIndex(h.window.Map().Cell(row, MapColumn::Position));
  map->setFocus();
  if (key == "Menu") {
    // What the platform sends for the key.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, map->rect().center(),
                            map->mapToGlobal(map->rect().center()));
    QApplication::sendEvent(map, &event);
  } else {
    QTest::keyClick(map, Qt::Key_F10, Qt::ShiftModifier);
  }
  QMenu* menu = h.window.MapMenu();
  QTRY_VERIFY(menu->isVisible());
  const QModelIndex current = map->currentIndex();
  QVERIFY(current.isValid());
  QCOMPARE(SectorMapModel::MapRow(current), row > 0 ? row : 1);
  const QRect shown = map->visualRect(current);
  QVERIFY(map->viewport()->rect().intersects(shown));
  const QPoint at = map->viewport()->mapFromGlobal(menu->pos());
  QVERIFY2(at.y() >= shown.top() && at.y() <= shown.bottom() + 1,
           qPrintable(QStringLiteral("menu at %1, row %2 to %3")
                          .arg(at.y())
                          .arg(shown.top())
                          .arg(shown.bottom())));
  menu->hide();
}

// Tab visits every control once, in the order the eye reads the window,
// and leaves the map for the buttons below it.
void WindowHabitsTest::tabRunsThroughTheWindow() {
  Harness h;
  Activate(h.window);
  const QStringList order{"txtFile", "cmbFile", "txtImage", "cmbImage", "cboHead",
                          "cboCyl",  "cboSector", "cmbRem", "cmbAdd",   "lstFiles",
                          "cmbLoad", "cmbSave", "cmbCreate"};
  h.window.txtFile->setFocus();
  QStringList seen{QApplication::focusWidget()->objectName()};
  for (int press = 1; press < order.size() + 1; ++press) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    seen << QApplication::focusWidget()->objectName();
  }
  QCOMPARE(seen, order + QStringList{"txtFile"});
  QStringList back;
  for (int press = 0; press < order.size(); ++press) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    back.prepend(QApplication::focusWidget()->objectName());
  }
  QCOMPARE(back, order);
}

}  // namespace sectorsmith

QTEST_MAIN(sectorsmith::WindowHabitsTest)
#include "window_habits_test.moc"
