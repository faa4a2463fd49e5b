// The menu bar over the form: each item does what its button or key does,
// shows the key, the recent layouts open through Load's own steps, and
// Create's choices change what Create writes and are kept across runs.

#include "window/app/main_menu.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QTest>
#include <QTextBrowser>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <filesystem>

#include "fat_tools.h"
#include "modal_closer.h"
#include "window/app/about.h"
#include "window_harness.h"

namespace sectorsmith {
namespace {

// The main window as the program shows it, with scripted dialogs.
struct MenuHarness {
  // Members are built in this order: the settings folder is in place before the window exists, and
  // the window is built on the dialogs it is handed. They go in reverse, so the window is gone
  // before the dialogs and the temporary folder are.
  const QString config = TestConfigFolder();
  TempDir dir;
  FakeDialogs dialogs;
  MainWindow window{dialogs};
  frmMain& form = window.Form();

  MenuHarness() {
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
  }

  QString File(const std::string& name, size_t size) { return Q(dir.Write(name, size)); }

  // Puts a file on the map the way a user would, through the input box, the sector list and a
  // mouse click on Add. Only the sector list is set here; any other choice of place stays as the
  // form has it.
  void AddAt(const QString& path, int sector) {
    form.txtImage->setText(path);
    form.cboSector->setCurrentText(QString::number(sector));
    QTest::mouseClick(form.cmbAdd, Qt::LeftButton);
  }

  // Saves the layout with the Save button to `path`.
  void SaveTo(const QString& path) {
    // The answer has to be waiting before the click, because the Save button asks for its picker
    // while the click is being handled.
    dialogs.Pick({path, QFileInfo(path).fileName()});
    form.cmbSave->click();
  }
};

// A failed QVERIFY in here returns from this helper alone: the test is marked as failed, but its
// remaining lines still run.
void Activate(QWidget& window) {
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
}

// Splits a sequence into the key and the modifiers keyClick wants: Ctrl+Shift+Z becomes Key_Z with
// Ctrl and Shift. Only the first combination is sent, so a sequence of several strokes would lose
// the rest.
void Press(QWidget* focus, const QKeySequence& keys) {
  const QKeyCombination combination = keys[0];
  QTest::keyClick(focus, combination.key(), combination.keyboardModifiers());
}

// How the menu item or the button, key or shortcut it stands for is used.
enum class Use { Item, Button };

// What a use of a command leaves, as the user can tell it: the pickers
// asked for, the boxes shown, the rows taken, the output box and the
// output file's length.
QStringList Trace(MenuHarness& h, const QString& output) {
  QStringList trace;
  for (const FakeDialogs::Request& request : h.dialogs.Requests) {
    trace << QStringLiteral("picker %1 %2")
                 .arg(request.Form == FileForm::Open ? "open" : "save", request.Filter);
  }
  for (const Message& message : h.dialogs.Messages) trace << Q(message.Text);
  int rows = 0;
  // Map rows count from 1, so the loop runs up to and including kSectorsOnDisk. A row counts as
  // taken when its file name cell has text.
  for (int row = 1; row <= kSectorsOnDisk; ++row) {
    if (!h.form.Map().Cell(row, MapColumn::Filename).data().toString().isEmpty()) ++rows;
  }
  trace << QStringLiteral("rows %1").arg(rows) << h.form.txtFile->text();
  const QFileInfo written(output);
  // A missing output and an empty one read differently in the trace, "no output" against "0", so a
  // command that creates an empty file would still show.
  trace << (written.exists() ? QString::number(written.size()) : QStringLiteral("no output"));
  // Each window has a folder of its own.
  return trace.replaceInStrings(Q(h.dir.Path("")), QStringLiteral("<folder>/"));
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the rows for
// the one it is named after. Windows opened within a single test share the stored settings, which
// several tests rely on and others have to allow for in the order of their loops.
class MainMenuTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void theBarStandsAboveTheForm();
  void theFormatItemAsksAndFullSizeFollows();
  void itemsDoWhatTheirButtonsDo_data();
  void itemsDoWhatTheirButtonsDo();
  void itemsShowTheirKeys_data();
  void itemsShowTheirKeys();
  void keysAnswerOnceUnderTheMenu_data();
  void keysAnswerOnceUnderTheMenu();
  void choicesChangeWhatCreateWrites_data();
  void choicesChangeWhatCreateWrites();
  void keepingTheBlockOnARealFloppy();
  void freshAndKeepTurnEachOtherOff();
  void choicesAreKeptAcrossRuns();
  void recentLayoutsListedAndOpened();
  void aRecentLayoutThatHasGoneIsDropped();
  void quitAsksAboutUnsavedWork();
  void helpShowsTheManualAndAbout();
  void recordsNotPlacedAreOfferedWhileThereAreAny();
  void documentKeysDoTheirCommands_data();
  void documentKeysDoTheirCommands();
  void quitAnswersOnceWherever_data();
  void quitAnswersOnceWherever();
  void everyItemHasALetterOfItsOwn();
  void editMenuSaysWhatTheKeysWouldDo_data();
  void editMenuSaysWhatTheKeysWouldDo();
  void theManualShowsItsPictures();
};

// Runs before every test and every data row, so choices or recent layouts stored by one cannot
// reach the next. It does not run between the windows a single test opens one after another.
void MainMenuTest::init() {
  (void)TestConfigFolder();
  // TestConfigFolder() is called before this object is made; the settings file ends up under that
  // folder, as choicesAreKeptAcrossRuns() checks. A new setting that a test can change belongs in
  // the list below.
  QSettings settings(QStringLiteral("sectorsmith"), QStringLiteral("sectorsmith"));
  for (const QString& key : {kFullDiskSetting, kFreshSetting, kKeepBlockSetting, kRecentSetting}) {
    settings.remove(key);
  }
}

void MainMenuTest::theBarStandsAboveTheForm() {
  MenuHarness h;
  QMenuBar* bar = h.window.menuBar();
  QStringList titles;
  for (QAction* menu : bar->actions()) titles << menu->text();
  QCOMPARE(titles, (QStringList{"&File", "&Edit", "I&mage", "&View", "&Help"}));

  // The form keeps its size and its place in full, below the bar.
  QCOMPARE(h.form.size(), QSize(475, 391));
  QVERIFY(bar->height() > 0);
  // QRect::bottom() is the last line inside the rectangle, hence the + 1. With a bar 22 pixels
  // high at the top, bottom() is 21, the form starts at 22 and the window is 391 + 22 = 413 high.
  QCOMPARE(h.form.geometry(), QRect(0, bar->geometry().bottom() + 1, 475, 391));
  QCOMPARE(h.window.size(), QSize(475, 391 + bar->height()));
  // Minimum, maximum and actual size being equal is what makes the window fixed in size.
  QCOMPARE(h.window.minimumSize(), h.window.size());
  QCOMPARE(h.window.maximumSize(), h.window.size());
  // This position is relative to the form, so it stays the same whatever height the bar has.
  QCOMPARE(h.form.cmbCreate->geometry(), QRect(368, 328, 89, 25));
  QCOMPARE(h.form.cmbCreate->parentWidget(), &h.form);
  QCOMPARE(h.window.windowTitle(), QStringLiteral("Sectorsmith"));
  QVERIFY(!h.window.windowIcon().isNull());
  QVERIFY(!h.window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  // Screen readers take the window for the program's frame.
  QCOMPARE(QAccessible::queryAccessibleInterface(&h.window)->role(), QAccessible::Window);
}

void MainMenuTest::itemsDoWhatTheirButtonsDo_data() {
  QTest::addColumn<MenuItem>("item");
  QTest::newRow("Load") << MenuItem::Load;
  QTest::newRow("Save") << MenuItem::Save;
  QTest::newRow("Remove") << MenuItem::Remove;
  QTest::newRow("Create") << MenuItem::Create;
  QTest::newRow("Undo") << MenuItem::Undo;
  QTest::newRow("Redo") << MenuItem::Redo;
}

// Runs the command twice from the same start, each time in a new window with a new folder, and
// compares what Trace() tells of both. Trace() replaces the folder's path, as otherwise the two
// runs would differ by that alone.
void MainMenuTest::itemsDoWhatTheirButtonsDo() {
  QFETCH(MenuItem, item);
  // The same start, then the command by its button (or key) in one window
  // and by its item in another: both must leave the same.
  QStringList before;
  // Indexed by the value of Use: 0 holds the item's trace and 1 the button's.
  QStringList traces[2];
  for (const Use use : {Use::Button, Use::Item}) {
    MenuHarness h;
    const QString input = h.File("boot.bin", 700);
    const QString output = Q(h.dir.Path("out.img"));
    const QString layout = Q(h.dir.Path("saved.dlf"));
    h.form.txtFile->setText(output);
    h.AddAt(input, 1);
    // Load needs a saved layout that differs from the one in the window, so one file is saved and
    // a second is then added at sector 5. The picker's answer is queued last, since SaveTo()
    // queues an answer of its own.
    if (item == MenuItem::Load) {
      h.SaveTo(layout);
      h.AddAt(h.File("more.bin", 100), 5);
      h.dialogs.Pick({layout, QStringLiteral("saved.dlf")});
    }
    if (item == MenuItem::Save) h.dialogs.Pick({layout, QStringLiteral("saved.dlf")});
    // Remove acts on the map's current row, so the row of the file added at sector 1 is selected
    // first.
    if (item == MenuItem::Remove) {
      h.form.lstFiles->setCurrentIndex(h.form.Map().Cell(1, MapColumn::Position));
    }
    // There is something to redo only once the Add has been undone.
    if (item == MenuItem::Redo) h.form.UndoAction()->trigger();
    // Drops the pickers and boxes the preparation caused, so that the traces hold only what the
    // command itself does. This has to come before the first Trace(), or "before" would differ
    // from the result for the wrong reason.
    h.dialogs.Requests.clear();
    h.dialogs.Messages.clear();
    if (use == Use::Button) before = Trace(h, output);

    if (use == Use::Item) {
      h.window.Item(item)->trigger();
    } else {
      // The key presses for Undo and Redo need an active window to reach their shortcuts;
      // triggering an action directly does not.
      Activate(h.window);
      switch (item) {
        case MenuItem::Load:
          h.form.cmbLoad->click();
          break;
        case MenuItem::Save:
          h.form.cmbSave->click();
          break;
        case MenuItem::Remove:
          h.form.cmbRem->click();
          break;
        case MenuItem::Create:
          h.form.cmbCreate->click();
          break;
        case MenuItem::Undo:
          Press(h.form.lstFiles, QKeySequence(Qt::CTRL | Qt::Key_Z));
          break;
        case MenuItem::Redo:
          Press(h.form.lstFiles, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
          break;
        default:
          // An item added to the data rows without a case here stops the test, so it cannot pass
          // with nothing having been pressed.
          QFAIL("no button for this item");
      }
    }
    // Trace() knows nothing of the layout file, so for Save its size is added to what the two runs
    // are compared by.
    if (item == MenuItem::Save) traces[int(use)] << QString::number(QFileInfo(layout).size());
    traces[int(use)] << Trace(h, output);
  }
  QCOMPARE(traces[int(Use::Item)], traces[int(Use::Button)]);
  // And the command did something.
  QVERIFY2(traces[int(Use::Button)] != before, qPrintable(before.join('\n')));
}

// New, Load, Save and Manual are expected to carry the platform's standard keys, so those rows
// follow the platform the test runs on. The other rows name fixed keys.
void MainMenuTest::itemsShowTheirKeys_data() {
  QTest::addColumn<MenuItem>("item");
  QTest::addColumn<QKeySequence>("keys");
  QTest::newRow("New") << MenuItem::New << QKeySequence(QKeySequence::New);
  QTest::newRow("Load") << MenuItem::Load << QKeySequence(QKeySequence::Open);
  QTest::newRow("Save") << MenuItem::Save << QKeySequence(QKeySequence::Save);
  QTest::newRow("Quit") << MenuItem::Quit << QKeySequence(Qt::CTRL | Qt::Key_Q);
  QTest::newRow("Undo") << MenuItem::Undo << QKeySequence(Qt::CTRL | Qt::Key_Z);
  QTest::newRow("Redo") << MenuItem::Redo << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
  QTest::newRow("Remove") << MenuItem::Remove << QKeySequence(Qt::ALT | Qt::Key_R);
  QTest::newRow("Create") << MenuItem::Create << QKeySequence(Qt::ALT | Qt::Key_C);
  QTest::newRow("Manual") << MenuItem::Manual << QKeySequence(QKeySequence::HelpContents);
  QTest::newRow("Boot") << MenuItem::Boot << QKeySequence(Qt::Key_F5);
}

void MainMenuTest::itemsShowTheirKeys() {
  QFETCH(MenuItem, item);
  QFETCH(QKeySequence, keys);
  MenuHarness h;
  QAction* action = h.window.Item(item);
  QVERIFY(action != nullptr);
  QCOMPARE(action->shortcut(), keys);
  // The item is on a menu of the bar, which draws the key beside it.
  bool onMenu = false;
  // Looks only at the items directly on each menu; an action that sat in a submenu would not be
  // found.
  for (QAction* title : h.window.menuBar()->actions()) {
    if (title->menu()->actions().contains(action)) onMenu = true;
  }
  QVERIFY(onMenu);
}

void MainMenuTest::keysAnswerOnceUnderTheMenu_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<QString>("button");
  QTest::newRow("Alt+A") << int(Qt::Key_A) << "cmbAdd";
  QTest::newRow("Alt+R") << int(Qt::Key_R) << "cmbRem";
  QTest::newRow("Alt+L") << int(Qt::Key_L) << "cmbLoad";
  QTest::newRow("Alt+S") << int(Qt::Key_S) << "cmbSave";
  QTest::newRow("Alt+C") << int(Qt::Key_C) << "cmbCreate";
}

void MainMenuTest::keysAnswerOnceUnderTheMenu() {
  QFETCH(int, key);
  QFETCH(QString, button);
  // The menu shows the form's keys; were it to bind them too, each key
  // would be taken for two and answer neither.
  MenuHarness h;
  Activate(h.window);
  int clicks = 0;
  // The button is found by its object name, so the strings in the data rows must match the names
  // the form gives its widgets.
  auto* pressed = h.form.findChild<QPushButton*>(button);
  QVERIFY(pressed != nullptr);
  // Counting the clicked signal shows both ways of going wrong: a key claimed twice gives no
  // click, and a key handled twice gives two.
  connect(pressed, &QPushButton::clicked, this, [&] { ++clicks; });
  h.form.txtImage->setFocus();
  QTest::keyClick(h.form.txtImage, Qt::Key(key), Qt::AltModifier);
  // The click may come a little after the key, so it is waited for. The 200 ms after it leave time
  // for a second click to show itself before the count is checked again.
  QTRY_COMPARE(clicks, 1);
  QTest::qWait(200);
  QCOMPARE(clicks, 1);
  QVERIFY(h.form.txtImage->text().isEmpty());  // no letter typed
}

void MainMenuTest::choicesChangeWhatCreateWrites_data() {
  QTest::addColumn<MenuItem>("choice");
  QTest::newRow("full size") << MenuItem::FullDisk;
  QTest::newRow("fresh") << MenuItem::Fresh;
}

void MainMenuTest::choicesChangeWhatCreateWrites() {
  QFETCH(MenuItem, choice);
  // Off has to come before on. The choice is stored when it is triggered, and init() does not run
  // between the two windows, so after a pass with it on the next window would open with it checked
  // and fail the first check.
  for (const bool on : {false, true}) {
    MenuHarness h;
    const std::string input = h.dir.Write("boot.bin", 700);
    const std::string output = h.dir.Path("out.img");
    // An old image, longer than the run, whose bytes a patch keeps.
    const std::vector<uint8_t> old = Noise(7, 4096);
    // The output must exist before Create runs: the test is about what becomes of bytes already
    // there. The input's 700 bytes end inside the second sector, 188 bytes past the first 512,
    // which shows that the rest of that sector is treated like the rest of the old image.
    WriteBytes(output, old);
    h.form.txtFile->setText(Q(output));
    h.AddAt(Q(input), 1);
    QCOMPARE(h.window.Item(choice)->isChecked(), false);
    if (on) h.window.Item(choice)->trigger();
    QCOMPARE(h.window.Item(choice)->isChecked(), on);
    h.dialogs.Messages.clear();
    h.window.Item(MenuItem::Create)->trigger();
    // Create ends with its one box.
    QCOMPARE(h.dialogs.Messages.size(), size_t{1});
    QVERIFY2(h.dialogs.Messages.front().Icon == MessageIcon::Information,
             h.dialogs.Messages.front().Text.c_str());

    const std::vector<uint8_t> written = ReadBytes(output);
    const std::vector<uint8_t> file = ReadBytes(input);
    QVERIFY(std::equal(file.begin(), file.end(), written.begin()));
    // With full size on, bytes 0 to 699 are the input, 700 to 4095 the old image and 4096 to
    // 1474559 zeros. With it off, the file keeps its 4096 bytes and only the first 700 change.
    if (choice == MenuItem::FullDisk) {
      QCOMPARE(written.size(), on ? size_t{1474560} : old.size());
      QVERIFY(std::equal(old.begin() + 700, old.end(), written.begin() + 700));
      if (on)
        QVERIFY(
            std::all_of(written.begin() + 4096, written.end(), [](uint8_t b) { return b == 0; }));
    } else if (on) {
      // Nothing of the old image: the run alone.
      QCOMPARE(written, file);
    } else {
      // Without a fresh start the input is patched into the old image: the length stays 4096 and
      // everything from byte 700 on is as it was.
      QCOMPARE(written.size(), old.size());
      QVERIFY(std::equal(old.begin() + 700, old.end(), written.begin() + 700));
    }
  }
}

void MainMenuTest::keepingTheBlockOnARealFloppy() {
  // The tools that make and check the file system are programs outside the test, so a machine
  // without them skips it instead of failing.
  if (const std::string missing = MissingTool(); !missing.empty()) {
    QSKIP(qPrintable(QStringLiteral("%1 is missing").arg(Q(missing))));
  }
  // Keep is off in the first pass for the same reason as above: the choice is stored, and a second
  // window would open with it already on.
  for (const bool keep : {false, true}) {
    MenuHarness h;
    const std::string floppy = h.dir.Path("floppy.img");
    MakeFat(floppy, {"-i", "12345678"});
    // Read now, because Create writes over this same file and the kept block can only be compared
    // with what stood there before.
    const std::vector<uint8_t> formatted = ReadBytes(floppy);
    // A new boot sector: a jump, noise where the block would be, and the
    // boot signature.
    std::vector<uint8_t> boot = Noise(3, 512);
    // The jump fits the layout of the sector: EB 3C goes 0x3C = 60 bytes past its own two, to byte
    // 62, the first one after the block that ends at 61. The third byte, 90, is a no-operation.
    boot[0] = 0xEB;
    boot[1] = 0x3C;
    boot[2] = 0x90;
    boot[510] = 0x55;
    boot[511] = 0xAA;
    const std::string bootFile = h.dir.Path("boot.bin");
    WriteBytes(bootFile, boot);
    h.form.txtFile->setText(Q(floppy));
    h.AddAt(Q(bootFile), 1);
    if (keep) h.window.Item(MenuItem::KeepParameterBlock)->trigger();
    h.dialogs.Messages.clear();
    h.window.Item(MenuItem::Create)->trigger();
    QCOMPARE(h.dialogs.Messages.size(), size_t{1});

    const std::vector<uint8_t> written = ReadBytes(floppy);
    QCOMPARE(written.size(), formatted.size());
    for (size_t at = 0; at < 512; ++at) {
      // The block is bytes 3 to 61, both included, 59 in all. With the choice on, byte 2 comes
      // from the new boot sector, 3 to 61 from the formatted floppy, and 62 onward from the new
      // sector again.
      const bool block = at >= 3 && at <= 61;
      const uint8_t expected = keep && block ? formatted[at] : boot[at];
      QVERIFY2(written[at] == expected, qPrintable(QStringLiteral("byte %1").arg(at)));
    }
    // The boot file fills exactly one sector, so everything from byte 512 on must be the formatted
    // floppy unchanged, whichever way the choice stands.
    QVERIFY(std::equal(formatted.begin() + 512, formatted.end(), written.begin() + 512));
    if (keep) {
      // With -n the tool checks without writing to the image. It is run only when the block was
      // kept, since otherwise noise stands where the file system's description should be.
      const ToolRun check = RunTool("fsck.fat", {"-n", floppy});
      QVERIFY2(check.Status == 0, check.Output.c_str());
    }
  }
}

// The three values of WriteChoices are, in order, full size, fresh and keep the block. Only the
// last two exclude each other: full size is turned on first and has to stay on through every
// change after it.
void MainMenuTest::freshAndKeepTurnEachOtherOff() {
  MenuHarness h;
  QAction* fresh = h.window.Item(MenuItem::Fresh);
  QAction* keep = h.window.Item(MenuItem::KeepParameterBlock);
  QAction* full = h.window.Item(MenuItem::FullDisk);
  full->trigger();
  fresh->trigger();
  QCOMPARE(h.form.Choices(), (WriteChoices{true, true, false}));
  keep->trigger();
  QVERIFY(!fresh->isChecked());
  QCOMPARE(h.form.Choices(), (WriteChoices{true, false, true}));
  fresh->trigger();
  QVERIFY(!keep->isChecked());
  QCOMPARE(h.form.Choices(), (WriteChoices{true, true, false}));
  // KeptChoices() must agree with the form, which shows that turning one choice off for the other
  // is stored too, and not only the choice that was clicked.
  QCOMPARE(KeptChoices(), (WriteChoices{true, true, false}));
}

void MainMenuTest::choicesAreKeptAcrossRuns() {
  {
    // Each window lives in its own block, so it is gone before the next one is built, as when the
    // program is ended and started again.
    MenuHarness h;
    QCOMPARE(h.form.Choices(), WriteChoices{});
    h.window.Item(MenuItem::FullDisk)->trigger();
    h.window.Item(MenuItem::KeepParameterBlock)->trigger();
  }
  const QString file = TestConfigFolder() + QStringLiteral("/sectorsmith/sectorsmith.conf");
  QVERIFY2(QFileInfo::exists(file), qPrintable(file));
  {
    MenuHarness h;
    QVERIFY(h.window.Item(MenuItem::FullDisk)->isChecked());
    QVERIFY(!h.window.Item(MenuItem::Fresh)->isChecked());
    QVERIFY(h.window.Item(MenuItem::KeepParameterBlock)->isChecked());
    QCOMPARE(h.form.Choices(), (WriteChoices{true, false, true}));
    // And Create writes with them: a full-size image.
    const std::string output = h.dir.Path("out.img");
    h.form.txtFile->setText(Q(output));
    h.AddAt(h.File("a.bin", 100), 1);
    h.window.Item(MenuItem::Create)->trigger();
    QCOMPARE(QFileInfo(Q(output)).size(), 1474560);
    // Turned off again so that the last window can show that "off" is kept as well: were only "on"
    // stored, it would open with both choices set.
    h.window.Item(MenuItem::FullDisk)->trigger();
    h.window.Item(MenuItem::KeepParameterBlock)->trigger();
  }
  MenuHarness h;
  QCOMPARE(h.form.Choices(), WriteChoices{});
}

void MainMenuTest::recentLayoutsListedAndOpened() {
  // A folder apart from the harness's own, because the layouts have to outlive the first window,
  // whose folder goes with it.
  TempDir layouts;
  QStringList saved;
  {
    MenuHarness h;
    QVERIFY(!h.window.RecentMenu()->isEnabled());
    const QString input = Q(layouts.Write("a.bin", 100));
    // Seven saves, each of a layout of its own output; the last five stay.
    for (int i = 1; i <= 7; ++i) {
      h.form.txtFile->setText(Q(layouts.Path("out" + std::to_string(i) + ".img")));
      // The file is added once, in the first round. Later rounds change only the output's name, so
      // the layouts can be told apart by it after loading.
      if (i == 1) h.AddAt(input, 1);
      // Newest first, the order the window is expected to list them in: after the loop it runs
      // from layout7 down to layout1.
      saved.prepend(Q(layouts.Path("layout" + std::to_string(i) + ".dlf")));
      h.SaveTo(saved.front());
    }
    // Saved again: to the top, once.
    h.SaveTo(saved[2]);
    // saved[2] is layout5. Saving it again must move it and not list it twice, so the order
    // becomes 5, 7, 6, 4, 3, 2, 1, and the five expected are 5, 7, 6, 4 and 3.
    saved.move(2, 0);
  }
  const QStringList expected = saved.mid(0, kRecentLayouts);
  MenuHarness h;
  QCOMPARE(h.window.RecentLayouts(), expected);
  QVERIFY(h.window.RecentMenu()->isEnabled());
  QStringList shown;
  for (QAction* action : h.window.RecentMenu()->actions()) shown << action->text();
  QCOMPARE(shown.size(), kRecentLayouts);
  for (int i = 0; i < kRecentLayouts; ++i) {
    // The number is the item's mnemonic, so a digit opens the layout from the keyboard.
    QCOMPARE(shown[i], QStringLiteral("&%1 %2").arg(i + 1).arg(expected[i]));
  }

  // Unsaved work first: the question, and a cancel keeps it.
  h.AddAt(h.File("b.bin", 10), 9);
  h.dialogs.AnswerUnsaved(UnsavedAnswer::Cancel);
  // The second entry is layout7, which is why out7.img is expected after the load. It is chosen
  // over the first so that its move to the top can be seen at the end.
  h.window.RecentMenu()->actions()[1]->trigger();
  QCOMPARE(h.dialogs.UnsavedQuestions, 1);
  QCOMPARE(h.form.CurrentLayout().FileCount(), 1);
  h.dialogs.AnswerUnsaved(UnsavedAnswer::Discard);
  h.window.RecentMenu()->actions()[1]->trigger();
  QCOMPARE(h.dialogs.UnsavedQuestions, 2);
  // Any box at all here means the load went wrong, and its text becomes the failure's message.
  for (const Message& message : h.dialogs.Messages) QFAIL(message.Text.c_str());
  QCOMPARE(h.form.txtFile->text(), Q(layouts.Path("out7.img")));
  QCOMPARE(h.form.CurrentLayout().FileCount(), 1);
  QVERIFY(!h.form.HasUnsavedChanges());
  // Loaded, it is the newest.
  QCOMPARE(h.window.RecentLayouts().front(), expected[1]);
}

void MainMenuTest::aRecentLayoutThatHasGoneIsDropped() {
  MenuHarness h;
  const QString kept = Q(h.dir.Path("kept.dlf"));
  const QString gone = Q(h.dir.Path("gone.dlf"));
  h.form.txtFile->setText(Q(h.dir.Path("out.img")));
  h.AddAt(h.File("a.bin", 10), 1);
  h.SaveTo(kept);
  h.SaveTo(gone);
  QCOMPARE(h.window.RecentLayouts(), (QStringList{gone, kept}));
  QVERIFY(QFile::remove(gone));
  // Makes unsaved work, so that the missing question further down means something: with nothing
  // unsaved there would be no question anyway.
  h.AddAt(h.File("b.bin", 10), 5);
  h.dialogs.Messages.clear();
  h.window.RecentMenu()->actions().front()->trigger();
  // Told, not asked: there is nothing to load that unsaved work would make way for.
  QCOMPARE(h.dialogs.UnsavedQuestions, 0);
  QCOMPARE(h.dialogs.Messages.size(), size_t{1});
  QVERIFY2(Q(h.dialogs.Messages.front().Text).contains(gone),
           h.dialogs.Messages.front().Text.c_str());
  QCOMPARE(h.window.RecentLayouts(), QStringList{kept});
  // The list of recent layouts is checked at once, but the menu is given time, as its items may be
  // rebuilt after the click has been dealt with.
  QTRY_COMPARE(h.window.RecentMenu()->actions().size(), 1);
  QCOMPARE(h.form.CurrentLayout().FileCount(), 2);
}

void MainMenuTest::quitAsksAboutUnsavedWork() {
  MenuHarness h;
  h.AddAt(h.File("a.bin", 10), 1);
  h.dialogs.AnswerUnsaved(UnsavedAnswer::Cancel);
  h.window.Item(MenuItem::Quit)->trigger();
  QCOMPARE(h.dialogs.UnsavedQuestions, 1);
  QVERIFY(h.window.isVisible());
  QVERIFY(h.form.isVisible());
  // Ctrl+Q, the form's key, ends the whole window too.
  Activate(h.window);
  h.dialogs.AnswerUnsaved(UnsavedAnswer::Discard);
  Press(h.form.lstFiles, QKeySequence(Qt::CTRL | Qt::Key_Q));
  QCOMPARE(h.dialogs.UnsavedQuestions, 2);
  QVERIFY(!h.window.isVisible());
}

void MainMenuTest::helpShowsTheManualAndAbout() {
  MenuHarness h;
  // The manual's window is made when it is first asked for, so callers of ManualWindow() must
  // expect null before that.
  QVERIFY(h.window.ManualWindow() == nullptr);
  h.window.Item(MenuItem::Manual)->trigger();
  QDialog* manual = h.window.ManualWindow();
  QVERIFY(manual != nullptr);
  QVERIFY(manual->isVisible());
  auto* text = manual->findChild<QTextBrowser*>();
  QVERIFY(text != nullptr);
  QVERIFY(text->isReadOnly());
  QFile readme(QStringLiteral(SECTORSMITH_README));
  QVERIFY(readme.open(QIODevice::ReadOnly));
  QTextDocument expected;
  // Both sides are turned from Markdown into plain text by Qt, so the comparison is of the words
  // and does not depend on how the markup is written. The check for emptiness keeps two empty
  // texts from passing as equal.
  expected.setMarkdown(QString::fromUtf8(readme.readAll()));
  QVERIFY(!expected.isEmpty());
  QCOMPARE(text->toPlainText(), expected.toPlainText());
  manual->close();
  h.window.Item(MenuItem::Manual)->trigger();
  // Closing only hides the manual: the second use must bring back the same window, not build
  // another.
  QCOMPARE(h.window.ManualWindow(), manual);
  QVERIFY(manual->isVisible());

  QString shown;
  QWidget* over = nullptr;
  // Has to be in place before the item is triggered, because the About box is modal and the
  // trigger returns only when the box has been closed.
  ModalCloser<QMessageBox> closer([&](QMessageBox* box) {
    shown = box->text();
    over = box->parentWidget();
    box->accept();
  });
  h.window.Item(MenuItem::About)->trigger();
  QCOMPARE(closer.Others, 0);
  QCOMPARE(shown, AboutText());
  QCOMPARE(over, &h.window);
}

void MainMenuTest::recordsNotPlacedAreOfferedWhileThereAreAny() {
  MenuHarness h;
  QAction* find = h.window.Item(MenuItem::FindMissing);
  QAction* held = h.window.Item(MenuItem::HeldRecords);
  QCOMPARE(find->text().remove('&'), QStringLiteral("Find the missing files..."));
  QVERIFY(!find->isEnabled());
  QVERIFY(!held->isEnabled());
  QVERIFY(h.window.menuBar()->actions().front()->menu()->actions().contains(find));

  std::filesystem::create_directories(h.dir.Path("moved"));
  const std::string boot = h.dir.Write("moved/boot.bin", 512);
  // Neither record's file is where the layout says: boot.bin lies in the folder "moved", and
  // gone.bin is nowhere. That gives the count of 2 held records.
  const QString layout =
      Q(WriteLayout(h.dir, "disk.dlf",
                    {"out.img", {{"boot.bin", "boot.bin", 0, 0, 1}, {"gone.bin", "", 0, 0, 9}}}));
  h.form.LoadLayoutFrom(layout);  // the list shown once, closed
  QCOMPARE(h.dialogs.HeldShown.size(), size_t{1});
  QVERIFY(find->isEnabled());
  QVERIFY(held->isEnabled());
  QCOMPARE(held->text().remove('&'), QStringLiteral("Records not placed (2)..."));

  // The item shows the list again; a record removed there leaves it.
  h.dialogs.AnswerHeld({HeldAction::Remove, 1});
  held->trigger();
  // Once at the load, once with the removal as its answer, and once more after it: three in all.
  QCOMPARE(h.dialogs.HeldShown.size(), size_t{3});  // again after the removal, then closed
  QCOMPARE(held->text().remove('&'), QStringLiteral("Records not placed (1)..."));

  // Found and placed: nothing is held, and the items go off.
  h.dialogs.PickFolder(Q(h.dir.Path("moved")));
  h.dialogs.TakeMatchesAsShown();
  find->trigger();
  QCOMPARE(h.form.HeldCount(), 0);
  QVERIFY(!find->isEnabled());
  QVERIFY(!held->isEnabled());
  QCOMPARE(h.form.Map().Cell(1, MapColumn::Filename).data().toString(), QStringLiteral("boot.bin"));

  // Undone, it is held again.
  h.form.UndoAction()->trigger();
  // One undo takes back the finding alone, so one record is held again and not two; the removal
  // before it stands.
  QVERIFY(find->isEnabled());
  QCOMPARE(held->text().remove('&'), QStringLiteral("Records not placed (1)..."));
}

void MainMenuTest::documentKeysDoTheirCommands_data() {
  QTest::addColumn<QKeySequence>("keys");
  QTest::addColumn<QString>("focus");
  QTest::newRow("Ctrl+N, on the map") << QKeySequence(QKeySequence::New) << "lstFiles";
  QTest::newRow("Ctrl+N, in the output box") << QKeySequence(QKeySequence::New) << "txtFile";
  QTest::newRow("Ctrl+O, on Add") << QKeySequence(QKeySequence::Open) << "cmbAdd";
  QTest::newRow("Ctrl+O, in the input box") << QKeySequence(QKeySequence::Open) << "txtImage";
  QTest::newRow("Ctrl+S, on a list") << QKeySequence(QKeySequence::Save) << "cboCyl";
  QTest::newRow("Ctrl+S, in the output box") << QKeySequence(QKeySequence::Save) << "txtFile";
}

// The desktop's keys for a document, wherever in the window the keys are:
// New asks about unsaved work and empties the layout as one step, Load
// and Save open their pickers.
void MainMenuTest::documentKeysDoTheirCommands() {
  QFETCH(QKeySequence, keys);
  QFETCH(QString, focus);
  MenuHarness h;
  Activate(h.window);
  const QString output = Q(h.dir.Path("out.img"));
  h.form.txtFile->setText(output);
  h.AddAt(h.File("a.bin", 700), 1);
  const QString layout = Q(h.dir.Path("saved.dlf"));
  // Both answers are prepared for every row, although New needs only the second. The checks on
  // Requests below show that New asks for no picker, and that Load and Save ask for exactly one.
  h.dialogs.Pick({layout, QStringLiteral("saved.dlf")});
  h.dialogs.AnswerUnsaved(UnsavedAnswer::Discard);
  auto* keysAt = h.form.findChild<QWidget*>(focus);
  keysAt->setFocus();
  Press(keysAt, keys);

  if (keys == QKeySequence(QKeySequence::New)) {
    QCOMPARE(h.dialogs.UnsavedQuestions, 1);
    QVERIFY(h.dialogs.Requests.empty());
    QCOMPARE(h.form.CurrentLayout().FileCount(), size_t{0});
    QCOMPARE(h.form.txtFile->text(), QString());
    QVERIFY(!h.form.HasUnsavedChanges());
    // The whole of New is one step on the undo list, so a single undo brings back both the file
    // and the output's name.
    QCOMPARE(h.form.UndoAction()->text(), QStringLiteral("&Undo New"));
    // Taken back, the layout is as it was, and unsaved again.
    h.form.UndoAction()->trigger();
    QCOMPARE(h.form.CurrentLayout().FileCount(), size_t{1});
    QCOMPARE(h.form.txtFile->text(), output);
    QVERIFY(h.form.HasUnsavedChanges());
    return;
  }
  QCOMPARE(h.dialogs.Requests.size(), size_t{1});
  const FakeDialogs::Request& asked = h.dialogs.Requests.front();
  QCOMPARE(asked.Filter, kLayoutFilterText);
  if (keys == QKeySequence(QKeySequence::Save)) {
    QCOMPARE(asked.Form, FileForm::Save);
    QVERIFY(QFileInfo(layout).isFile());
    QVERIFY(!h.form.HasUnsavedChanges());
  } else {
    QCOMPARE(asked.Form, FileForm::Open);
    QCOMPARE(h.dialogs.UnsavedQuestions, 1);
  }
}

void MainMenuTest::quitAnswersOnceWherever_data() {
  QTest::addColumn<QString>("where");
  QTest::newRow("on the map") << "map";
  QTest::newRow("in the output box") << "box";
  QTest::newRow("with the File menu open") << "menu open";
  QTest::newRow("after a menu closed with one Escape") << "menu closed";
  QTest::newRow("in the sector view") << "sector view";
  QTest::newRow("in the file system view") << "file system";
  QTest::newRow("in the manual") << "manual";
}

// Ctrl+Q is one binding for the whole program: wherever the keys are, it
// asks once about the unsaved work (Cancel keeps the window), and Discard
// ends the program.
void MainMenuTest::quitAnswersOnceWherever() {
  QFETCH(QString, where);
  MenuHarness h;
  Activate(h.window);
  h.AddAt(h.File("a.bin", 10), 1);
  QWidget* keys = h.form.lstFiles;
  // Opens the menu by its key, as a user would, and waits until it is up. A failed wait returns
  // from the lambda only, not from the test.
  const auto openFileMenu = [&] {
    h.form.lstFiles->setFocus();
    QTest::keyClick(h.form.lstFiles, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
  };
  if (where == "box") {
    keys = h.form.txtFile;
  } else if (where == "menu open") {
    openFileMenu();
    keys = QApplication::activePopupWidget();
  } else if (where == "menu closed") {
    openFileMenu();
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
    // After one Escape the menu is closed but the menu bar still holds the keys, a state of its
    // own in which Ctrl+Q must answer too.
    keys = QApplication::focusWidget();
    QVERIFY(qobject_cast<QMenuBar*>(keys) != nullptr);
  } else if (where == "sector view" || where == "manual" || where == "file system") {
    QWidget* other = nullptr;
    if (where == "sector view") {
      h.form.ShowSectorView();
      other = h.form.SectorViewWindow();
    } else if (where == "file system") {
      // Image > File system opens it.
      h.window.Item(MenuItem::FileSystem)->trigger();
      other = h.form.FileSystemView();
      QVERIFY(other != nullptr);
    } else {
      h.window.Item(MenuItem::Manual)->trigger();
      other = h.window.ManualWindow();
    }
    QVERIFY(QTest::qWaitForWindowExposed(other));
    other->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), other);
    // A window that has just opened may have no control with the focus; the keys then go to the
    // window itself.
    keys = other->focusWidget() ? other->focusWidget() : other;
  }
  keys->setFocus();
  h.dialogs.AnswerUnsaved(UnsavedAnswer::Cancel);
  Press(keys, QKeySequence(Qt::CTRL | Qt::Key_Q));
  QCOMPARE(h.dialogs.UnsavedQuestions, 1);
  QVERIFY(h.window.isVisible());
  // The cancelled quit may leave the menu open, and it is closed before quitting again.
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  h.dialogs.AnswerUnsaved(UnsavedAnswer::Discard);
  h.form.QuitAction()->trigger();
  // The count runs on over the whole test, so 2 means one question for each of the two attempts. A
  // key bound twice would have shown already as a wrong count after the first.
  QCOMPARE(h.dialogs.UnsavedQuestions, 2);
  QVERIFY(!h.window.isVisible());
}

// In an open menu a letter chooses an item: each item of each menu, the
// map's own included, has one, and no two in a menu share theirs.
void MainMenuTest::everyItemHasALetterOfItsOwn() {
  MenuHarness h;
  h.window.show();
  QList<QMenu*> menus{h.form.MapMenu()};
  for (QAction* title : h.window.menuBar()->actions()) menus << title->menu();
  for (QMenu* menu : std::as_const(menus)) {
    QStringList letters;
    for (const QAction* item : menu->actions()) {
      if (item->isSeparator()) continue;
      // mnemonic() gives Alt with the letter after a single "&", and an empty sequence when there
      // is none. A doubled "&&" stands for the character itself and does not count.
      const QKeySequence key = QKeySequence::mnemonic(item->text());
      QVERIFY2(!key.isEmpty(), qPrintable(item->text()));
      const QString letter = key.toString();
      QVERIFY2(!letters.contains(letter), qPrintable(menu->title() + ": " + item->text()));
      letters << letter;
    }
    // Keeps a menu without items from passing just because the loop had nothing to check.
    QVERIFY(!letters.isEmpty());
  }
}

// The file is called a&b.bin so that the labels must double its "&"; otherwise the b would be
// underlined as the letter. In "typing undone" the two items speak of different things: the box
// has nothing left to undo, so Undo turns to the layout's Add, while Redo still belongs to the
// box.
void MainMenuTest::editMenuSaysWhatTheKeysWouldDo_data() {
  QTest::addColumn<QString>("state");
  QTest::addColumn<QString>("focus");
  QTest::addColumn<QString>("undo");  // empty: off
  QTest::addColumn<QString>("redo");
  QTest::newRow("nothing done") << "start" << "lstFiles" << "" << "";
  QTest::newRow("an Add, on the map") << "added" << "lstFiles" << "&Undo Add a&&b.bin" << "";
  QTest::newRow("an Add, in a box with nothing typed")
      << "added" << "txtFile" << "&Undo Add a&&b.bin" << "";
  QTest::newRow("typing in a box") << "typed" << "txtFile" << "&Undo typing" << "";
  QTest::newRow("typing, on the map") << "typed" << "lstFiles" << "&Undo Add a&&b.bin" << "";
  QTest::newRow("typing undone in the box")
      << "typing undone" << "txtFile" << "&Undo Add a&&b.bin" << "&Redo typing";
  QTest::newRow("an Add undone") << "add undone" << "cmbAdd" << "" << "&Redo Add a&&b.bin";
}

// The Edit menu's items say what Ctrl+Z and Ctrl+Shift+Z would do where
// the keys are now, are off when they would do nothing, and do it.
void MainMenuTest::editMenuSaysWhatTheKeysWouldDo() {
  QFETCH(QString, state);
  QFETCH(QString, focus);
  QFETCH(QString, undo);
  QFETCH(QString, redo);
  MenuHarness h;
  Activate(h.window);
  const QString input = h.File("a&b.bin", 600);
  h.dialogs.Pick({input, QStringLiteral("a&b.bin")});
  h.form.cmbImage->click();
  if (state != "start") QTest::mouseClick(h.form.cmbAdd, Qt::LeftButton);
  h.form.txtFile->setFocus();
  if (state == "typed" || state == "typing undone") QTest::keyClicks(h.form.txtFile, "out");
  // Undone through the box itself, not through the form's action, so that the typing is what goes
  // back and the Add stays.
  if (state == "typing undone") h.form.txtFile->undo();
  if (state == "add undone") h.form.UndoAction()->trigger();
  auto* keys = h.form.findChild<QWidget*>(focus);
  keys->setFocus();
  QCOMPARE(QApplication::focusWidget(), keys);

  // Undo first and Redo second, in step with the array of expected texts.
  QAction* items[] = {h.window.Item(MenuItem::Undo), h.window.Item(MenuItem::Redo)};
  const QString expected[] = {undo, redo};
  for (int i = 0; i < 2; ++i) {
    QCOMPARE(items[i]->isEnabled(), !expected[i].isEmpty());
    if (!expected[i].isEmpty()) QCOMPARE(items[i]->text(), expected[i]);
  }
  // Opened from the keyboard, the menu still speaks of the control that
  // had the keys, and its item does what it says there.
  QTest::keyClick(keys, Qt::Key_E, Qt::AltModifier);
  QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
  QCOMPARE(items[0]->isEnabled(), !undo.isEmpty());
  if (!undo.isEmpty()) QCOMPARE(items[0]->text(), undo);
  // Closed before the item is triggered, so that the command runs with the keys back at the
  // control the row is about.
  QApplication::activePopupWidget()->close();
  if (undo.isEmpty()) return;
  const size_t files = h.form.CurrentLayout().FileCount();
  items[0]->trigger();
  // Undoing the typing empties the box and leaves the layout alone; undoing the Add takes one file
  // off the layout, from 1 to 0. Rows with nothing to undo have returned by now.
  if (undo == "&Undo typing") {
    QCOMPARE(h.form.txtFile->text(), QString());
    QCOMPARE(h.form.CurrentLayout().FileCount(), files);
  } else {
    QCOMPARE(h.form.CurrentLayout().FileCount(), files - 1);
  }
}

// Every picture the manual shows is there to be drawn.
void MainMenuTest::theManualShowsItsPictures() {
  MenuHarness h;
  // Wherever the program was started: not beside the pictures' files.
  const QString started = QDir::currentPath();
  QVERIFY(QDir::setCurrent(Q(h.dir.Path(""))));
  // Runs however the test ends, also when a check returns early, so later tests start from the
  // usual folder. Being declared after the harness it also runs first, and the process has left
  // the temporary folder before that is deleted.
  const auto back = qScopeGuard([&] { QDir::setCurrent(started); });
  h.window.Item(MenuItem::Manual)->trigger();
  auto* text = h.window.ManualWindow()->findChild<QTextBrowser*>();
  QVERIFY(text != nullptr);
  QStringList pictures;
  // Qt keeps a picture as a piece of text with an image format, so all pieces of all blocks are
  // walked to collect the names.
  for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
      const QTextCharFormat format = fragment.fragment().charFormat();
      if (format.isImageFormat()) pictures << format.toImageFormat().name();
    }
  }
  // Also keeps the loop below from passing over an empty list.
  QVERIFY(pictures.contains(QStringLiteral("docs/screenshot.png")));
  for (const QString& picture : std::as_const(pictures)) {
    const QVariant image = text->loadResource(QTextDocument::ImageResource, QUrl(picture));
    QVERIFY2(image.isValid(), qPrintable(picture));
    QImage drawn;
    // A resource may come as a finished image or as the file's bytes, so the bytes are decoded
    // when there is no image yet. A picture that fails to decode has a width of 0 and fails the
    // last check.
    if (image.canConvert<QImage>()) drawn = image.value<QImage>();
    if (drawn.isNull()) drawn.loadFromData(image.toByteArray());
    QVERIFY2(drawn.width() > 100, qPrintable(picture));
  }
}

// Image > New layout for a disk format asks the format through the
// dialogs; Full-size then names that format's bytes, and undo the 1.44M's.
void MainMenuTest::theFormatItemAsksAndFullSizeFollows() {
  MenuHarness h;
  QAction* full = h.window.Item(MenuItem::FullDisk);
  QCOMPARE(full->text(), QStringLiteral("&Full-size image (1,474,560 bytes)"));
  QCOMPARE(h.window.Item(MenuItem::DiskFormat)->text(),
           QStringLiteral("New layout for a &disk format..."));
  // The size in the item's text is the product of the four numbers: 82 x 2 x 21 x 512 = 1,763,328
  // bytes.
  h.dialogs.AnswerFormat(DiskFormat{82, 2, 21, 512});
  h.window.Item(MenuItem::DiskFormat)->trigger();
  // The dialog must be given the layout's present format to start from, here still the 1.44M one.
  QCOMPARE(h.dialogs.FormatStarts, std::vector<DiskFormat>{kFloppy144});
  QCOMPARE(h.form.CurrentLayout().Format(), (DiskFormat{82, 2, 21, 512}));
  QCOMPARE(full->text(), QStringLiteral("&Full-size image (1,763,328 bytes)"));
  h.window.Item(MenuItem::Undo)->trigger();
  QCOMPARE(full->text(), QStringLiteral("&Full-size image (1,474,560 bytes)"));
  // Cancelled, the choice changes nothing.
  h.window.Item(MenuItem::DiskFormat)->trigger();
  // No second answer was prepared, so the dialog counts as cancelled and the format the undo
  // brought back has to stay.
  QCOMPARE(h.form.CurrentLayout().Format(), kFloppy144);
}

}  // namespace sectorsmith

// Supplies a main() with a QApplication, which the widgets need. The include after it is there
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(sectorsmith::MainMenuTest)
#include "main_menu_test.moc"
