// The dialog layer: the filter form, and the real QFileDialog and
// QMessageBox as they are set up (shown without blocking, or closed by the
// test itself).

#include <QAbstractProxyModel>
#include <QApplication>
#include <QComboBox>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <optional>

#include "layout/base/message.h"
#include "modal_closer.h"
#include "test_files.h"
#include "window/app/about.h"
#include "window/dialogs/file_filter.h"
#include "window/dialogs/format_dialog.h"
#include "window/dialogs/qt_dialogs.h"
#include "window/dialogs/relink_dialogs.h"
#include "window/form/frm_main.h"

// Before any use of Message as a test column: a declaration after the
// first use is refused by GCC in optimised builds and by Clang always.
Q_DECLARE_METATYPE(sectorsmith::Message)
Q_DECLARE_METATYPE(sectorsmith::DamageAnswer)
Q_DECLARE_METATYPE(sectorsmith::HeldAnswer)
Q_DECLARE_METATYPE(std::optional<QList<int>>)
Q_DECLARE_METATYPE(sectorsmith::FoundMatch)
Q_DECLARE_METATYPE(sectorsmith::DiskFormat)
Q_DECLARE_METATYPE(std::optional<sectorsmith::DiskFormat>)

namespace sectorsmith {

// Qt Test calls this to print a FileFilter when a comparison fails. It stands outside the unnamed
// namespace because argument-dependent lookup does not look into one, and the failure would then
// print without the values. A filter with the patterns *.img and *.ima under "Images" prints as
// "Images | *.img;*.ima".
char* toString(const FileFilter& filter) {
  // The caller frees the result with delete[], which is what qstrdup's allocation needs. The UTF-8
  // bytes are a temporary that lives until the end of this statement, so they have to be copied
  // here and not returned.
  return qstrdup((filter.Description + QStringLiteral(" | ") + filter.Patterns.join(';'))
                     .toUtf8()
                     .constData());
}

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The names the dialog offers in `folder`, and whether each can be chosen.
QMap<QString, bool> Offered(const QFileDialog& dialog, const QString& folder) {
  // The rows are read through the proxy, since that is the model the dialog's view shows. This
  // needs a dialog drawn by Qt's own widgets with a proxy model set on a file system model; the
  // cast below rests on that.
  const QAbstractProxyModel* proxy = dialog.proxyModel();
  const auto* files = static_cast<const QFileSystemModel*>(proxy->sourceModel());
  // An index belongs to one model, so the folder is looked up in the source and mapped before the
  // proxy can count its rows.
  const QModelIndex root = proxy->mapFromSource(files->index(folder));
  QMap<QString, bool> offered;
  // QFileSystemModel reads a folder in the background, so a call made early may see few rows or
  // none. The caller repeats the whole call until the answer is the one expected.
  for (int row = 0; row < proxy->rowCount(root); ++row) {
    const QModelIndex index = proxy->index(row, 0, root);
    offered.insert(index.data().toString(), proxy->flags(index).testFlag(Qt::ItemIsEnabled));
  }
  return offered;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills a
// table first, and the slot of the same name without the ending then runs once for each row,
// reading its values with QFETCH. A column's name and type must therefore match in both.
class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void parse_data();
  void parse();
  void matches_data();
  void matches();
  void fileDialogOffers_data();
  void fileDialogOffers();
  void formsAnswer_data();
  void formsAnswer();
  void messageBox_data();
  void messageBox();
  void unsavedQuestionKeys_data();
  void unsavedQuestionKeys();
  void damageQuestion_data();
  void damageQuestion();
  void heldList_data();
  void heldList();
  void matchList_data();
  void matchList();
  void heldCreateQuestion_data();
  void heldCreateQuestion();
  void questionsHaveAltKeys_data();
  void questionsHaveAltKeys();
  void boxesHoldTheirTitles_data();
  void boxesHoldTheirTitles();
  void tabLeavesTheTables_data();
  void tabLeavesTheTables();
  void placeIsOnWhileARowIsTicked_data();
  void placeIsOnWhileARowIsTicked();
  void longRowsKeepEveryColumnInSight_data();
  void longRowsKeepEveryColumnInSight();
  void formatChoice_data();
  void formatChoice();
  void formatChoiceStartsOnTheCurrent_data();
  void formatChoiceStartsOnTheCurrent();
};

void DialogsTest::parse_data() {
  QTest::addColumn<QString>("filter");
  QTest::addColumn<QList<FileFilter>>("parsed");
  QTest::newRow("output picker") << kImageFilter
                                 << QList<FileFilter>{{"Raw IMG File (*.IMG)", {"*.img"}},
                                                      {"Raw BIN File (*.BIN)", {"*.bin"}}};
  QTest::newRow("input picker") << kInputFilter << QList<FileFilter>{{"Any file (*.*)", {"*.*"}}};
  // The text between two bars is alternately a description and its patterns, and semicolons part
  // the patterns. The space before *.ima is trimmed and the two closing semicolons add no empty
  // patterns, so two patterns are left.
  QTest::newRow("several patterns")
      << "Images|*.img; *.ima;;" << QList<FileFilter>{{"Images", {"*.img", "*.ima"}}};
  // Split at the bars this gives "A", "*.a" and "B". The last has no partner, so one filter comes
  // out and "B" is dropped.
  QTest::newRow("description without a pattern") << "A|*.a|B" << QList<FileFilter>{{"A", {"*.a"}}};
  QTest::newRow("empty") << "" << QList<FileFilter>{};
}

void DialogsTest::parse() {
  QFETCH(QString, filter);
  QFETCH(QList<FileFilter>, parsed);
  QCOMPARE(ParseFileFilter(filter), parsed);
}

void DialogsTest::matches_data() {
  QTest::addColumn<QString>("pattern");
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("match");
  QTest::newRow("same case") << "*.img"
                             << "disk.img" << true;
  QTest::newRow("upper-case extension") << "*.img"
                                        << "disk.IMG" << true;
  QTest::newRow("mixed case") << "*.bin"
                              << "Boot.Bin" << true;
  QTest::newRow("other extension") << "*.img"
                                   << "disk.bin" << false;
  QTest::newRow("extension inside the name") << "*.img"
                                             << "disk.img.bak" << false;
  // The dot in the pattern has to be matched by a dot in the name, so "img" alone does not count
  // as a file with that extension.
  QTest::newRow("extension as the whole name") << "*.img"
                                               << "img" << false;
  QTest::newRow("any file, with a dot") << "*.*"
                                        << "notes.txt" << true;
  // Read as a plain wildcard, *.* would ask for a dot and hide "kernel". The filter has to take it
  // as any name at all, as users of such dialogs expect.
  QTest::newRow("any file, without a dot") << "*.*"
                                           << "kernel" << true;
  QTest::newRow("any file, hidden") << "*.*"
                                    << ".config" << true;
  // A question mark stands for one character, and the case of the rest is ignored here too, so
  // boot.? takes BOOT.S.
  QTest::newRow("question mark") << "boot.?"
                                 << "BOOT.S" << true;
}

void DialogsTest::matches() {
  QFETCH(QString, pattern);
  QFETCH(QString, name);
  QFETCH(bool, match);
  // Only the pattern matters to the match; the description "test" is there to complete the filter.
  QCOMPARE(MatchesFilter({"test", {pattern}}, name), match);
}

// The form travels as an int and is cast back in the test. "sub" is in every list of names because
// a folder has to stay on offer whatever the filter, or the user could not go into it.
void DialogsTest::fileDialogOffers_data() {
  QTest::addColumn<int>("form");
  QTest::addColumn<QString>("filter");
  QTest::addColumn<QString>("chosen");  // the description selected; empty: the first
  QTest::addColumn<QStringList>("offered");
  const QStringList everything{"a.img", "b.IMG", "c.bin", "d.DLF", "e.floppy.toml",
                               "f.TOML",  "kernel", "sub"};
  QTest::newRow("output, first description")
      << int(FileForm::Save) << kImageFilter << "" << QStringList{"a.img", "b.IMG", "sub"};
  QTest::newRow("output, second description")
      << int(FileForm::Save) << kImageFilter << "Raw BIN File (*.BIN)"
      << QStringList{"c.bin", "sub"};
  QTest::newRow("input, any file") << int(FileForm::Open) << kInputFilter << "" << everything;
  QTest::newRow("any file as the second description")
      << int(FileForm::Open) << "Images (*.img)|*.img|Everything|*.*"
      << "Everything" << everything;
  QTest::newRow("layouts, first description")
      << int(FileForm::Open) << LayoutFileFilter() << "" << QStringList{"d.DLF", "sub"};
  QTest::newRow("layouts, text layouts")
      << int(FileForm::Save) << LayoutFileFilter() << "Text layouts (*.toml)"
      << QStringList{"e.floppy.toml", "f.TOML", "sub"};
}

void DialogsTest::fileDialogOffers() {
  QFETCH(int, form);
  QFETCH(QString, filter);
  QFETCH(QString, chosen);
  QFETCH(QStringList, offered);
  TempDir dir;
  for (const char* name : {"a.img", "b.IMG", "c.bin", "d.DLF", "e.floppy.toml", "f.TOML", "kernel"}) {
    dir.Write(name, 10);
  }
  std::filesystem::create_directory(dir.Path("sub"));
  // The path of an empty name stands for the folder itself; its last character is cut off so that
  // the folder is named without a closing separator.
  const QString folder = Q(dir.Path("")).chopped(1);

  const std::unique_ptr<QFileDialog> dialog = MakeFileDialog(FileForm(form), filter);
  QStringList descriptions;
  for (const FileFilter& each : ParseFileFilter(filter)) descriptions << each.Description;
  // The dialog lists the descriptions alone, in the order of the filter string. The patterns are
  // not in its name filters, so something other than Qt's own name filtering has to pick the
  // files, and the comparison at the end of this test checks that.
  QCOMPARE(dialog->nameFilters(), descriptions);
  QCOMPARE(dialog->acceptMode(),
           FileForm(form) == FileForm::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  // Open takes a file that exists, while Save must also accept a name that is not there yet.
  QCOMPARE(dialog->fileMode(),
           FileForm(form) == FileForm::Open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  // Both sides are booleans, so this checks two things at once: Save does not ask before replacing
  // a file, and Open does not have the option set.
  QVERIFY(dialog->testOption(QFileDialog::DontConfirmOverwrite) ==
          (FileForm(form) == FileForm::Save));
  dialog->setDirectory(folder);
  dialog->show();
  if (!chosen.isEmpty()) {
    // As the user does: the list of descriptions, one step down.
    auto* list = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    // The combo box is found by the object name Qt gives it inside its own dialog. A native dialog
    // would have no such child, and the test would stop here.
    QVERIFY(list != nullptr);
    // One key press moves from the first description to the second, so a data row can name only
    // the second one as chosen.
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(dialog->selectedNameFilter(), chosen);
  }

  QMap<QString, bool> expected;
  for (const QString& name : offered) expected.insert(name, true);
  // The map is compared whole, so a name too many, a name missing or a name shown but greyed out
  // each fail. The macro calls Offered again until the maps agree or time runs out, which gives
  // the model time to read the folder and the filter time to apply.
  QTRY_COMPARE(Offered(*dialog, folder), expected);
}

void DialogsTest::formsAnswer_data() {
  QTest::addColumn<int>("form");
  QTest::addColumn<QString>("choose");  // a name in the folder; empty: cancel
  QTest::newRow("open a file") << int(FileForm::Open) << "kernel";
  QTest::newRow("save as a new file") << int(FileForm::Save) << "new.img";
  // Must not stop to ask about replacing it: an existing image is patched.
  QTest::newRow("save over an existing image") << int(FileForm::Save) << "old.IMG";
  QTest::newRow("cancel the open form") << int(FileForm::Open) << "";
  QTest::newRow("cancel the save form") << int(FileForm::Save) << "";
}

void DialogsTest::formsAnswer() {
  QFETCH(int, form);
  QFETCH(QString, choose);
  TempDir dir;
  dir.Write("kernel", 10);
  dir.Write("old.IMG", 10);
  const QString path = Q(dir.Path(choose.toStdString()));
  // An optional tells apart a dialog that never opened, which leaves it empty, from one that
  // opened with an empty name field, which is the result wanted.
  std::optional<QString> fileName;  // what the dialog showed in its name field when it opened
  // The closer has to exist before the dialog is asked for, since ShowOpen and ShowSave do not
  // return until the dialog has been closed. Its callback therefore does the user's part while the
  // call below is still waiting.
  ModalCloser<QFileDialog> closer([&](QFileDialog* dialog) {
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name != nullptr);
    fileName = name->text();
    if (choose.isEmpty()) {
      dialog->reject();
      return;
    }
    // As the user does: the whole path typed into the name field, then Enter.
    QTest::keyClicks(name, path);
    QTest::keyClick(name, Qt::Key_Return);
  });

  QtDialogs dialogs;
  // The data row decides which call is made, and each call gets the filter that goes with it: any
  // file for input, the image types for output.
  const std::optional<PickedFile> picked = FileForm(form) == FileForm::Open
                                               ? dialogs.ShowOpen(kInputFilter, {})
                                               : dialogs.ShowSave(kImageFilter, {});

  // No further modal window may have come up. This is the check that matters for the row saving
  // over old.IMG, where a question about replacing the file would be one window too many.
  QCOMPARE(closer.Others, 0);
  QCOMPARE(fileName, QString());
  if (choose.isEmpty()) {
    QCOMPARE(picked, std::nullopt);
  } else {
    // QVERIFY leaves the test when it fails, so the two lines below do not read from an empty
    // optional.
    QVERIFY(picked.has_value());
    QCOMPARE(picked->Path, path);
    // The path comes back whole, and the title is the bare file name, such as "new.img".
    QCOMPARE(picked->Title, choose);
  }
}

void DialogsTest::messageBox_data() {
  QTest::addColumn<Message>("message");
  QTest::addColumn<QMessageBox::Icon>("icon");
  QTest::newRow("error") << ErrorMessage(std::string(kNoSpaceText)) << QMessageBox::Critical;
  QTest::newRow("information") << Message{"Image successfully created!", MessageIcon::Information,
                                          "Done"}
                               << QMessageBox::Information;
  // Qt guesses the format of a message box's text unless told otherwise, and would take the tags
  // in this text as markup: the name would lose its <b> and appear in bold.
  QTest::newRow("markup stays text")
      << ErrorMessage("Cannot place \"<b>a&b</b>.bin\": it is a folder.") << QMessageBox::Critical;
}

// What the user meets: a modal box over the active window with the
// message's icon, title and text, the text shown as written, and one
// button, OK, that closes it.
void DialogsTest::messageBox() {
  QFETCH(Message, message);
  QFETCH(QMessageBox::Icon, icon);
  QWidget window;
  window.show();
  window.activateWindow();
  // ShowMessage is given no parent, so the box has to find the active window by itself. Without
  // this wait there might be none yet, and the check of what the box stands over would fail by
  // chance.
  QVERIFY(QTest::qWaitForWindowActive(&window));
  struct Shown {
    QWidget* Over;
    QMessageBox::Icon Icon;
    QString Title, Text;
    Qt::TextFormat Format;
    QList<QMessageBox::StandardButton> Buttons;
    bool ClosedByOk;
  };
  // What the box shows is copied out while it is open, as nothing of it may be read once
  // ShowMessage has returned. If no box opens, the optional stays empty and the test fails below.
  std::optional<Shown> shown;
  ModalCloser<QMessageBox> closer([&](QMessageBox* box) {
    // The label is Qt's own child of the box, found by its object name. Reading it, and not the
    // box's text property, shows what is really displayed and in which format.
    const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(label != nullptr);
    shown = Shown{box->parentWidget(),
                  box->icon(),
                  box->windowTitle(),
                  label->text(),
                  label->textFormat(),
                  {},
                  false};
    for (QAbstractButton* button : box->buttons()) shown->Buttons << box->standardButton(button);
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    QVERIFY(ok != nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    // The click is handled before mouseClick returns, so a box that OK closes is already hidden at
    // this line.
    shown->ClosedByOk = !box->isVisible();
  });

  QtDialogs().ShowMessage(message);

  QCOMPARE(closer.Others, 0);
  QVERIFY(shown.has_value());
  QCOMPARE(shown->Over, &window);
  QCOMPARE(shown->Icon, icon);
  QCOMPARE(shown->Title, Q(message.Title));
  QCOMPARE(shown->Text, Q(message.Text));
  QCOMPARE(shown->Format, Qt::PlainText);
  QCOMPARE(shown->Buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
  QVERIFY(shown->ClosedByOk);
}

void DialogsTest::unsavedQuestionKeys_data() {
  QTest::addColumn<QMessageBox::StandardButton>("button");
  QTest::newRow("save") << QMessageBox::Save;
  QTest::newRow("discard") << QMessageBox::Discard;
  QTest::newRow("cancel") << QMessageBox::Cancel;
}

// Each button of the question about unsaved work has an Alt key of its
// own, marked in its words as the platform gives them, and the key alone
// clicks that button.
void DialogsTest::unsavedQuestionKeys() {
  QFETCH(QMessageBox::StandardButton, button);
  QWidget window;
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  // A box untouched by the program shows which words the platform gives this button. They are
  // asked for at run time because they depend on the platform and its language.
  QMessageBox plain;
  plain.setStandardButtons(button);
  const QString words = plain.button(button)->text();

  const std::unique_ptr<QMessageBox> box = MakeUnsavedBox(&window);
  box->open();
  box->activateWindow();
  // The window system grants activation some time after it is asked for, and a key sent earlier
  // might not reach the button's shortcut.
  QTRY_COMPARE(QApplication::activeWindow(), box.get());
  const QString text = box->button(button)->text();
  // With the marker taken out, the words must be the platform's unchanged: "&Save" must still read
  // "Save". This keeps an Alt key from being gained by rewording the button.
  QCOMPARE(QString(text).remove(QLatin1Char('&')), words);
  const QKeySequence key = QKeySequence::mnemonic(text);
  QVERIFY2(!key.isEmpty(), qPrintable(text));
  // If two buttons shared a key, Qt would treat it as ambiguous and move between them without
  // clicking, so the key must differ from that of each other button.
  for (QAbstractButton* other : box->buttons()) {
    if (other == box->button(button)) continue;
    QVERIFY2(QKeySequence::mnemonic(other->text()) != key, qPrintable(other->text()));
  }

  // The key goes to the box and not to the button, so it has to find its way there as a shortcut.
  // A mnemonic is a single combination, Alt with a letter, held in the first entry of the
  // sequence.
  QTest::keyClick(box.get(), key[0].key(), key[0].keyboardModifiers());
  // A button's key clicks it as the mouse would, after a moment's press.
  QVERIFY(QTest::qWaitFor([&] { return !box->isVisible(); }, 2000));
  QCOMPARE(box->standardButton(box->clickedButton()), button);
}

void DialogsTest::damageQuestion_data() {
  QTest::addColumn<bool>("canKeepBlock");
  QTest::addColumn<QString>("press");  // a button's text, or a key: "Escape", "Return"
  QTest::addColumn<DamageAnswer>("answer");
  QTest::newRow("keep the block") << true << "Keep the parameter block"
                                  << DamageAnswer::KeepParameterBlock;
  QTest::newRow("create anyway") << true << "Create anyway" << DamageAnswer::CreateAnyway;
  QTest::newRow("cancel") << true << "Cancel" << DamageAnswer::Cancel;
  QTest::newRow("escape") << true << "Escape" << DamageAnswer::Cancel;
  // Return and Escape give the same answer, so a key pressed in haste does not let the disk be
  // damaged.
  QTest::newRow("return takes the default") << true << "Return" << DamageAnswer::Cancel;
  QTest::newRow("no block to keep, create anyway")
      << false << "Create anyway" << DamageAnswer::CreateAnyway;
  QTest::newRow("no block to keep, escape") << false << "Escape" << DamageAnswer::Cancel;
}

// The question before Create damages the disk: the list as given, shown as
// written, the three answers (the first only where keeping the block
// helps), Cancel the default and Escape.
void DialogsTest::damageQuestion() {
  QFETCH(bool, canKeepBlock);
  QFETCH(QString, press);
  QFETCH(DamageAnswer, answer);
  QWidget window;
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  // The text has a line break and a tag in it, so the comparison below fails if the box joins the
  // lines or reads the tag as markup.
  const QString what = QStringLiteral(
      "boot.bin (row 1): A BIOS will not start from this disk.\n<b>x</b>.bin (rows 20 to 21): "
      "Create will overwrite FAT 1 of the disk's file system.");
  // These are filled while the box is open and compared after AskDamage has returned, when the box
  // itself can no longer be asked.
  QStringList buttons;
  QString text;
  QString defaultButton;
  ModalCloser<QMessageBox> closer([&](QMessageBox* box) {
    const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(label != nullptr);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    text = label->text();
    for (QAbstractButton* button : box->buttons()) buttons << button->text();
    if (box->defaultButton() != nullptr) defaultButton = box->defaultButton()->text();
    if (press == QLatin1String("Escape")) {
      QTest::keyClick(box, Qt::Key_Escape);
      return;
    }
    if (press == QLatin1String("Return")) {
      QTest::keyClick(box, Qt::Key_Return);
      return;
    }
    for (QAbstractButton* button : box->buttons()) {
      // A button's text may hold the & that marks its Alt key, so it is removed before comparing.
      // text() returns a copy, so the button keeps its marker.
      if (button->text().remove(QLatin1Char('&')) == press) {
        QTest::mouseClick(button, Qt::LeftButton);
        return;
      }
    }
    QFAIL(qPrintable(QStringLiteral("no button ") + press));
  });

  QCOMPARE(QtDialogs().AskDamage(what, canKeepBlock), answer);

  QCOMPARE(closer.Others, 0);
  QCOMPARE(text, what);
  for (QString& button : buttons) button.remove(QLatin1Char('&'));
  // The order of buttons in a message box depends on the platform, so the words are sorted first.
  // The expected list is already in that order: "Cancel", "Create anyway" and then, if offered,
  // "Keep the parameter block".
  buttons.sort();
  QStringList offered{QStringLiteral("Cancel"), QStringLiteral("Create anyway")};
  if (canKeepBlock) offered << QStringLiteral("Keep the parameter block");
  QCOMPARE(buttons, offered);
  QCOMPARE(defaultButton.remove(QLatin1Char('&')), QStringLiteral("Cancel"));
}

namespace {

// A window of the test's own, active, for the real boxes to stand over.
struct ActiveWindow {
  QWidget window;
  // The dialogs given this window as parent are declared after it in their tests, so they are
  // destroyed first. The other way round, the window would delete its child and the dialog's own
  // owner would then destroy it again.
  ActiveWindow() {
    window.show();
    window.activateWindow();
    (void)QTest::qWaitForWindowActive(&window);
  }
};

}  // namespace

void DialogsTest::heldList_data() {
  QTest::addColumn<int>("select");     // the row selected first; -1 for none
  QTest::addColumn<QString>("press");  // a button's text, or "Escape" or "Return"
  QTest::addColumn<HeldAnswer>("answer");
  QTest::newRow("find") << -1 << "Find the missing files..."
                        << HeldAnswer{HeldAction::FindMissing, -1};
  // The number in the answer is the row of the record in the list as given, counted from 0, so the
  // second record is 1. The other answers carry no row.
  QTest::newRow("remove the second") << 1 << "Remove" << HeldAnswer{HeldAction::Remove, 1};
  QTest::newRow("close") << 0 << "Close" << HeldAnswer{};
  // Row 0 is selected here and in the rows around it, yet the answer is the empty one: a selection
  // counts only when Remove is pressed.
  QTest::newRow("escape") << 0 << "Escape" << HeldAnswer{};
  QTest::newRow("return takes the default") << 0 << "Return" << HeldAnswer{};
}

// The list of records not placed: a row each, Remove only for a record
// selected, Close the default and Escape.
void DialogsTest::heldList() {
  QFETCH(int, select);
  QFETCH(QString, press);
  QFETCH(HeldAnswer, answer);
  ActiveWindow active;
  const QList<HeldLine> records{{"Boot.BIN", "C:\\old\\Boot.BIN", "its file is missing"},
                                {"<b>x</b>.bin", "x.bin", "it is empty"}};
  QStringList cells;
  // It starts as true so that the check after the dialog fails if the callback never ran. The
  // callback has to read the button before it selects a row, as selecting is what turns Remove on.
  bool removeAtFirst = true;
  ModalCloser<HeldRecordsDialog> closer([&](HeldRecordsDialog* dialog) {
    for (int row = 0; row < dialog->Table()->rowCount(); ++row) {
      for (int column = 0; column < dialog->Table()->columnCount(); ++column) {
        // The cells are gathered row by row, so the flat list compared at the end has three texts
        // for each record. The tag in the second name must come back as written.
        cells << dialog->Table()->item(row, column)->text();
      }
    }
    removeAtFirst = dialog->RemoveButton()->isEnabled();
    if (select >= 0) dialog->Table()->selectRow(select);
    if (press == QLatin1String("Escape") || press == QLatin1String("Return")) {
      QTest::keyClick(dialog, press == QLatin1String("Escape") ? Qt::Key_Escape : Qt::Key_Return);
      return;
    }
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
      if (button->text().remove(QLatin1Char('&')) == press) {
        // A disabled button ignores a click and the dialog would stay open, so this says first
        // whether the selection has turned the button on.
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        return;
      }
    }
    QFAIL(qPrintable(QStringLiteral("no button ") + press));
  });

  QCOMPARE(QtDialogs().ShowHeld(QStringLiteral("a note"), records), answer);
  QCOMPARE(closer.Others, 0);
  QVERIFY(!removeAtFirst);
  QCOMPARE(cells, (QStringList{"Boot.BIN", "C:\\old\\Boot.BIN", "its file is missing",
                               "<b>x</b>.bin", "x.bin", "it is empty"}));
}

void DialogsTest::matchList_data() {
  QTest::addColumn<QString>("how");  // "as shown", "untick the first", "escape"
  QTest::addColumn<std::optional<QList<int>>>("ticked");
  // The numbers are positions in the list of matches as given, not among the rows that can be
  // ticked: of four matches the first and the last have one file each, hence 0 and 3.
  QTest::newRow("as shown") << "as shown" << std::optional(QList<int>{0, 3});
  QTest::newRow("the first unticked") << "untick the first" << std::optional(QList<int>{3});
  // Backing out gives no list at all, which differs from a list with nothing in it.
  QTest::newRow("escape") << "escape" << std::optional<QList<int>>();
}

// The matches before anything is placed: one file of a name is ticked at
// first; none or several cannot be ticked, and several are listed.
void DialogsTest::matchList() {
  QFETCH(QString, how);
  QFETCH(std::optional<QList<int>>, ticked);
  ActiveWindow active;
  // The four cases in order: one file found, none found, two files of the same name in different
  // case, and one more found. The last one stands behind the two that cannot be ticked, so a
  // mistake in counting rows would show.
  const QList<FoundMatch> matches{
      {"boot.bin", "C:\\old\\boot.bin", "/m/sub/boot.bin", 600, {}},
      {"gone.bin", "gone.bin", {}, 0, {}},
      {"twice.bin", "twice.bin", {}, 0, {"/m/a/twice.bin", "/m/b/TWICE.BIN"}},
      {"more.bin", "more.bin", "/m/more.bin", 5000, {}},
  };
  QList<bool> checkable;
  QString twice;
  ModalCloser<FoundMatchesDialog> closer([&](FoundMatchesDialog* dialog) {
    QTableWidget* table = dialog->Table();
    for (int row = 0; row < table->rowCount(); ++row) {
      checkable << bool(table->item(row, 0)->flags() & Qt::ItemIsUserCheckable);
    }
    twice = table->item(2, 2)->text();
    if (how == QLatin1String("escape")) {
      QTest::keyClick(dialog, Qt::Key_Escape);
      return;
    }
    if (how == QLatin1String("untick the first")) table->item(0, 0)->setCheckState(Qt::Unchecked);
    // A row that cannot be ticked stays so, whatever is tried.
    table->item(2, 0)->setCheckState(Qt::Checked);
    QTest::mouseClick(dialog->PlaceButton(), Qt::LeftButton);
  });

  // Setting a check state from code is not held back by an item's flags, so row 2 was in fact
  // asked to be ticked. The expected lists hold no 2, which shows that such a row is left out of
  // the answer whatever its check mark says.
  QCOMPARE(QtDialogs().ChooseMatches(QStringLiteral("/m"), {}, matches), ticked);
  QCOMPARE(closer.Others, 0);
  QCOMPARE(checkable, (QList<bool>{true, false, false, true}));
  // The cell has to name both files and say that neither was taken, so that the user can tell why
  // the row has no tick. The rest of its wording is left free.
  QVERIFY2(twice.contains("/m/a/twice.bin") && twice.contains("/m/b/TWICE.BIN") &&
               twice.contains("not taken"),
           qPrintable(twice));
}

void DialogsTest::heldCreateQuestion_data() {
  QTest::addColumn<QString>("press");
  QTest::addColumn<bool>("create");
  QTest::newRow("create without them") << "Create without them" << true;
  QTest::newRow("cancel") << "Cancel" << false;
  QTest::newRow("escape") << "Escape" << false;
  QTest::newRow("return takes the default") << "Return" << false;
}

void DialogsTest::heldCreateQuestion() {
  QFETCH(QString, press);
  QFETCH(bool, create);
  ActiveWindow active;
  const QString records = QStringLiteral("\"gone.bin\" (\"gone.bin\" at H0 C1 S1): missing");
  QString text;
  ModalCloser<QMessageBox> closer([&](QMessageBox* box) {
    text = box->text();
    if (press == QLatin1String("Escape") || press == QLatin1String("Return")) {
      QTest::keyClick(box, press == QLatin1String("Escape") ? Qt::Key_Escape : Qt::Key_Return);
      return;
    }
    for (QAbstractButton* button : box->buttons()) {
      if (button->text().remove(QLatin1Char('&')) == press) {
        QTest::mouseClick(button, Qt::LeftButton);
        return;
      }
    }
    QFAIL(qPrintable(QStringLiteral("no button ") + press));
  });
  // Return cancels as Escape does, so going on without the missing files takes a deliberate press
  // of the other button.
  QCOMPARE(QtDialogs().AskCreateWithHeld(records), create);
  QCOMPARE(closer.Others, 0);
  // The box puts its own words in front and the records last; only the records are compared, so
  // the question can be reworded without touching this test.
  QVERIFY2(text.endsWith(records), qPrintable(text));
}

}  // namespace sectorsmith

namespace sectorsmith {
namespace {

// Each question the window asks, as made for `parent`.
std::unique_ptr<QMessageBox> MakeQuestion(const QString& which, QWidget* parent) {
  // Each box is only made here, not shown, so a caller can look at its buttons before opening it.
  // A name that matches none of the tests below gets the question about unsaved work, which is how
  // "unsaved work" is served.
  if (which == "damage, the block can be kept") {
    return MakeDamageBox(QStringLiteral("boot.bin (row 1): a boot sector."), true, parent);
  }
  if (which == "damage") return MakeDamageBox(QStringLiteral("x (row 20): FAT 1."), false, parent);
  if (which == "records not placed") return MakeHeldCreateBox(QStringLiteral("gone.bin"), parent);
  if (which == "replace") return MakeReplaceBox(QStringLiteral("/tmp/a.dlf"), parent);
  if (which == "a disk") return MakeWriteDiskBox(QStringLiteral("the device /dev/sdz"), parent);
  return MakeUnsavedBox(parent);
}

}  // namespace

void DialogsTest::questionsHaveAltKeys_data() {
  QTest::addColumn<QString>("which");
  for (const char* which : {"damage, the block can be kept", "damage", "records not placed",
                            "replace", "a disk", "unsaved work"}) {
    QTest::newRow(which) << which;
  }
}

// Each button of each question has an Alt key of its own, which clicks
// it; the one that backs out has Alt+C wherever its word allows, so that
// the key that asked ("Create file!") cancels when pressed again.
void DialogsTest::questionsHaveAltKeys() {
  QFETCH(QString, which);
  ActiveWindow active;
  QWidget& window = active.window;
  // One box is made just to count its buttons and is gone at the end of the statement. A box is
  // closed by its first key, so the loop makes a new one for each button: three buttons take three
  // boxes.
  const int buttons = int(MakeQuestion(which, &window)->buttons().size());
  for (int press = 0; press < buttons; ++press) {
    const std::unique_ptr<QMessageBox> box = MakeQuestion(which, &window);
    QList<QKeySequence> keys;
    for (QAbstractButton* button : box->buttons()) {
      const QKeySequence key = QKeySequence::mnemonic(button->text());
      QVERIFY2(!key.isEmpty(), qPrintable(button->text()));
      // The list holds the keys of the buttons already seen in this box, so a second button with
      // the same key is caught before any key is pressed.
      QVERIFY2(!keys.contains(key), qPrintable(button->text()));
      keys << key;
    }
    const QString escape = box->escapeButton()->text();
    // The rule binds only a word with a C in it, in either case: "Cancel" must have Alt+C, while a
    // word without one is free to use another letter.
    if (escape.contains(QLatin1Char('C'), Qt::CaseInsensitive)) {
      QCOMPARE(QKeySequence::mnemonic(escape), QKeySequence(Qt::ALT | Qt::Key_C));
    }
    // The position is enough to pick the button, since boxes made by the same call list their
    // buttons in the same order.
    QAbstractButton* pressed = box->buttons()[press];
    box->open();
    box->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), box.get());
    const QKeySequence key = QKeySequence::mnemonic(pressed->text());
    QTest::keyClick(box.get(), key[0].key(), key[0].keyboardModifiers());
    QVERIFY(QTest::qWaitFor([&] { return !box->isVisible(); }, 2000));
    QCOMPARE(box->clickedButton(), pressed);
  }
}

void DialogsTest::boxesHoldTheirTitles_data() {
  QTest::addColumn<QString>("which");
  QTest::addColumn<QString>("title");  // of a message; empty for a question
  QTest::newRow("saved") << "message" << "Saved";
  // The message is the same in each of these rows and only the title grows, so the box's width
  // cannot come from the text alone.
  QTest::newRow("a short title") << "message" << "S";
  QTest::newRow("a long title") << "message" << "Find the missing files";
  for (const char* which : {"damage", "records not placed", "replace", "unsaved work"}) {
    QTest::newRow(which) << which << "";
  }
  QTest::newRow("about") << "about" << "";
}

// A window manager's title bar shows its title beside an icon and a few
// buttons: openbox's default theme cut "Saved" to "S... d" over a box only
// as wide as "File saved!". Every box is wide enough for its title in bold
// and a hundred pixels of icon, buttons and margins.
void DialogsTest::boxesHoldTheirTitles() {
  QFETCH(QString, which);
  QFETCH(QString, title);
  ActiveWindow active;
  QWidget& window = active.window;
  // The width starts at 0 and the title empty, so the checks at the end fail if no box was ever
  // measured.
  int width = 0;
  QString shown;
  const auto measure = [&](QMessageBox* box) {
    shown = box->windowTitle();
    width = box->width();
  };
  if (which == "about") {
    // ShowAbout blocks until its box is closed, so the box is measured from the closer's callback
    // and then accepted. The other boxes are made here and can be shown without blocking.
    ModalCloser<QMessageBox> closer([&](QMessageBox* box) {
      measure(box);
      box->accept();
    });
    ShowAbout(&window);
    QCOMPARE(closer.Others, 0);
  } else {
    const std::unique_ptr<QMessageBox> box =
        which == "message"
            ? MakeMessageBox({"File saved!", MessageIcon::Information, title.toStdString()},
                             &window)
            : MakeQuestion(which, &window);
    box->show();
    // The width is read after the box is on the screen, because the layout settles its size when
    // it is shown.
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    measure(box.get());
  }
  QVERIFY(!shown.isEmpty());
  // The title bar's real font belongs to the window manager and cannot be asked for; Qt's font for
  // its own title bars takes its place. Bold is used because it is the wider case.
  QFont bold = QApplication::font("QMdiSubWindowTitleBar");
  bold.setBold(true);
  // A title 130 pixels wide in bold asks for a box of at least 230 pixels.
  const int needed = QFontMetrics(bold).horizontalAdvance(shown) + 100;
  QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
}

namespace {

// The two lists, each with a row whose texts are longer than the dialog is wide.
std::unique_ptr<QDialog> MakeList(const QString& which, QWidget* parent,
                                  const QString& longText = QString(300, QLatin1Char('x'))) {
  // The long text stands in a different place in each row: inside a path in the first, and in the
  // reason or the list of several files in the second. Any other name gives the list of files
  // found. The default of 300 letters is wider than the dialog; a test that does not care about
  // width passes a short word.
  if (which == "records not placed") {
    return std::make_unique<HeldRecordsDialog>(
        QString(), QList<HeldLine>{{"boot.bin", "/old/" + longText + "/boot.bin", "missing"},
                                   {"x.bin", "x.bin", "it is " + longText}},
        parent);
  }
  return std::make_unique<FoundMatchesDialog>(
      QStringLiteral("/m"), QString(),
      QList<FoundMatch>{{"boot.bin", "boot.bin", "/m/" + longText + "/boot.bin", 600, {}},
                        {"twice.bin", "twice.bin", {}, 0, {"/m/a/twice.bin", "/m/" + longText}}},
      parent);
}

// The two dialogs are held here as plain QDialogs, so their table is found as a child and not
// through a method of their own.
QTableWidget* TableOf(QDialog* dialog) { return dialog->findChild<QTableWidget*>(); }

}  // namespace

// The two lists, for each test of them.
void DialogsTest::tabLeavesTheTables_data() {
  QTest::addColumn<QString>("which");
  QTest::newRow("records not placed") << "records not placed";
  QTest::newRow("files found") << "files found";
}

// Tab and Shift+Tab go from a table to the controls beside it; the arrows
// walk its cells.
void DialogsTest::tabLeavesTheTables() {
  QFETCH(QString, which);
  ActiveWindow active;
  // A short text is enough, as this test is about the keys and not the widths.
  const std::unique_ptr<QDialog> dialog = MakeList(which, &active.window, "long");
  dialog->show();
  dialog->activateWindow();
  QTRY_COMPARE(QApplication::activeWindow(), dialog.get());
  QTableWidget* table = TableOf(dialog.get());
  table->setFocus();
  table->setCurrentCell(0, 0);
  QTest::keyClick(table, Qt::Key_Right);
  QCOMPARE(table->currentColumn(), 1);
  QTest::keyClick(table, Qt::Key_Down);
  QCOMPARE(table->currentRow(), 1);
  // A Qt table by default takes Tab to step to the next cell, and the user could not leave it from
  // the middle. The focus has to move out to a button of the same dialog.
  QTest::keyClick(table, Qt::Key_Tab);
  QWidget* next = QApplication::focusWidget();
  QVERIFY(next != table);
  QVERIFY2(qobject_cast<QPushButton*>(next) != nullptr, next->metaObject()->className());
  QCOMPARE(next->window(), dialog.get());
  // Shift+Tab from that button must lead straight back, so the table and the button are neighbours
  // in the tab order.
  QTest::keyClick(next, Qt::Key_Backtab);
  QCOMPARE(QApplication::focusWidget(), table);
  // Going back from the table has to leave it as well, for a control that is still inside this
  // dialog.
  QTest::keyClick(table, Qt::Key_Backtab);
  QVERIFY(QApplication::focusWidget() != table);
  QCOMPARE(QApplication::focusWidget()->window(), dialog.get());
}

void DialogsTest::placeIsOnWhileARowIsTicked_data() {
  QTest::addColumn<QList<FoundMatch>>("matches");
  QTest::addColumn<bool>("onAtFirst");
  const FoundMatch one{"boot.bin", "boot.bin", "/m/boot.bin", 600, {}};
  const FoundMatch twice{"twice.bin", "twice.bin", {}, 0, {"/m/a/twice.bin", "/m/b/twice.bin"}};
  const FoundMatch none{"gone.bin", "gone.bin", {}, 0, {}};
  QTest::newRow("one to tick") << QList<FoundMatch>{one, none} << true;
  // A name found twice and a name not found both have no single file to place, so there is nothing
  // that could turn the button on.
  QTest::newRow("nothing to tick") << QList<FoundMatch>{twice, none} << false;
}

// "Place the ticked files" is on, and Return presses it, only while a row
// is ticked; else Cancel is the default and has the keys.
void DialogsTest::placeIsOnWhileARowIsTicked() {
  QFETCH(QList<FoundMatch>, matches);
  QFETCH(bool, onAtFirst);
  ActiveWindow active;
  FoundMatchesDialog dialog(QStringLiteral("/m"), QString(), matches, &active.window);
  // Place and Cancel trade the default between them, so Return has one meaning at any time: it
  // places files while there are some to place, and otherwise backs out.
  const auto check = [&](bool on) {
    QCOMPARE(dialog.PlaceButton()->isEnabled(), on);
    QCOMPARE(dialog.PlaceButton()->isDefault(), on);
    QCOMPARE(dialog.CancelButton()->isDefault(), !on);
  };
  check(onAtFirst);
  if (!onAtFirst) {
    dialog.show();
    // The focus arrives only after the dialog has become active, so it is waited for before Return
    // is sent.
    QTRY_COMPARE(QApplication::focusWidget(), dialog.CancelButton());
    QTest::keyClick(&dialog, Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    return;
  }
  // The first match is the only one that can be ticked, so clearing it leaves none. The buttons
  // have to follow at once, since no events are processed between the change and the check.
  dialog.Table()->item(0, 0)->setCheckState(Qt::Unchecked);
  check(false);
  dialog.Table()->item(0, 0)->setCheckState(Qt::Checked);
  check(true);
}

// Both tests run over the same two lists, so one table of rows serves them.
void DialogsTest::longRowsKeepEveryColumnInSight_data() { tabLeavesTheTables_data(); }

// A row longer than the dialog leaves every column in sight, the short
// ones whole; a text cut short is whole in its tooltip and for a screen
// reader.
void DialogsTest::longRowsKeepEveryColumnInSight() {
  QFETCH(QString, which);
  ActiveWindow active;
  const std::unique_ptr<QDialog> dialog = MakeList(which, &active.window);
  dialog->show();
  // The columns get their widths from the room the shown dialog has, so nothing is measured before
  // it is on the screen.
  QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
  QTableWidget* table = TableOf(dialog.get());
  const QHeaderView* header = table->horizontalHeader();
  const int room = table->viewport()->width();
  for (int column = 0; column < header->count(); ++column) {
    // Positions count from the left edge of the visible part, and a negative one means the column
    // has been scrolled off. In a room of 500 pixels a column at 350 that is 150 wide just fits.
    const int left = header->sectionViewportPosition(column);
    const int width = header->sectionSize(column);
    QVERIFY2(left >= 0 && left + width <= room,
             qPrintable(QStringLiteral("column %1: %2 + %3 > %4").arg(column).arg(left).arg(width)
                            .arg(room)));
    // Being in sight is not enough: a column squeezed to a few pixels would pass the check above,
    // so each must also hold its own heading.
    QVERIFY2(width >= header->fontMetrics().horizontalAdvance(
                          table->horizontalHeaderItem(column)->text()),
             qPrintable(QString::number(column)));
  }
  // The short texts are whole: the name, and for a file found, its size.
  const QString size = table->item(0, table->columnCount() - 1)->text();
  const int sizeColumn = table->columnCount() - 1;
  if (which == "files found") {
    QVERIFY(size.endsWith(QStringLiteral("bytes")));
    QVERIFY(header->sectionSize(sizeColumn) >= table->fontMetrics().horizontalAdvance(size));
  }
  QVERIFY(header->sectionSize(0) >= table->fontMetrics().horizontalAdvance("boot.bin"));
  for (int row = 0; row < table->rowCount(); ++row) {
    for (int column = 0; column < table->columnCount(); ++column) {
      const QTableWidgetItem* cell = table->item(row, column);
      // This holds for short cells as well as cut ones, so a tooltip need not be added or taken
      // away when a column's width changes.
      QCOMPARE(cell->toolTip(), cell->text());
      QCOMPARE(cell->data(Qt::AccessibleTextRole).toString(), cell->text());
    }
  }
}

void DialogsTest::formatChoice_data() {
  QTest::addColumn<int>("row");       // the list's row picked first, -1 for none
  QTest::addColumn<QString>("typed"); // then typed in the line, when not empty
  QTest::addColumn<std::optional<DiskFormat>>("chosen");
  QTest::addColumn<QString>("problem");  // in the words of the format's reader

  const auto named = [](std::string_view name) {
    // The result is read without a test, so the name passed in must be one that ParseDiskFormat
    // knows.
    return std::optional<DiskFormat>(*ParseDiskFormat(name).Format);
  };
  for (size_t i = 0; i < DiskFormats().size(); ++i) {
    const NamedFormat& format = DiskFormats()[i];
    // The position in DiskFormats is also the row in the dialog's list, so a format added there
    // gets its own test row. The name is copied into a std::string because %s needs a terminated
    // text.
    QTest::addRow("row %s", std::string(format.Name).c_str())
        << static_cast<int>(i) << QString() << named(format.Name) << QString();
  }
  // Row 0 is picked first and the line typed afterwards, and the line wins: 82 cylinders by 2
  // heads by 21 sectors of 512 bytes make 1,763,328 bytes, the format named 1.72M.
  QTest::newRow("typed over a row") << 0 << QStringLiteral("82/2/21") << named("1.72M") << QString();
  // 40 by 2 by 36 is 2880 sectors, as many as the 80 by 2 by 18 of row 6, which was picked before.
  // The shape typed has to be kept, not swapped for the named format of equal size.
  QTest::newRow("a shape of its own")
      << 6 << QStringLiteral("40/2/36") << std::optional(DiskFormat{40, 2, 36, 512}) << QString();
  // A name is taken in place of a shape, whatever its case and with spaces around it.
  QTest::newRow("a name typed") << -1 << QStringLiteral(" dmf ") << named("DMF") << QString();
  // These are refused for a number out of range, a missing part, an unknown word or an empty line.
  // The expected reason comes from ParseDiskFormat itself, so the dialog must show the reader's
  // own words.
  for (const char* wrong : {"85/2/18", "80/3/18", "80/2/64", "80/2", "big", ""}) {
    QTest::addRow("refused %s", wrong) << 6 << QString::fromLatin1(wrong)
                                       << std::optional<DiskFormat>()
                                       << Q(ParseDiskFormat(wrong).Error);
  }
}

void DialogsTest::formatChoice() {
  QFETCH(int, row);
  QFETCH(QString, typed);
  QFETCH(std::optional<DiskFormat>, chosen);
  QFETCH(QString, problem);

  FormatDialog dialog(kFloppy144);
  dialog.show();
  if (row >= 0) dialog.Formats().setCurrentRow(row);
  // The empty line is a case of its own: nothing is typed but a problem is expected, so the line
  // still has to be cleared. When a row is only picked, the line is left alone, and Return then
  // takes the shape the row put there.
  if (!typed.isEmpty() || !problem.isEmpty()) {
    dialog.Shape().selectAll();
    QTest::keyClick(&dialog.Shape(), Qt::Key_Delete);
    QTest::keyClicks(&dialog.Shape(), typed);
  }
  QTest::keyClick(&dialog.Shape(), Qt::Key_Return);
  QCOMPARE(dialog.Chosen(), chosen);
  QCOMPARE(dialog.result() == QDialog::Accepted, chosen.has_value());
  // A refused shape leaves the dialog open for another try, with nothing chosen.
  QCOMPARE(dialog.isVisible(), !chosen.has_value());
  // Once accepted, the dialog is hidden and all its children count as invisible. isVisibleTo asks
  // whether the label would show if the dialog did, which is what tells an empty problem from a
  // shown one.
  QCOMPARE(dialog.Problem().isVisibleTo(&dialog), !problem.isEmpty());
  if (!problem.isEmpty()) {
    QCOMPARE(dialog.Problem().text(), problem);
    // Typing again takes the reason away, and a good shape is then taken.
    QTest::keyClick(&dialog.Shape(), Qt::Key_1);
    QVERIFY(!dialog.Problem().isVisibleTo(&dialog));
    // Setting the text replaces the whole line, including the 1 just typed, so a good shape is
    // entered after a refusal without reopening the dialog.
    dialog.Shape().setText(QStringLiteral("80/2/9"));
    QTest::keyClick(&dialog.Shape(), Qt::Key_Return);
    QCOMPARE(dialog.Chosen(), std::optional(DiskFormat{80, 2, 9, 512}));
  }
}

void DialogsTest::formatChoiceStartsOnTheCurrent_data() {
  QTest::addColumn<DiskFormat>("current");
  QTest::addColumn<int>("row");  // selected, -1 for none
  QTest::addColumn<QString>("line");
  QTest::addColumn<QString>("shown");  // the row's text, as a screen reader reads it

  // The size in the row's text is the product of the shape and 512 bytes a sector: 80 by 2 by 18
  // by 512 is 1,474,560. The row number is the format's place in the list, counted from 0.
  QTest::newRow("1.44M") << kFloppy144 << 6 << QStringLiteral("80/2/18")
                         << QStringLiteral("1.44M   80/2/18   1,474,560 bytes");
  QTest::newRow("DMF") << DiskFormat{80, 2, 21, 512} << 7 << QStringLiteral("80/2/21")
                       << QStringLiteral("1.68M (DMF)   80/2/21   1,720,320 bytes");
  QTest::newRow("160K") << DiskFormat{40, 1, 8, 512} << 0 << QStringLiteral("40/1/8")
                        << QStringLiteral("160K   40/1/8   163,840 bytes");
  // A shape without a name selects no row, although its size equals that of 1.44M, but the line
  // still shows it so that it is not lost.
  QTest::newRow("a shape of its own")
      << DiskFormat{40, 2, 36, 512} << -1 << QStringLiteral("40/2/36") << QString();
}

void DialogsTest::formatChoiceStartsOnTheCurrent() {
  QFETCH(DiskFormat, current);
  QFETCH(int, row);
  QFETCH(QString, line);
  QFETCH(QString, shown);

  FormatDialog dialog(current);
  QCOMPARE(dialog.Formats().currentRow(), row);
  QCOMPARE(dialog.Shape().text(), line);
  // Without a selected row there is no item to read, so the text is compared only from row 0 on.
  if (row >= 0) QCOMPARE(dialog.Formats().item(row)->text(), shown);
  QCOMPARE(dialog.Formats().count(), static_cast<int>(DiskFormats().size()));
  // A list and a line edit have no words of their own for a screen reader to announce, so each
  // needs a name set for it.
  QCOMPARE(dialog.Formats().accessibleName(), QStringLiteral("Disk formats"));
  QCOMPARE(dialog.Shape().accessibleName(), QStringLiteral("Cylinders/heads/sectors"));
  // Escape chooses nothing.
  dialog.show();
  // Escape is pressed with a valid shape in the line, so this shows that the shape the dialog
  // starts with does not count as a choice.
  QTest::keyClick(&dialog, Qt::Key_Escape);
  QVERIFY(!dialog.Chosen());
  QCOMPARE(dialog.result(), static_cast<int>(QDialog::Rejected));
}

}  // namespace sectorsmith

// The macro makes the main function, with the QApplication that widgets need, and runs the test
// class. The class is declared in a source file and not a header, so the generated code for its
// slots has to be included after it.
QTEST_MAIN(sectorsmith::DialogsTest)
#include "dialogs_test.moc"
