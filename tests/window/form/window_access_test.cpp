// The window as a screen reader and the keyboard find it: every control
// named, the lists named by their labels, the Alt keys, the map's rows
// told what their tooltips and colours say, Return on a row, and a version
// line that reads.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <filesystem>

#include "fat_tools.h"
#include "looks.h"
#include "window/app/main_menu.h"
#include "window/dialogs/relink_dialogs.h"
#include "window/form/window_access.h"
#include "window_harness.h"

namespace sectorsmith {
namespace {

QAccessibleInterface* Accessible(QObject* object) {
  return QAccessible::queryAccessibleInterface(object);
}

// The labels a screen reader is told name `control`.
QStringList LabelsOf(QWidget* control) {
  QStringList names;
  for (const auto& [other, relation] : Accessible(control)->relations(QAccessible::Label)) {
    names << other->text(QAccessible::Name);
  }
  return names;
}

QStringList PressKeys(QWidget* button) {
  QAccessibleActionInterface* actions = Accessible(button)->actionInterface();
  if (actions == nullptr) return {};
  return actions->keyBindingsForAction(QAccessibleActionInterface::pressAction());
}

// A map cell's description as the accessible table gives it.
QString CellDescription(Harness& h, int mapRow, MapColumn column) {
  QAccessibleTableInterface* table = Accessible(h.window.lstFiles)->tableInterface();
  if (table == nullptr) return QStringLiteral("<no table>");
  QAccessibleInterface* cell = table->cellAt(mapRow - 1, static_cast<int>(column));
  return cell != nullptr ? cell->text(QAccessible::Description) : QStringLiteral("<no cell>");
}

void Activate(frmMain& window) {
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
}

}  // namespace

class WindowAccessTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanup();
  void everyControlIsNamed_data();
  void everyControlIsNamed();
  void theListsAreNamedByTheirLabels_data();
  void theListsAreNamedByTheirLabels();
  void theSectorViewIsAWindow();
  void checkItemsAreCheckBoxes_data();
  void checkItemsAreCheckBoxes();
  void theHeadingTellsItsTip();
  void rowsReadWhole_data();
  void rowsReadWhole();
  void aFreedRowReadsFree();
  void tickBoxesSayTheyAreOnes_data();
  void tickBoxesSayTheyAreOnes();
  void buttonsTellTheirKeys_data();
  void buttonsTellTheirKeys();
  void altAddsOnce();
  void labelKeysFocusTheirControls_data();
  void labelKeysFocusTheirControls();
  void mnemonicsAreMarkedNotTyped();
  void mapRowsTellTheirTips();
  void aChangedFileIsTold();
  void returnTakesTheRowsAddress_data();
  void returnTakesTheRowsAddress();
  void theVersionLineReads_data();
  void theVersionLineReads();
};

void WindowAccessTest::initTestCase() { QAccessible::setActive(true); }

void WindowAccessTest::cleanup() {
  QApplication::setPalette(QApplication::style()->standardPalette());
}

void WindowAccessTest::everyControlIsNamed_data() {
  QTest::addColumn<QString>("name");
  QTest::newRow("txtFile") << "Output image file";
  QTest::newRow("cmbFile") << "Choose the output image";
  QTest::newRow("txtImage") << "File to add to the image";
  QTest::newRow("cmbImage") << "Choose the input file";
  QTest::newRow("cboHead") << "Head";
  QTest::newRow("cboCyl") << "Cylinder";
  QTest::newRow("cboSector") << "Sector";
  QTest::newRow("cmbRem") << "Remove";
  QTest::newRow("cmbAdd") << "Add";
  QTest::newRow("lstFiles") << "Sector map";
  QTest::newRow("cmbLoad") << "Load...";
  QTest::newRow("cmbSave") << "Save...";
  QTest::newRow("cmbCreate") << "Create file!";
  QTest::newRow("pb") << "Progress of Create";
}

// Named for its purpose, not for its frame, its value or its "...": the
// drop-downs' names are their own, which on Linux a list's accessible
// name is not (there it is the value), so the widget's is checked too.
void WindowAccessTest::everyControlIsNamed() {
  QFETCH(QString, name);
  Harness h;
  auto* control = h.window.findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
  QVERIFY(control != nullptr);
  QAccessibleInterface* accessible = Accessible(control);
  QVERIFY(accessible != nullptr);
  if (qobject_cast<QComboBox*>(control) != nullptr) {
    QCOMPARE(control->accessibleName(), name);
  } else {
    QCOMPARE(accessible->text(QAccessible::Name), name);
  }
}

void WindowAccessTest::theListsAreNamedByTheirLabels_data() {
  QTest::addColumn<QString>("control");
  QTest::addColumn<QString>("label");
  QTest::addColumn<bool>("byFrame");
  // A list by its own label alone; the input box by the frame's caption
  // too, which says what the file is for.
  QTest::newRow("head") << "cboHead"
                        << "Label4" << false;
  QTest::newRow("cylinder") << "cboCyl"
                            << "Label3" << false;
  QTest::newRow("sector") << "cboSector"
                          << "Label2" << false;
  QTest::newRow("input file") << "txtImage"
                              << "Label1" << true;
}

void WindowAccessTest::theListsAreNamedByTheirLabels() {
  QFETCH(QString, control);
  QFETCH(QString, label);
  QFETCH(bool, byFrame);
  Harness h;
  auto* named = h.window.findChild<QWidget*>(control);
  auto* caption = h.window.findChild<QLabel*>(label);
  QCOMPARE(caption->buddy(), named);
  // Its words, without the mark of its key, and the frame's caption where
  // Qt tells it.
  QStringList labels{caption->text()};
  if (byFrame) labels << h.window.Frame2->title();
  QCOMPARE(LabelsOf(named), labels);
}

// A window of its own, named by its title, where Qt would make it an
// unnamed part of nothing ("filler").
void WindowAccessTest::theSectorViewIsAWindow() {
  FakeDialogs dialogs;
  MainWindow window(dialogs);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  window.Item(MenuItem::SectorView)->trigger();
  SectorView* view = window.Form().SectorViewWindow();
  QVERIFY(view != nullptr && view->isVisible());
  QAccessibleInterface* accessible = Accessible(view);
  QCOMPARE(accessible->role(), QAccessible::Window);
  QCOMPARE(accessible->text(QAccessible::Name), view->windowTitle());
  QVERIFY(view->windowTitle().startsWith(QStringLiteral("Sector view: row ")));
  QVERIFY(accessible->childCount() > 0);
}

void WindowAccessTest::checkItemsAreCheckBoxes_data() {
  QTest::addColumn<int>("item");
  QTest::addColumn<bool>("ticked");
  QTest::newRow("Full-size, unticked") << int(MenuItem::FullDisk) << false;
  QTest::newRow("Fresh, unticked") << int(MenuItem::Fresh) << false;
  QTest::newRow("Fresh, ticked") << int(MenuItem::Fresh) << true;
  QTest::newRow("Keep the parameter block, unticked") << int(MenuItem::KeepParameterBlock) << false;
}

// Told as a box that can be ticked whether it is or not; a plain item of
// the same menu stays a menu item.
void WindowAccessTest::checkItemsAreCheckBoxes() {
  QFETCH(int, item);
  QFETCH(bool, ticked);
  (void)TestConfigFolder();
  QSettings(QStringLiteral("sectorsmith"), QStringLiteral("sectorsmith"))
      .remove(QStringLiteral("create"));
  FakeDialogs dialogs;
  MainWindow window(dialogs);
  QAction* action = window.Item(static_cast<MenuItem>(item));
  action->setChecked(ticked);
  QMenu* menu = qobject_cast<QMenu*>(action->associatedObjects().first());
  QVERIFY(menu != nullptr);
  QAccessibleInterface* shown = Accessible(menu);
  QAccessibleInterface* box = shown->child(static_cast<int>(menu->actions().indexOf(action)));
  QVERIFY(box != nullptr);
  QCOMPARE(box->object(), action);
  QCOMPARE(box->role(), QAccessible::CheckBox);
  QVERIFY(box->state().checkable);
  QCOMPARE(bool(box->state().checked), ticked);
  QCOMPARE(box->text(QAccessible::Name), action->text().remove(QLatin1Char('&')));
  QCOMPARE(box->parent(), shown);
  // Toggled as a screen reader toggles it.
  QAccessibleActionInterface* actions = box->actionInterface();
  QVERIFY(actions != nullptr);
  actions->doAction(QAccessibleActionInterface::toggleAction());
  QCOMPARE(action->isChecked(), !ticked);
  QCOMPARE(bool(box->state().checked), !ticked);

  QAction* create = window.Item(MenuItem::Create);
  QAccessibleInterface* plain =
      Accessible(create->associatedObjects().first())
          ->child(static_cast<int>(qobject_cast<QMenu*>(create->associatedObjects().first())
                                       ->actions()
                                       .indexOf(create)));
  QCOMPARE(plain->role(), QAccessible::MenuItem);
}

// The Filename heading's tooltip (free space, and on a floppy's image
// its legend) is its description.
void WindowAccessTest::theHeadingTellsItsTip() {
  if (const std::string missing = MissingTool(); !missing.empty()) {
    QSKIP(qPrintable(Q(missing + " not found; scripts/install-deps installs it")));
  }
  Harness h;
  const std::string image = h.dir.Path("floppy.img");
  MakeFat(image);
  Harness::Type(h.window.txtFile, Q(image));
  QTRY_VERIFY(h.window.Map().FileSystem().has_value());
  QAccessibleInterface* map = Accessible(h.window.lstFiles);
  QAccessibleInterface* heading = nullptr;
  for (int i = 0; i < map->childCount(); ++i) {
    QAccessibleInterface* child = map->child(i);
    if (child->role() == QAccessible::ColumnHeader &&
        child->text(QAccessible::Name) == QStringLiteral("Filename")) {
      heading = child;
    }
  }
  QVERIFY(heading != nullptr);
  const QString tip =
      h.window.Map()
          .headerData(static_cast<int>(MapColumn::Filename), Qt::Horizontal, Qt::ToolTipRole)
          .toString();
  QVERIFY2(tip.startsWith(QStringLiteral("2880 sectors free.\nLargest free run: ")) &&
               tip.contains(QStringLiteral("\nFATs: ")),
           qPrintable(tip));
  QCOMPARE(heading->text(QAccessible::Description), tip);
}

void WindowAccessTest::rowsReadWhole_data() {
  QTest::addColumn<int>("row");
  QTest::addColumn<QStringList>("read");
  QTest::newRow("the occupied row 1") << 1 << QStringList{"1", "0", "first.bin", "0", "0", "1"};
  QTest::newRow("a free row") << 3 << QStringList{"3", "1,024", "Free", "0", "0", "3"};
  QTest::newRow("the last row, free")
      << kSectorsOnDisk << QStringList{"2880", "1,474,048", "Free", "1", "79", "18"};
}

// A free row shows only its number and offset; it reads as an occupied
// one does, its address and that it is free.
void WindowAccessTest::rowsReadWhole() {
  QFETCH(int, row);
  QFETCH(QStringList, read);
  Harness h;
  h.PickInput(h.File("first.bin", 600));
  h.AddAt(0, 0, 1);
  QAccessibleTableInterface* table = Accessible(h.window.lstFiles)->tableInterface();
  QStringList cells;
  for (int column = 0; column < table->columnCount(); ++column) {
    cells << table->cellAt(row - 1, column)->text(QAccessible::Name);
  }
  QCOMPARE(cells, read);
}

// Removed, a file's rows read as free again, and the views are told.
void WindowAccessTest::aFreedRowReadsFree() {
  Harness h;
  h.PickInput(h.File("first.bin", 600));
  h.AddAt(0, 0, 1);
  QSignalSpy changed(&h.window.Map(), &QAbstractItemModel::dataChanged);
  h.window.lstFiles->setCurrentIndex(h.window.Map().Cell(2, MapColumn::Position));
  QTest::mouseClick(h.window.cmbRem, Qt::LeftButton);
  QVERIFY(!changed.isEmpty());
  QVERIFY(changed.last().at(2).value<QList<int>>().contains(Qt::AccessibleTextRole));
  QAccessibleTableInterface* table = Accessible(h.window.lstFiles)->tableInterface();
  QCOMPARE(table->cellAt(1, static_cast<int>(MapColumn::Filename))->text(QAccessible::Name),
           QStringLiteral("Free"));
}

void WindowAccessTest::tickBoxesSayTheyAreOnes_data() {
  QTest::addColumn<bool>("ticked");
  QTest::newRow("ticked") << true;
  QTest::newRow("unticked") << false;
}

// In the list of files found, a row that can be taken has a tick box,
// which Qt tells a screen reader of only while ticked; one that cannot has
// none and says none.
void WindowAccessTest::tickBoxesSayTheyAreOnes() {
  QFETCH(bool, ticked);
  FoundMatch found{QStringLiteral("boot.bin"),
                   QStringLiteral("C:\\old\\boot.bin"),
                   QStringLiteral("/new/boot.bin"),
                   700,
                   {}};
  FoundMatch missing{QStringLiteral("gone.bin"), QStringLiteral("gone.bin"), {}, 0, {}};
  FoundMatchesDialog dialog(QStringLiteral("/new"), {}, {found, missing});
  dialog.Table()->item(0, 0)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
  QAccessibleTableInterface* table = Accessible(dialog.Table())->tableInterface();
  QVERIFY(table != nullptr);
  QAccessibleInterface* tick = table->cellAt(0, 0);
  QCOMPARE(tick->text(QAccessible::Description), kTickBoxDescription);
  QCOMPARE(bool(tick->state().checked), ticked);
  QVERIFY(tick->state().checkable);
  QAccessibleInterface* none = table->cellAt(1, 0);
  QCOMPARE(none->text(QAccessible::Description), QString());
  QVERIFY(!none->state().checkable);
}

void WindowAccessTest::buttonsTellTheirKeys_data() {
  QTest::addColumn<QString>("key");
  QTest::newRow("cmbAdd") << "Alt+A";
  QTest::newRow("cmbRem") << "Alt+R";
  QTest::newRow("cmbLoad") << "Alt+L";
  QTest::newRow("cmbSave") << "Alt+S";
  QTest::newRow("cmbCreate") << "Alt+C";
}

void WindowAccessTest::buttonsTellTheirKeys() {
  QFETCH(QString, key);
  Harness h;
  auto* button = h.window.findChild<QPushButton*>(QString::fromLatin1(QTest::currentDataTag()));
  QCOMPARE(PressKeys(button), QStringList{key});
  QCOMPARE(button->shortcut(), QKeySequence(key));
}

// Bound once: with a second binding of the key Qt finds it ambiguous and
// presses nothing (an action bound twice also says so, which fails here),
// or both bindings press.
void WindowAccessTest::altAddsOnce() {
  Harness h;
  Activate(h.window);
  h.PickInput(h.File("first.bin", 600));
  h.window.txtImage->setFocus();
  int clicks = 0;
  connect(h.window.cmbAdd, &QPushButton::clicked, this, [&] { ++clicks; });
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        if (message.contains(QLatin1String("mbiguous"))) qFatal("%s", qPrintable(message));
      });

  QTest::keyClick(h.window.txtImage, Qt::Key_A, Qt::AltModifier);
  QTRY_COMPARE(clicks, 1);
  QTest::qWait(300);  // an animated click is done within this

  qInstallMessageHandler(previous);
  QCOMPARE(clicks, 1);
  QCOMPARE(h.window.CurrentLayout().FileCount(), 1);
  QCOMPARE(h.OccupiedRows(), Rows(1, 2));
  QVERIFY(h.dialogs.Messages.empty());  // a second Add would be refused with a message
}

void WindowAccessTest::labelKeysFocusTheirControls_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<QString>("control");
  QTest::newRow("Alt+I") << int(Qt::Key_I) << "txtImage";
  QTest::newRow("Alt+D") << int(Qt::Key_D) << "cboHead";
  QTest::newRow("Alt+Y") << int(Qt::Key_Y) << "cboCyl";
  QTest::newRow("Alt+T") << int(Qt::Key_T) << "cboSector";
}

void WindowAccessTest::labelKeysFocusTheirControls() {
  QFETCH(int, key);
  QFETCH(QString, control);
  Harness h;
  Activate(h.window);
  h.window.cmbCreate->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::AltModifier);
  QTRY_COMPARE(QApplication::focusWidget(), h.window.findChild<QWidget*>(control));
  QVERIFY(h.dialogs.Requests.empty());
  QVERIFY(h.dialogs.Messages.empty());
}

// The style is handed the text with its mark, and the letter is drawn
// underlined: the grab differs from one of the same words unmarked.
void WindowAccessTest::mnemonicsAreMarkedNotTyped() {
  QCOMPARE(WithMnemonic(QStringLiteral("Create file!"), QLatin1Char('C')),
           QStringLiteral("&Create file!"));
  QCOMPARE(WithMnemonic(QStringLiteral("Cylinder:"), QLatin1Char('Y')),
           QStringLiteral("C&ylinder:"));
  QCOMPARE(WithMnemonic(QStringLiteral("Head:"), QLatin1Char('Q')), QStringLiteral("Head:"));

  Harness h;
  if (!h.window.style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, h.window.cmbAdd)) {
    QSKIP("this style shows no underlined keys");
  }
  for (QWidget* control :
       {static_cast<QWidget*>(h.window.cmbAdd), static_cast<QWidget*>(h.window.Label4)}) {
    const QImage marked = control->grab().toImage();
    QWidget* plain = nullptr;
    if (auto* button = qobject_cast<QPushButton*>(control)) {
      auto* twin = new QPushButton(button->text(), control->parentWidget());
      plain = twin;
    } else {
      plain = new QLabel(qobject_cast<QLabel*>(control)->text(), control->parentWidget());
    }
    plain->setGeometry(control->geometry());
    plain->setFont(control->font());
    plain->setPalette(control->palette());
    QVERIFY2(plain->grab().toImage() != marked, qPrintable(control->objectName()));
    delete plain;
  }
}

// Row 2 of a freshly made floppy is its first FAT: the shade says so to the
// eye, the tooltip in words, and the description to a screen reader.
void WindowAccessTest::mapRowsTellTheirTips() {
  if (const std::string missing = MissingTool(); !missing.empty()) {
    QSKIP(qPrintable(Q(missing + " not found; scripts/install-deps installs it")));
  }
  Harness h;
  const std::string image = h.dir.Path("floppy.img");
  MakeFat(image);
  QCOMPARE(CellDescription(h, 2, MapColumn::Position), QString());
  QSignalSpy changed(&h.window.Map(), &QAbstractItemModel::dataChanged);
  h.window.SetOutputPause(kShortPauseMs);
  Harness::Type(h.window.txtFile, Q(image));
  QTRY_VERIFY(!h.window.OutputPauseRunning());
  QVERIFY(h.window.Map().FileSystem());
  QVERIFY(!changed.isEmpty());
  QVERIFY(changed.last().at(2).value<QList<int>>().contains(Qt::AccessibleDescriptionRole));

  for (int column = 0; column < static_cast<int>(MapColumn::Count); ++column) {
    QCOMPARE(CellDescription(h, 2, static_cast<MapColumn>(column)),
             QStringLiteral("FAT 1 of the disk's file system"));
  }
  QCOMPARE(CellDescription(h, 1, MapColumn::Filename),
           QStringLiteral("Boot sector of the disk's file system"));
  // The cell's name stays what it shows.
  QAccessibleInterface* cell = Accessible(h.window.lstFiles)->tableInterface()->cellAt(1, 0);
  QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("2"));
  // A row the file system does not use says nothing more.
  QCOMPARE(CellDescription(h, kSectorsOnDisk, MapColumn::Position), QString());
}

// The warning mark on a changed file, which only an icon and the tooltip
// show, is in the description, in the tooltip's words.
void WindowAccessTest::aChangedFileIsTold() {
  Harness h;
  Activate(h.window);
  const QString file = h.File("grows.bin", 600);
  h.PickInput(file);
  h.AddAt(0, 0, 1);
  std::filesystem::resize_file(file.toStdString(), 2000);
  QWidget other;
  other.show();
  other.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&other));
  Activate(h.window);
  QCOMPARE(MarkAt(h, 1), QStringLiteral("warning"));

  const QString described = CellDescription(h, 1, MapColumn::Filename);
  QVERIFY2(described.startsWith(QStringLiteral("Changed since it was placed")),
           qPrintable(described));
  QCOMPARE(described, TipAt(h, 1, MapColumn::Filename));
  QCOMPARE(CellDescription(h, 2, MapColumn::Position), described);
}

void WindowAccessTest::returnTakesTheRowsAddress_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("row");
  QTest::addColumn<QStringList>("address");
  QTest::newRow("Return on row 1") << int(Qt::Key_Return) << 1 << QStringList{"0", "0", "1"};
  QTest::newRow("Return on row 19") << int(Qt::Key_Return) << 19 << QStringList{"1", "0", "1"};
  QTest::newRow("Enter on the last row")
      << int(Qt::Key_Enter) << kSectorsOnDisk << QStringList{"1", "79", "18"};
}

void WindowAccessTest::returnTakesTheRowsAddress() {
  QFETCH(int, key);
  QFETCH(int, row);
  QFETCH(QStringList, address);
  Harness h;
  Activate(h.window);
  h.window.cboHead->setCurrentText(QStringLiteral("1"));
  h.window.cboCyl->setCurrentText(QStringLiteral("40"));
  h.window.cboSector->setCurrentText(QStringLiteral("9"));
  h.window.lstFiles->setFocus();
  h.window.lstFiles->setCurrentIndex(h.window.Map().Cell(row, MapColumn::Position));

  QTest::keyClick(h.window.lstFiles, Qt::Key(key));

  QCOMPARE((QStringList{h.window.cboHead->currentText(), h.window.cboCyl->currentText(),
                        h.window.cboSector->currentText()}),
           address);
  QCOMPARE(QApplication::focusWidget(), h.window.lstFiles);  // the user stays on the map
  QVERIFY(h.dialogs.Messages.empty());
}

void WindowAccessTest::theVersionLineReads_data() {
  QTest::addColumn<bool>("dark");
  QTest::newRow("light palette") << false;
  QTest::newRow("dark palette") << true;
}

// Grey, but readable: WCAG's 4.5:1 against the window, with the colour the
// label is drawn in (disabled, as it is).
void WindowAccessTest::theVersionLineReads() {
  QFETCH(bool, dark);
  if (dark) QApplication::setPalette(DarkPalette());
  Harness h;
  const QPalette window = h.window.palette();
  const QColor background = window.color(QPalette::Active, QPalette::Window);
  const QColor shown = h.window.Label5->palette().color(QPalette::Disabled, QPalette::WindowText);
  QVERIFY(!h.window.Label5->isEnabled());
  QVERIFY2(Contrast(shown, background) >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3:1")
                                                              .arg(shown.name(), background.name())
                                                              .arg(Contrast(shown, background))));
  // Still grey: less than the window's own text.
  QVERIFY(Contrast(shown, background) <
          Contrast(window.color(QPalette::Active, QPalette::WindowText), background));

  // The drawn pixels, not just the palette: the darkest (or lightest) of
  // the line's glyphs reads too.
  const QImage grab = h.window.Label5->grab().toImage();
  double best = 1;
  for (int y = 0; y < grab.height(); ++y) {
    for (int x = 0; x < grab.width(); ++x) {
      best = std::max(best, Contrast(grab.pixelColor(x, y), background));
    }
  }
  QVERIFY2(best >= 4.5, qPrintable(QString::number(best)));
}

}  // namespace sectorsmith

QTEST_MAIN(sectorsmith::WindowAccessTest)
#include "window_access_test.moc"
