// The "File system" view as the user meets it over the main window: files
// and folders put through the pickers and dropped from the file manager,
// moved, marked, the format's settings, each one step that the keys undo,
// refusals told through the dialogs, and the names a screen reader reads.

#include <QAccessible>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSet>
#include <QTest>
#include <QUrl>

#include "window_harness.h"

namespace sectorsmith {
namespace {

struct View : Harness {
  FileSystemWindow* view = nullptr;
  View() {
    window.ShowFileSystem();
    view = window.FileSystemView();
    (void)QTest::qWaitForWindowExposed(view);
    window.txtFile->setText(Q(dir.Path("out.img")));
  }
  const LayoutFileSystem& Now() const { return window.CurrentLayout().FileSystem(); }
  // The format turned on, as a click on the group's box does.
  void Format() {
    view->grpFormat->setChecked(true);
    view->ApplyFormat();
  }
  void Choose(const std::string& path) {
    const QModelIndex item = view->Tree().IndexOf(path);
    QVERIFY2(item.isValid(), path.c_str());
    view->treeFiles->setCurrentIndex(item);
  }
  QStringList Paths() const {
    QStringList paths;
    for (const PutFile& put : Now().Files) {
      if (put.What == PutFile::Kind::File) paths << Q(put.TargetPath());
    }
    return paths;
  }
};

QString NameOf(QWidget* widget) {
  QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(widget);
  return spoken ? spoken->text(QAccessible::Name) : QString();
}

}  // namespace

class FileSystemWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void aScreenReaderFindsANameForEachControl();
  void thePickersPutIntoTheCurrentFolder();
  void aPutThatDoesNotFitIsToldAndChangesNothing();
  void moveToAsksWhichFolder();
  void theMarksGoOnTheChosenFiles();
  void theFormatsSettingsAreSteps();
  void filesDroppedOnAFolderGoThere();
};

void FileSystemWindowTest::aScreenReaderFindsANameForEachControl() {
  View v;
  QSet<QString> names;
  QSet<QChar> keys;
  for (QWidget* control : v.view->findChildren<QWidget*>()) {
    if (control->focusPolicy() == Qt::NoFocus || !control->isVisibleTo(v.view)) continue;
    if (control->objectName().startsWith(QLatin1String("qt_"))) continue;
    const QString name = NameOf(control);
    QVERIFY2(!name.trimmed().isEmpty(), qPrintable(control->objectName()));
    QVERIFY2(!names.contains(name), qPrintable(name));
    names << name;
  }
  // Each key of a button, box or label answers one control alone.
  for (QWidget* control : v.view->findChildren<QWidget*>()) {
    QString text = control->property("text").toString();
    if (text.isEmpty()) text = control->property("title").toString();
    const qsizetype at = text.indexOf(QLatin1Char('&'));
    if (at < 0 || at + 1 >= text.size()) continue;
    const QChar key = text[at + 1].toLower();
    QVERIFY2(!keys.contains(key), qPrintable(text));
    keys << key;
  }
  QCOMPARE(NameOf(v.view->txtSerial), QStringLiteral("Serial"));
  QCOMPARE(NameOf(v.view->treeFiles), QStringLiteral("Files in the file system"));
}

void FileSystemWindowTest::thePickersPutIntoTheCurrentFolder() {
  View v;
  v.Format();
  const QString a = v.File("a.txt", 10);
  const QString b = v.File("b.txt", 20);
  std::filesystem::create_directories(v.dir.Path("docs/deep"));
  v.dir.Write("docs/deep/c.txt", 5);
  v.dialogs.PickPutFolder(Q(v.dir.Path("docs")));
  QTest::mouseClick(v.view->cmdPutFolder, Qt::LeftButton);
  QCOMPARE(v.Paths(), QStringList{"/docs/deep/c.txt"});
  const int steps = v.window.UndoSteps().count();
  v.Choose("/docs/deep/");
  v.dialogs.PickPutFiles({a, b});
  QTest::mouseClick(v.view->cmdPutFiles, Qt::LeftButton);
  QCOMPARE(v.Paths(), (QStringList{"/docs/deep/c.txt", "/docs/deep/a.txt", "/docs/deep/b.txt"}));
  QCOMPARE(v.window.UndoSteps().count(), steps + 1);
  // The next picker opens where the last one picked.
  QCOMPARE(v.dialogs.PutStarts.back(), Q(v.dir.Path("docs")).chopped(5));
  // The desktop's undo key in the view takes the two back as one.
  v.view->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(v.view));
  QTest::keyClick(v.view->treeFiles, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(v.Paths(), QStringList{"/docs/deep/c.txt"});
  // A cancelled picker changes nothing.
  QTest::mouseClick(v.view->cmdPutFiles, Qt::LeftButton);
  QCOMPARE(v.Paths(), QStringList{"/docs/deep/c.txt"});
  QVERIFY(v.dialogs.Messages.empty());
}

void FileSystemWindowTest::aPutThatDoesNotFitIsToldAndChangesNothing() {
  View v;
  v.Format();
  const Layout before = v.window.CurrentLayout();
  const int steps = v.window.UndoSteps().count();
  v.dialogs.PickPutFiles({v.File("big.bin", 1'500'000)});
  QTest::mouseClick(v.view->cmdPutFiles, Qt::LeftButton);
  QCOMPARE(v.dialogs.Messages.size(), size_t{1});
  QVERIFY2(v.dialogs.Messages[0].Text.find("big.bin") != std::string::npos,
           v.dialogs.Messages[0].Text.c_str());
  QCOMPARE(v.dialogs.Messages[0].Icon, MessageIcon::Critical);
  QCOMPARE(v.window.CurrentLayout(), before);
  QCOMPARE(v.window.UndoSteps().count(), steps);
  // The room on the disk is told under the tree, and what has gone wrong
  // since a file was put.
  QCOMPARE(v.view->lblDisk->text(), QLocale().toString(1457664) + " bytes free on the disk.");
  const QString a = v.File("a.txt", 10);
  v.dialogs.PickPutFiles({a});
  QTest::mouseClick(v.view->cmdPutFiles, Qt::LeftButton);
  QCOMPARE(v.view->lblDisk->text(), QLocale().toString(1457664 - 512) + " bytes free on the disk.");
  std::filesystem::remove(a.toStdString());
  // Coming back to the view from the file manager looks again.
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(v.view, &activate);
  QVERIFY2(v.view->lblDisk->text().startsWith("The disk cannot be laid out: "),
           qPrintable(v.view->lblDisk->text()));
}

void FileSystemWindowTest::moveToAsksWhichFolder() {
  View v;
  v.Format();
  v.dialogs.PickPutFiles({v.File("a.txt", 10)});
  QTest::mouseClick(v.view->cmdPutFiles, Qt::LeftButton);
  std::filesystem::create_directories(v.dir.Path("empty"));
  v.dialogs.PickPutFolder(Q(v.dir.Path("empty")));
  QTest::mouseClick(v.view->cmdPutFolder, Qt::LeftButton);
  v.Choose("/a.txt");
  v.dialogs.AnswerTargetFolder(QStringLiteral("/empty/"));
  QTest::mouseClick(v.view->cmdMove, Qt::LeftButton);
  QCOMPARE(v.dialogs.TargetChoices.size(), size_t{1});
  QCOMPARE(v.dialogs.TargetChoices[0].Folders, (QStringList{"/", "/empty/"}));
  QCOMPARE(v.dialogs.TargetChoices[0].Current, QStringLiteral("/"));
  QVERIFY(v.view->Tree().IndexOf("/empty/a.txt").isValid());
  // Cancelled, nothing moves.
  v.Choose("/empty/a.txt");
  QTest::mouseClick(v.view->cmdMove, Qt::LeftButton);
  QVERIFY(v.view->Tree().IndexOf("/empty/a.txt").isValid());
  // Renamed in place, as F2 opens the name.
  v.Choose("/empty/a.txt");
  QTest::mouseClick(v.view->cmdRename, Qt::LeftButton);
  auto* editor = v.view->treeFiles->findChild<QLineEdit*>();
  QVERIFY(editor);
  Harness::Type(editor, QStringLiteral("readme.txt"));
  QTest::keyClick(editor, Qt::Key_Return);
  // The editor hands its text over once the key's event is through.
  QTRY_VERIFY(v.view->Tree().IndexOf("/empty/readme.txt").isValid());
  // Removed with the Delete key.
  v.Choose("/empty/");
  v.view->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(v.view));
  QTest::keyClick(v.view->treeFiles, Qt::Key_Delete);
  QVERIFY(v.Now().Files.empty());
}

void FileSystemWindowTest::theMarksGoOnTheChosenFiles() {
  View v;
  v.Format();
  v.dialogs.PickPutFiles({v.File("a.txt", 10), v.File("k.bin", 3000)});
  QTest::mouseClick(v.view->cmdPutFiles, Qt::LeftButton);
  v.Choose("/k.bin");
  QVERIFY(v.view->chkContiguous->isEnabled());
  QVERIFY(!v.view->chkContiguous->isChecked());
  QTest::mouseClick(v.view->chkContiguous, Qt::LeftButton);
  QVERIFY(v.Now().Files[1].Contiguous);
  QVERIFY(!v.Now().Files[0].Contiguous);
  QTest::mouseClick(v.view->chkAttributes[0], Qt::LeftButton);
  QCOMPARE(Q(PutAttributesText(v.Now().Files[1].Attributes)), QStringLiteral("RA"));
  // The boxes follow undo.
  v.window.UndoAction()->trigger();
  QVERIFY(!v.view->chkAttributes[0]->isChecked());
  QVERIFY(v.view->chkContiguous->isChecked());
  // A folder carries no marks.
  v.Choose("/");
  QVERIFY(!v.view->chkContiguous->isEnabled());
  QVERIFY(!v.view->chkFirst->isEnabled());
  // Marked first, the file goes before the others, and the box says so.
  v.Choose("/k.bin");
  QTest::mouseClick(v.view->chkFirst, Qt::LeftButton);
  QCOMPARE(Q(v.Now().Files[0].TargetPath()), QStringLiteral("/k.bin"));
  QVERIFY(v.Now().Files[0].First);
  QVERIFY(v.view->chkFirst->isChecked());
  v.window.UndoAction()->trigger();
  QCOMPARE(Q(v.Now().Files[0].TargetPath()), QStringLiteral("/a.txt"));
  QVERIFY(!v.view->chkFirst->isChecked());
}

void FileSystemWindowTest::theFormatsSettingsAreSteps() {
  View v;
  QVERIFY(!v.view->grpFormat->isChecked());
  v.Format();
  QVERIFY(v.Now().Format);
  Harness::Type(v.view->txtLabel, QStringLiteral("MYDISK"));
  QTest::keyClick(v.view->txtLabel, Qt::Key_Return);
  QCOMPARE(Q(v.Now().Format->Label), QStringLiteral("MYDISK"));
  v.view->spnRootEntries->setValue(112);
  QCOMPARE(v.Now().Format->RootEntries, std::optional<int32_t>(112));
  Harness::Type(v.view->txtSerial, QStringLiteral("1234-abcd"));
  QTest::keyClick(v.view->txtSerial, Qt::Key_Return);
  QCOMPARE(v.Now().Format->Serial, std::optional<uint32_t>(0x1234ABCD));
  QCOMPARE(v.view->txtSerial->text(), QStringLiteral("1234-ABCD"));
  // A serial that is none is refused before anything is planned, and the
  // box shows the layout's again.
  const LayoutFileSystem before = v.Now();
  Harness::Type(v.view->txtSerial, QStringLiteral("12345"));
  QTest::keyClick(v.view->txtSerial, Qt::Key_Return);
  QCOMPARE(v.dialogs.Messages.size(), size_t{1});
  QCOMPARE(v.Now(), before);
  QCOMPARE(v.view->txtSerial->text(), QStringLiteral("1234-ABCD"));
  // Settings that make no FAT12 are the planner's to refuse.
  v.view->spnFats->setValue(16);
  v.view->spnClusterSectors->setValue(128);
  v.view->spnRootEntries->setValue(4080);
  v.view->spnReserved->setValue(1024);
  QVERIFY(v.dialogs.Messages.size() > 1);
  QCOMPARE(v.view->spnReserved->value(), v.Now().Format->Reserved.value_or(0));
  // Undo takes one setting back at a time, and the boxes follow.
  const int steps = v.window.UndoSteps().count();
  v.window.UndoAction()->trigger();
  QCOMPARE(v.window.UndoSteps().index(), steps - 1);
  // Ctrl+Z in a box with typing of its own takes back the typing, not a step.
  v.view->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(v.view));
  v.view->txtLabel->setFocus();
  QTest::keyClicks(v.view->txtLabel, QStringLiteral("X"));
  const int at = v.window.UndoSteps().index();
  QTest::keyClick(v.view->txtLabel, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(v.view->txtLabel->text(), QStringLiteral("MYDISK"));
  QCOMPARE(v.window.UndoSteps().index(), at);
  // Off, Create puts into the image's own file system.
  v.view->grpFormat->setChecked(false);
  v.view->ApplyFormat();
  QVERIFY(!v.Now().Format);
}

void FileSystemWindowTest::filesDroppedOnAFolderGoThere() {
  View v;
  v.Format();
  std::filesystem::create_directories(v.dir.Path("boot"));
  v.dialogs.PickPutFolder(Q(v.dir.Path("boot")));
  QTest::mouseClick(v.view->cmdPutFolder, Qt::LeftButton);
  v.view->treeFiles->expandAll();
  QMimeData mime;
  mime.setUrls(
      {QUrl::fromLocalFile(v.File("a.txt", 10)), QUrl::fromLocalFile(v.File("b.txt", 10))});
  const int steps = v.window.UndoSteps().count();
  const QPoint at = v.view->treeFiles->visualRect(v.view->Tree().IndexOf("/boot/")).center();
  QWidget* port = v.view->treeFiles->viewport();
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(port, &enter);
  QVERIFY(enter.isAccepted());
  QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(port, &move);
  QVERIFY(move.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(port, &drop);
  QCOMPARE(v.Paths(), (QStringList{"/boot/a.txt", "/boot/b.txt"}));
  QCOMPARE(v.window.UndoSteps().count(), steps + 1);
}

}  // namespace sectorsmith

QTEST_MAIN(sectorsmith::FileSystemWindowTest)
#include "file_system_window_test.moc"
