// The habits of a desktop program around its file pickers: each opens
// where it was used last, Save asks before it replaces a layout file, and
// a relative path typed into a box means a file in the current folder.

#include <QDir>
#include <QFileDialog>
#include <QSettings>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "files/store/layout_file.h"
#include "modal_closer.h"
#include "window/dialogs/qt_dialogs.h"
#include "window_harness.h"

namespace sectorsmith {
namespace {

LayoutContent Stored(const std::string& file) {
  const std::vector<char> bytes = ReadAll(file);
  return DecodeLayoutFile(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
      .Content;
}

QString Folder(const TempDir& dir) { return QString::fromStdString(dir.Path("")).chopped(1); }

// The current folder, moved for one test and put back after it.
class InFolder {
 public:
  explicit InFolder(const QString& folder) : was_(QDir::currentPath()) { QDir::setCurrent(folder); }
  ~InFolder() { QDir::setCurrent(was_); }

 private:
  QString was_;
};

}  // namespace

class PickerHabitsTest : public QObject {
  Q_OBJECT

 private slots:
  void eachPickerOpensWhereItWasUsedLast();
  void theRealPickerOpensInTheFolder_data();
  void theRealPickerOpensInTheFolder();
  void saveAsksBeforeReplacingALayoutFile_data();
  void saveAsksBeforeReplacingALayoutFile();
  void aTypedRelativeInputIsInTheCurrentFolder_data();
  void aTypedRelativeInputIsInTheCurrentFolder();
  void aTypedRelativeOutputIsInTheCurrentFolder_data();
  void aTypedRelativeOutputIsInTheCurrentFolder();
  void aLoadedRelativeOutputStaysTheLayouts();
};

// Across runs: a second window, as the next start of the program, opens
// each picker where the first one chose. Save and Load share the layout
// files' folder; a cancel changes nothing.
void PickerHabitsTest::eachPickerOpensWhereItWasUsedLast() {
  TempDir images, inputs, layouts, loads;
  const std::string layout = WriteLayout(loads, "old.dlf", {"", {}});
  {
    Harness first;
    first.dialogs.Pick({Q(images.Path("out.img")), QStringLiteral("out.img")});
    QTest::mouseClick(first.window.cmbFile, Qt::LeftButton);
    first.PickInput(Q(inputs.Write("boot.bin", 10)));
    first.AddAt(0, 0, 1);
    first.dialogs.Pick({Q(layouts.Path("kept.dlf")), QStringLiteral("kept.dlf")});
    QTest::mouseClick(first.window.cmbSave, Qt::LeftButton);
    QVERIFY(std::filesystem::exists(layouts.Path("kept.dlf")));
  }

  Harness next;
  QTest::mouseClick(next.window.cmbFile, Qt::LeftButton);
  QTest::mouseClick(next.window.cmbImage, Qt::LeftButton);
  QTest::mouseClick(next.window.cmbLoad, Qt::LeftButton);  // cancelled
  next.dialogs.Pick({Q(layout), QStringLiteral("old.dlf")});
  QTest::mouseClick(next.window.cmbLoad, Qt::LeftButton);
  QTest::mouseClick(next.window.cmbSave, Qt::LeftButton);
  QCOMPARE(next.dialogs.Folders,
           (std::vector<QString>{Folder(images), Folder(inputs), Folder(layouts), Folder(layouts),
                                 Folder(loads)}));
  QCOMPARE(next.dialogs.Requests.back(), (FakeDialogs::Request{FileForm::Save, kLayoutFilterText}));

  // Kept in the user's configuration folder, which the tests point elsewhere.
  const QString file = TestConfigFolder() + QStringLiteral("/sectorsmith/sectorsmith.conf");
  QVERIFY2(QFileInfo::exists(file), qPrintable(file));
  QSettings settings(file, QSettings::IniFormat);
  QCOMPARE(settings.value(QStringLiteral("Folders/Output")).toString(), Folder(images));
  QCOMPARE(settings.value(QStringLiteral("Folders/Input")).toString(), Folder(inputs));
  QCOMPARE(settings.value(QStringLiteral("Folders/Layout")).toString(), Folder(loads));
}

void PickerHabitsTest::theRealPickerOpensInTheFolder_data() {
  QTest::addColumn<int>("form");
  QTest::addColumn<QString>("folder");  // "$dir" is a folder that exists
  QTest::newRow("open form") << int(FileForm::Open) << "$dir";
  QTest::newRow("save form") << int(FileForm::Save) << "$dir";
  QTest::newRow("a folder that is gone") << int(FileForm::Open) << "$dir/gone";
  QTest::newRow("none remembered") << int(FileForm::Open) << "";
}

// The folder the window hands over is where QFileDialog starts; one that
// is gone, or none, leaves the dialog where it starts by itself.
void PickerHabitsTest::theRealPickerOpensInTheFolder() {
  QFETCH(int, form);
  QFETCH(QString, folder);
  TempDir dir;
  folder.replace(QStringLiteral("$dir"), Folder(dir));
  const QString plain = MakeFileDialog(FileForm(form), kInputFilter)->directory().absolutePath();
  QVERIFY(plain != Folder(dir));
  std::optional<QString> shown;
  ModalCloser<QFileDialog> closer([&](QFileDialog* dialog) {
    shown = dialog->directory().absolutePath();
    dialog->reject();
  });

  QtDialogs dialogs;
  const std::optional<PickedFile> picked = FileForm(form) == FileForm::Open
                                               ? dialogs.ShowOpen(kInputFilter, folder)
                                               : dialogs.ShowSave(kImageFilter, folder);

  QCOMPARE(closer.Others, 0);
  QCOMPARE(picked, std::nullopt);
  QCOMPARE(shown, QFileInfo(folder).isDir() ? folder : plain);
}

void PickerHabitsTest::saveAsksBeforeReplacingALayoutFile_data() {
  QTest::addColumn<QString>("picks");        // the Save picker's answers, in turn
  QTest::addColumn<QList<bool>>("answers");  // to the replace questions, in turn
  QTest::addColumn<QStringList>("asked");    // the files each question named
  QTest::addColumn<QString>("written");      // the file Save wrote; empty: none
  QTest::newRow("a new name") << "new.dlf" << QList<bool>{} << QStringList{} << "new.dlf";
  QTest::newRow("an existing file, replaced")
      << "old.dlf" << QList<bool>{true} << QStringList{"old.dlf"} << "old.dlf";
  QTest::newRow("an existing file, kept, then the picker cancelled")
      << "old.dlf" << QList<bool>{false} << QStringList{"old.dlf"} << "";
  QTest::newRow("kept, then another name")
      << "old.dlf new.dlf" << QList<bool>{false} << QStringList{"old.dlf"} << "new.dlf";
  QTest::newRow("a name without its extension, whose layout file exists")
      << "old" << QList<bool>{true} << QStringList{"old.dlf"} << "old.dlf";
  QTest::newRow("a folder of that name: no file to replace")
      << "folder.dlf" << QList<bool>{} << QStringList{} << "";
}

void PickerHabitsTest::saveAsksBeforeReplacingALayoutFile() {
  QFETCH(QString, picks);
  QFETCH(QList<bool>, answers);
  QFETCH(QStringList, asked);
  QFETCH(QString, written);
  Harness h;
  const std::vector<char> old(LayoutFileSize(0), 'x');
  h.dir.Write("old.dlf", old);
  std::filesystem::create_directory(h.dir.Path("folder.dlf"));
  h.PickInput(h.File("boot.bin", 100));
  h.AddAt(0, 0, 1);
  // The output picker never asks: an existing image is patched.
  const std::string image = h.dir.Write("disk.img", 100);
  h.dialogs.Pick({Q(image), QStringLiteral("disk.img")});
  QTest::mouseClick(h.window.cmbFile, Qt::LeftButton);
  QCOMPARE(h.window.txtFile->text(), Q(image));
  const QStringList pickedNames = picks.split(QLatin1Char(' '));
  for (const QString& name : pickedNames) h.dialogs.Pick({Q(h.dir.Path(name.toStdString())), name});
  for (const bool answer : answers) h.dialogs.AnswerReplace(answer);
  const size_t pickers = h.dialogs.Requests.size();

  QTest::mouseClick(h.window.cmbSave, Qt::LeftButton);

  QStringList askedPaths;
  for (const QString& name : asked) askedPaths << Q(h.dir.Path(name.toStdString()));
  QCOMPARE(QStringList(h.dialogs.ReplaceQuestions.begin(), h.dialogs.ReplaceQuestions.end()),
           askedPaths);
  // A "no" shows the picker again; a cancel of it ends Save.
  const size_t shown = answers.contains(false) ? 2 : 1;
  QCOMPARE(h.dialogs.Requests.size(), pickers + shown);
  QCOMPARE(h.dialogs.Unscripted, pickedNames.size() < qsizetype(shown) ? 1 : 0);
  if (written.isEmpty()) {
    QCOMPARE(h.window.HasUnsavedChanges(), true);
  } else {
    QCOMPARE(h.dialogs.Messages.back().Text, std::string(kSavedText));
    QCOMPARE(Stored(h.dir.Path(written.toStdString())).OutputPath, image);
    QVERIFY(!h.window.HasUnsavedChanges());
  }
  if (written != "old.dlf") QVERIFY(ReadAll(h.dir.Path("old.dlf")) == old);
  if (picks == "folder.dlf") {
    QCOMPARE(h.dialogs.Messages.size(), size_t{1});
    QCOMPARE(h.dialogs.Messages.back().Icon, MessageIcon::Critical);
  }
}

void PickerHabitsTest::aTypedRelativeInputIsInTheCurrentFolder_data() {
  QTest::addColumn<bool>("loaded");  // a layout of another folder loaded first
  QTest::newRow("nothing loaded") << false;
  QTest::newRow("after a Load from another folder") << true;
}

// "boot.bin" typed means the file of that name in the folder the program
// runs in, never the one beside a loaded layout: the stored path says so.
void PickerHabitsTest::aTypedRelativeInputIsInTheCurrentFolder() {
  QFETCH(bool, loaded);
  Harness h;
  TempDir here, there;
  here.Write("boot.bin", 600);
  there.Write("boot.bin", 2000);
  there.Write("other.bin", 10);
  const std::string layout =
      WriteLayout(there, "there.dlf", {"", {{"other.bin", "other", 1, 79, 18}}});
  const InFolder in(Folder(here));
  if (loaded) {
    h.dialogs.Pick({Q(layout), QStringLiteral("there.dlf")});
    QTest::mouseClick(h.window.cmbLoad, Qt::LeftButton);
    QCOMPARE(h.window.CurrentLayout().FileCount(), 1);
  }

  Harness::Type(h.window.txtImage, QStringLiteral("boot.bin"));
  h.AddAt(0, 0, 1);
  Harness::Type(h.window.txtImage, QStringLiteral("sub/../nope.bin"));
  h.AddAt(0, 1, 1);

  QCOMPARE(h.window.CurrentLayout().FileCount(), loaded ? 2 : 1);
  const FileEntry& entry = h.window.CurrentLayout().Entry(loaded ? 2 : 1);
  QCOMPARE(Q(entry.Path()), Folder(here) + "/boot.bin");
  QCOMPARE(entry.Size, 600);
  QCOMPARE(h.NameAt(1), QStringLiteral("boot.bin"));
  // The refusal names the file looked for, as it was typed after the folder.
  QCOMPARE(h.dialogs.Messages,
           std::vector<Message>{ErrorMessage("Cannot place \"" + here.Path("sub/../nope.bin") +
                                             "\": " + std::strerror(ENOENT) + ".")});
  QCOMPARE(h.window.txtImage->text(), QStringLiteral("sub/../nope.bin"));
}

void PickerHabitsTest::aTypedRelativeOutputIsInTheCurrentFolder_data() {
  QTest::addColumn<bool>("loaded");  // a layout of another folder loaded first
  QTest::newRow("nothing loaded") << false;
  QTest::newRow("after a Load from another folder") << true;
}

// Create writes "out.img" typed into the output box in the current folder,
// and Save stores it as that absolute path.
void PickerHabitsTest::aTypedRelativeOutputIsInTheCurrentFolder() {
  QFETCH(bool, loaded);
  Harness h;
  TempDir here, there, saved;
  const std::string input = there.Write("other.bin", 10);
  const std::string layout =
      WriteLayout(there, "there.dlf", {"disk.img", {{"other.bin", "other", 0, 0, 1}}});
  const InFolder in(Folder(here));
  if (loaded) {
    h.dialogs.Pick({Q(layout), QStringLiteral("there.dlf")});
    QTest::mouseClick(h.window.cmbLoad, Qt::LeftButton);
  } else {
    h.PickInput(Q(input));
    h.AddAt(0, 0, 1);
  }

  Harness::Type(h.window.txtFile, QStringLiteral("out.img"));
  QTest::mouseClick(h.window.cmbCreate, Qt::LeftButton);
  h.dialogs.Pick({Q(saved.Path("kept.dlf")), QStringLiteral("kept.dlf")});
  QTest::mouseClick(h.window.cmbSave, Qt::LeftButton);

  QCOMPARE(h.dialogs.Messages.front().Text, "Image successfully created!");
  QVERIFY(ReadAll(here.Path("out.img")) == ReadAll(input));
  QVERIFY(!std::filesystem::exists(there.Path("out.img")));
  QCOMPARE(h.window.txtFile->text(), QStringLiteral("out.img"));
  QCOMPARE(Stored(saved.Path("kept.dlf")).OutputPath, here.Path("out.img"));
}

// A loaded layout's relative output path is shown as it is stored and
// names the file beside the layout, for Create and for a Save beside it.
void PickerHabitsTest::aLoadedRelativeOutputStaysTheLayouts() {
  Harness h;
  TempDir here, there;
  const std::string input = there.Write("other.bin", 10);
  const std::string layout =
      WriteLayout(there, "there.dlf", {"disk.img", {{"other.bin", "other", 0, 0, 1}}});
  const InFolder in(Folder(here));
  h.dialogs.Pick({Q(layout), QStringLiteral("there.dlf")});
  QTest::mouseClick(h.window.cmbLoad, Qt::LeftButton);
  QCOMPARE(h.window.txtFile->text(), QStringLiteral("disk.img"));

  QTest::mouseClick(h.window.cmbCreate, Qt::LeftButton);
  h.dialogs.Pick({Q(there.Path("again.dlf")), QStringLiteral("again.dlf")});
  QTest::mouseClick(h.window.cmbSave, Qt::LeftButton);

  QCOMPARE(h.dialogs.Messages.front().Text, "Image successfully created!");
  QVERIFY(ReadAll(there.Path("disk.img")) == ReadAll(input));
  QVERIFY(!std::filesystem::exists(here.Path("disk.img")));
  QCOMPARE(Stored(there.Path("again.dlf")), Stored(layout));
  QVERIFY(!h.window.HasUnsavedChanges());
}

}  // namespace sectorsmith

QTEST_MAIN(sectorsmith::PickerHabitsTest)
#include "picker_habits_test.moc"
