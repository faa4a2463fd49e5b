// The layout's file system as the "File system" view's tree holds it, with
// no widget made: the tree built from the puts, each edit one undo step
// of the document, planned first, a drop of many files one step, a refused
// edit changing nothing, and the map and the claims following the plan.

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <string>
#include <vector>

#include "files/image/file_system_plan.h"
#include "files/io/inputs.h"
#include "put_files.h"
#include "test_files.h"
#include "layout/file_system_edits.h"
#include "window/document/file_system_tree.h"
#include "window/document/layout_document.h"

namespace sectorsmith {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Every item of the tree, depth first, as "path|source|contiguous|attributes"
// indented by its depth.
QStringList Items(const FileSystemTree& tree, const QModelIndex& parent = {}, int depth = 0) {
  QStringList items;
  for (int row = 0; row < tree.rowCount(parent); ++row) {
    const QModelIndex item = tree.index(row, 0, parent);
    QStringList cells{QString(depth * 2, QLatin1Char(' ')) + Q(tree.PathOf(item))};
    for (int column = 1; column < static_cast<int>(FileSystemTree::Column::Count); ++column) {
      cells << tree.index(row, column, parent).data().toString();
    }
    items << cells.join(QLatin1Char('|'));
    items << Items(tree, item, depth + 1);
  }
  return items;
}

// A document at its start, formatting a 1.44M disk, with input files:
// k.bin (1000 bytes), a.txt (10), b.txt (20), and big.bin, larger than
// the disk.
struct Fixture {
  TempDir dir;
  LayoutDocument doc;
  FileSystemTree tree{doc};
  std::string k = dir.Write("k.bin", 1000);
  std::string a = dir.Write("a.txt", 10);
  std::string b = dir.Write("b.txt", 20);
  std::string big = dir.Write("big.bin", 1'500'000);

  Fixture() {
    doc.StartEmpty();
    doc.SetOutput(Q(dir.Path("out.img")));
  }
  // A fresh file system with `files`, as one step.
  void Start(std::vector<PutFile> files) {
    LayoutFileSystem fileSystem;
    fileSystem.Format = FileSystemFormat{};
    fileSystem.Files = std::move(files);
    QVERIFY(!doc.ChangeFileSystem(QStringLiteral("Start"), fileSystem));
  }
  const LayoutFileSystem& Now() const { return doc.CurrentLayout().FileSystem(); }
};

}  // namespace

class FileSystemTreeTest : public QObject {
  Q_OBJECT

 private slots:
  void theTreeIsBuiltFromThePuts();
  void aFolderInAnotherCaseIsTheSameFolder();
  void eachEditIsOneStep_data();
  void eachEditIsOneStep();
  void editsThatMakeNoSenseAreRefused_data();
  void editsThatMakeNoSenseAreRefused();
  void aDropOfManyFilesIsOneStep();
  void aFolderIsPutWithAllItHolds();
  void aDragWithinTheTreeMoves();
  void aPutThatDoesNotFitChangesNothing();
  void theMapShowsThePutFilesRows();
  void undoShowsTheMapAsItWas();
  void aRawRunThatLeavesTheFilesNoRoomIsRefused();
  void aChangedFileSystemIsUnsavedWorkUntilSaved();
  void aBootSectorOverTheFileSystemKeepsItsBlock();
  void aFileMarkedFirstLeadsTheRootFolder();
};

void FileSystemTreeTest::theTreeIsBuiltFromThePuts() {
  Fixture f;
  QAbstractItemModelTester tester(&f.tree, QAbstractItemModelTester::FailureReportingMode::QtTest);
  PutFile kernel = FilePut(f.k, "/BOOT/SYS/", "KERNEL.BIN");
  kernel.Contiguous = true;
  kernel.Attributes = kPutReadOnly | kPutSystem;
  f.Start({FilePut(f.a, "/"), kernel, FolderPut("/", "EMPTY"), FilePut(f.b, "/BOOT/")});
  const QStringList expected{
      "/|||",
      "  /a.txt|" + Q(f.a) + "||A",
      "  /BOOT/|||",
      "    /BOOT/SYS/|||",
      "      /BOOT/SYS/KERNEL.BIN|" + Q(f.k) + "|Yes|RS",
      "    /BOOT/b.txt|" + Q(f.b) + "||A",
      "  /EMPTY/|||",
  };
  QCOMPARE(Items(f.tree), expected);
  QCOMPARE(f.tree.Folders(), (std::vector<std::string>{"/", "/BOOT/", "/BOOT/SYS/", "/EMPTY/"}));
  // The names a screen reader reads, and what the marks say.
  const QModelIndex kernelItem = f.tree.IndexOf("/BOOT/SYS/KERNEL.BIN");
  QCOMPARE(kernelItem.data(Qt::AccessibleDescriptionRole).toString(),
           "File /BOOT/SYS/KERNEL.BIN, from " + Q(f.k) + ", contiguous, attributes RS");
  QCOMPARE(f.tree.index(0, 0).data(Qt::AccessibleTextRole).toString(), "Root folder");
  QCOMPARE(f.tree.IndexOf("/EMPTY/").data(Qt::AccessibleDescriptionRole).toString(),
           "Folder /EMPTY/");
}

void FileSystemTreeTest::aFolderInAnotherCaseIsTheSameFolder() {
  Fixture f;
  f.Start({FilePut(f.a, "/boot/"), FilePut(f.b, "/BOOT/SYS/"), FilePut(f.k, "/Boot/")});
  QCOMPARE(Items(f.tree), (QStringList{
                              "/|||",
                              "  /boot/|||",
                              "    /boot/a.txt|" + Q(f.a) + "||A",
                              "    /boot/SYS/|||",
                              "      /boot/SYS/b.txt|" + Q(f.b) + "||A",
                              "    /boot/k.bin|" + Q(f.k) + "||A",
                          }));
  // What the tree names it by takes all of it, as the disk has one folder.
  QVERIFY(!f.tree.Move({"/boot/"}, "/"));  // into where it is: nothing to do
  QVERIFY(!f.tree.Rename("/boot/", "SYSTEM"));
  QCOMPARE(Items(f.tree).size(), 6);
  QVERIFY(f.tree.IndexOf("/SYSTEM/SYS/b.txt").isValid());
  QVERIFY(f.tree.IndexOf("/system/k.bin").isValid());
  QVERIFY(!f.tree.Remove({"/SYSTEM/"}));
  QVERIFY(f.Now().Files.empty());
}

void FileSystemTreeTest::eachEditIsOneStep_data() {
  QTest::addColumn<int>("edit");
  QTest::addColumn<QString>("step");
  QTest::addColumn<QStringList>("after");
  // Each starts from /a.txt, /BOOT/k.bin and the empty folder /EMPTY/.
  const auto row = [](const char* name, int edit, const char* step, QStringList after) {
    QTest::newRow(name) << edit << QString::fromUtf8(step) << after;
  };
  row("put a file", 0, "Put /BOOT/b.txt", {"/a.txt", "/BOOT/k.bin", "/EMPTY/", "/BOOT/b.txt"});
  row("remove a file", 1, "Remove /a.txt", {"/BOOT/k.bin", "/EMPTY/"});
  row("remove a folder", 2, "Remove /BOOT", {"/a.txt", "/EMPTY/"});
  row("rename a file", 3, "Rename /a.txt to readme.txt", {"/readme.txt", "/BOOT/k.bin", "/EMPTY/"});
  row("rename a folder", 4, "Rename /BOOT to SYS", {"/a.txt", "/SYS/k.bin", "/EMPTY/"});
  row("move a file", 5, "Move /a.txt to /EMPTY/", {"/EMPTY/a.txt", "/BOOT/k.bin", "/EMPTY/"});
  row("move a folder", 6, "Move /EMPTY to /BOOT/", {"/a.txt", "/BOOT/k.bin", "/BOOT/EMPTY/"});
  row("mark contiguous", 7, "Mark /BOOT/k.bin contiguous", {"/a.txt", "/BOOT/k.bin+", "/EMPTY/"});
  row("attributes", 8, "Attributes of /a.txt: RH", {"/a.txt RH", "/BOOT/k.bin", "/EMPTY/"});
  row("format settings", 9, "Format settings", {"/a.txt", "/BOOT/k.bin", "/EMPTY/", "DOS"});
  row("remove two", 10, "Remove 2 items", {"/EMPTY/"});
  row("mark first", 11, "Mark /a.txt first in the root folder", {"/a.txt!", "/BOOT/k.bin", "/EMPTY/"});
}

void FileSystemTreeTest::eachEditIsOneStep() {
  QFETCH(int, edit);
  QFETCH(QString, step);
  QFETCH(QStringList, after);
  Fixture f;
  f.Start({FilePut(f.a, "/"), FilePut(f.k, "/BOOT/"), FolderPut("/", "EMPTY")});
  const LayoutFileSystem before = f.Now();
  const int steps = f.doc.UndoSteps().count();
  std::optional<Message> why;
  switch (edit) {
    case 0:
      why = f.tree.Put({Q(f.b)}, "/BOOT/");
      break;
    case 1:
      why = f.tree.Remove({"/a.txt"});
      break;
    case 2:
      why = f.tree.Remove({"/BOOT/"});
      break;
    case 3:
      why = f.tree.Rename("/a.txt", "readme.txt");
      break;
    case 4:
      why = f.tree.Rename("/BOOT/", "SYS");
      break;
    case 5:
      why = f.tree.Move({"/a.txt"}, "/EMPTY/");
      break;
    case 6:
      why = f.tree.Move({"/EMPTY/"}, "/BOOT/");
      break;
    case 7:
      why = f.tree.MarkContiguous({"/BOOT/k.bin"}, true);
      break;
    case 8:
      why = f.tree.SetAttributes({"/a.txt"}, kPutReadOnly | kPutHidden);
      break;
    case 9: {
      FileSystemFormat format;
      format.Label = "DOS";
      why = f.tree.SetFormat(format);
      break;
    }
    case 10:
      why = f.tree.Remove({"/a.txt", "/BOOT/"});
      break;
    case 11:
      why = f.tree.MarkFirst({"/a.txt"}, true);
      break;
  }
  QVERIFY2(!why, why ? why->Text.c_str() : "");
  QCOMPARE(f.doc.UndoSteps().count(), steps + 1);
  QCOMPARE(f.doc.UndoSteps().text(steps), step);
  const auto describe = [](const LayoutFileSystem& fileSystem) {
    QStringList items;
    for (const PutFile& put : fileSystem.Files) {
      QString item = Q(put.What == PutFile::Kind::Folder ? FolderPutPath(put) : put.TargetPath());
      if (put.Contiguous) item += '+';
      if (put.First) item += '!';
      if (put.Attributes != kPutArchive) item += ' ' + Q(PutAttributesText(put.Attributes));
      items << item;
    }
    if (fileSystem.Format && !fileSystem.Format->Label.empty())
      items << Q(fileSystem.Format->Label);
    return items;
  };
  QCOMPARE(describe(f.Now()), after);
  const LayoutFileSystem made = f.Now();
  // The tree follows the layout.
  for (const PutFile& put : made.Files) {
    const std::string path =
        put.What == PutFile::Kind::Folder ? FolderPutPath(put) : put.TargetPath();
    QVERIFY2(f.tree.IndexOf(path).isValid(), path.c_str());
  }
  f.doc.UndoSteps().undo();
  QCOMPARE(f.Now(), before);
  f.doc.UndoSteps().redo();
  QCOMPARE(f.Now(), made);
}

void FileSystemTreeTest::editsThatMakeNoSenseAreRefused_data() {
  QTest::addColumn<int>("edit");
  QTest::addColumn<QString>("why");
  QTest::newRow("folder into itself") << 0 << "The folder /BOOT/ cannot go into itself.";
  QTest::newRow("folder below itself") << 1 << "The folder /BOOT/ cannot go into itself.";
  QTest::newRow("name with a slash") << 2 << "Cannot rename /BOOT/k.bin: \"a/b\" holds a \"/\".";
  QTest::newRow("empty name") << 3 << "Cannot rename /BOOT/: the name is empty.";
  QTest::newRow("the root renamed") << 4 << "The root folder has no name to change.";
}

void FileSystemTreeTest::editsThatMakeNoSenseAreRefused() {
  QFETCH(int, edit);
  QFETCH(QString, why);
  Fixture f;
  f.Start({FilePut(f.a, "/BOOT/SYS/"), FilePut(f.k, "/BOOT/")});
  const LayoutFileSystem before = f.Now();
  const int steps = f.doc.UndoSteps().count();
  std::optional<Message> refused;
  switch (edit) {
    case 0:
      refused = f.tree.Move({"/BOOT/"}, "/BOOT/");
      break;
    case 1:
      refused = f.tree.Move({"/BOOT/"}, "/BOOT/SYS/");
      break;
    case 2:
      refused = f.tree.Rename("/BOOT/k.bin", "a/b");
      break;
    case 3:
      refused = f.tree.Rename("/BOOT/", "");
      break;
    case 4:
      refused = f.tree.Rename("/", "X");
      break;
  }
  QVERIFY(refused);
  QCOMPARE(Q(refused->Text), why);
  QCOMPARE(f.Now(), before);
  QCOMPARE(f.doc.UndoSteps().count(), steps);
}

void FileSystemTreeTest::aDropOfManyFilesIsOneStep() {
  Fixture f;
  f.Start({FolderPut("/", "DOCS")});
  const int steps = f.doc.UndoSteps().count();
  QMimeData data;
  data.setUrls(
      {QUrl::fromLocalFile(Q(f.a)), QUrl::fromLocalFile(Q(f.b)), QUrl::fromLocalFile(Q(f.k))});
  const QModelIndex docs = f.tree.IndexOf("/DOCS/");
  QVERIFY(f.tree.canDropMimeData(&data, Qt::CopyAction, -1, -1, docs));
  f.tree.dropMimeData(&data, Qt::CopyAction, -1, -1, docs);
  QCOMPARE(f.doc.UndoSteps().count(), steps + 1);
  QCOMPARE(f.doc.UndoSteps().text(steps), "Put 3 items");
  QStringList paths;
  for (const PutFile& put : f.Now().Files) {
    if (put.What == PutFile::Kind::File) paths << Q(put.TargetPath());
  }
  QCOMPARE(paths, (QStringList{"/DOCS/a.txt", "/DOCS/b.txt", "/DOCS/k.bin"}));
  f.doc.UndoSteps().undo();
  QCOMPARE(f.Now().Files.size(), size_t{1});
  // A drop with anything but local files is not taken.
  QMimeData remote;
  remote.setUrls({QUrl::fromLocalFile(Q(f.a)), QUrl(QStringLiteral("https://example.org/x"))});
  QVERIFY(!f.tree.canDropMimeData(&remote, Qt::CopyAction, -1, -1, docs));
}

void FileSystemTreeTest::aFolderIsPutWithAllItHolds() {
  Fixture f;
  f.Start({});
  namespace fs = std::filesystem;
  fs::create_directories(f.dir.Path("tree/sub"));
  fs::create_directories(f.dir.Path("tree/void"));
  f.dir.Write("tree/z.txt", 5);
  f.dir.Write("tree/m.txt", 5);
  f.dir.Write("tree/sub/s.txt", 5);
  // A link to a folder is not walked: it would put the folder twice, or
  // for ever when it points up.
  fs::create_directory_symlink(f.dir.Path("tree"), f.dir.Path("tree/sub/up"));
  QVERIFY(!f.tree.Put({Q(f.dir.Path("tree"))}, "/"));
  QStringList paths;
  for (const PutFile& put : f.Now().Files) {
    paths << Q(put.What == PutFile::Kind::Folder ? FolderPutPath(put) : put.TargetPath());
  }
  QCOMPARE(paths, (QStringList{"/tree/m.txt", "/tree/z.txt", "/tree/sub/s.txt", "/tree/void/"}));
  QCOMPARE(f.doc.UndoSteps().text(f.doc.UndoSteps().count() - 1), "Put 4 items");
}

void FileSystemTreeTest::aDragWithinTheTreeMoves() {
  Fixture f;
  f.Start({FilePut(f.a, "/"), FilePut(f.b, "/"), FolderPut("/", "DOCS")});
  const QModelIndexList dragged{f.tree.IndexOf("/a.txt"), f.tree.IndexOf("/b.txt")};
  std::unique_ptr<QMimeData> data(f.tree.mimeData(dragged));
  QVERIFY(data);
  const int steps = f.doc.UndoSteps().count();
  // Dropped on a file, it goes into that file's folder; on a folder, in it.
  f.tree.dropMimeData(data.get(), Qt::MoveAction, -1, -1, f.tree.IndexOf("/DOCS/"));
  QCOMPARE(f.doc.UndoSteps().count(), steps + 1);
  QVERIFY(f.tree.IndexOf("/DOCS/a.txt").isValid());
  QVERIFY(f.tree.IndexOf("/DOCS/b.txt").isValid());
  QVERIFY(!f.tree.IndexOf("/a.txt").isValid());
}

void FileSystemTreeTest::aPutThatDoesNotFitChangesNothing() {
  Fixture f;
  f.Start({FilePut(f.a, "/")});
  const Layout before = f.doc.CurrentLayout();
  const int steps = f.doc.UndoSteps().count();
  // What the planner says of the same layout is what the user is told.
  Layout trial = before;
  LayoutFileSystem tried = trial.FileSystem();
  tried.Files.push_back(FilePut(f.big, "/"));
  trial.SetFileSystem(tried);
  const std::optional<Message> planned = PlanFileSystem(trial, f.doc.OutputToWrite()).Refusal;
  QVERIFY(planned);
  const std::optional<Message> why = f.tree.Put({Q(f.big)}, "/");
  QVERIFY(why);
  QCOMPARE(*why, *planned);
  QVERIFY2(why->Text.find("big.bin") != std::string::npos, why->Text.c_str());
  QCOMPARE(f.doc.CurrentLayout(), before);
  QCOMPARE(f.doc.UndoSteps().count(), steps);
  // So is a drop that does not fit, through the model's signal.
  QSignalSpy refused(&f.tree, &FileSystemTree::Refused);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(Q(f.big))});
  f.tree.dropMimeData(&data, Qt::CopyAction, -1, -1, f.tree.index(0, 0));
  QCOMPARE(refused.count(), 1);
  QCOMPARE(refused.front().front().value<Message>(), *planned);
  QCOMPARE(f.doc.CurrentLayout(), before);
}

void FileSystemTreeTest::theMapShowsThePutFilesRows() {
  Fixture f;
  f.Start({FilePut(f.a, "/"), FilePut(f.k, "/BOOT/", "KERNEL.BIN")});
  const PlannedDisk& planned = f.doc.Planned();
  QVERIFY(planned.FileSystem);
  // The layout holds the plan's claims, and the kernel's run is among them.
  QCOMPARE(f.doc.CurrentLayout().FileSystemClaims(), planned.Claims);
  const auto kernel =
      std::ranges::find(planned.Claims, std::string("/BOOT/KERNEL.BIN"), &FileSystemClaim::What);
  QVERIFY(kernel != planned.Claims.end());
  // 1000 bytes: two sectors of one-sector clusters.
  QCOMPARE(kernel->Last - kernel->First, 1);
  SectorMapModel& map = f.doc.Map();
  for (int row = kernel->First; row <= kernel->Last; ++row) {
    const QModelIndex cell = map.Cell(row, MapColumn::Filename);
    QVERIFY(cell.data(Qt::BackgroundRole).isValid());
    const QString tip = cell.data(Qt::AccessibleDescriptionRole).toString();
    QVERIFY2(tip.contains("/BOOT/KERNEL.BIN"), qPrintable(tip));
  }
  // A row past every file is not the kernel's.
  const QString after = map.Cell(kernel->Last + 1, MapColumn::Filename)
                            .data(Qt::AccessibleDescriptionRole)
                            .toString();
  QVERIFY2(!after.contains("KERNEL"), qPrintable(after));
}

void FileSystemTreeTest::undoShowsTheMapAsItWas() {
  Fixture f;
  f.Start({FilePut(f.a, "/")});
  const std::vector<FileSystemClaim> claims = f.doc.CurrentLayout().FileSystemClaims();
  QVERIFY(!f.tree.Put({Q(f.k)}, "/"));
  QVERIFY(f.doc.CurrentLayout().FileSystemClaims() != claims);
  const std::vector<FileSystemClaim> more = f.doc.CurrentLayout().FileSystemClaims();
  f.doc.UndoSteps().undo();
  QCOMPARE(f.doc.CurrentLayout().FileSystemClaims(), claims);
  QCOMPARE(f.doc.Planned().Claims, claims);
  f.doc.UndoSteps().redo();
  QCOMPARE(f.doc.CurrentLayout().FileSystemClaims(), more);
  // Without a file system, nothing is claimed and nothing planned.
  f.doc.UndoSteps().undo();
  f.doc.UndoSteps().undo();
  QVERIFY(f.doc.CurrentLayout().FileSystem().Empty());
  QVERIFY(f.doc.CurrentLayout().FileSystemClaims().empty());
  QVERIFY(!f.doc.Planned().FileSystem);
}

void FileSystemTreeTest::aRawRunThatLeavesTheFilesNoRoomIsRefused() {
  Fixture f;
  // 1.3 MB of the disk's 1.4 MB of clusters.
  const std::string most = f.dir.Write("most.bin", 1'300'000);
  f.Start({FilePut(most, "/")});
  const std::vector<FileSystemClaim>& claims = f.doc.CurrentLayout().FileSystemClaims();
  const auto file = std::ranges::find(claims, std::string("/most.bin"), &FileSystemClaim::What);
  QVERIFY(file != claims.end());
  const auto addressOf = [](int row) {
    const int sector = row - 1;
    return std::array<int, 3>{(sector / 18) % 2, sector / 36, sector % 18 + 1};
  };
  const QString raw = Q(f.dir.Write("raw.bin", 60'000));
  const Layout before = f.doc.CurrentLayout();
  const int steps = f.doc.UndoSteps().count();
  // Over the file's rows: the layout's own refusal, naming the file.
  const auto [head, cylinder, sector] = addressOf(file->Last);
  PlaceResult result = f.doc.Add(raw, QStringLiteral("raw.bin"), head, cylinder, sector);
  QVERIFY(!result.Placed());
  QVERIFY2(result.Reason.find("/most.bin") != std::string::npos, result.Reason.c_str());
  QCOMPARE(f.doc.CurrentLayout(), before);
  // Past them, on rows the file needs now that it has grown since the disk
  // was planned: the planner's words, and nothing changes.
  f.dir.Write("most.bin", 1'400'000);
  const auto [h, c, s] = addressOf(file->Last + 10);
  Layout trial = before;
  QVERIFY(AddFile(trial, raw.toStdString(), "raw.bin", h, c, s).Placed());
  const std::optional<Message> planned = PlanFileSystem(trial, f.doc.OutputToWrite()).Refusal;
  QVERIFY(planned);
  result = f.doc.Add(raw, QStringLiteral("raw.bin"), h, c, s);
  QVERIFY(!result.Placed());
  QCOMPARE(result.Refused, Refusal::NoSpace);
  QCOMPARE(Q(result.Report->Text), Q(std::string(kNoSpaceText)));
  QCOMPARE(Q(result.Reason + "."), Q(planned->Text));
  // Nothing placed; the claims are those of the disk as it plans now.
  QCOMPARE(f.doc.CurrentLayout().Files(), before.Files());
  QCOMPARE(f.doc.CurrentLayout().FileSystem(), before.FileSystem());
  QCOMPARE(f.doc.UndoSteps().count(), steps);
}

void FileSystemTreeTest::aChangedFileSystemIsUnsavedWorkUntilSaved() {
  Fixture f;
  QVERIFY(!f.doc.HasUnsavedChanges());
  // A layout with a file system and no raw record is work too.
  f.Start({FilePut(f.a, "/DOCS/")});
  QVERIFY(f.doc.HasUnsavedChanges());
  // A .dlf cannot hold it: refused, writing nothing, and the work stays unsaved.
  const SaveResult asDlf = f.doc.Save(Q(f.dir.Path("disk.dlf")));
  QVERIFY(!asDlf.Saved());
  QVERIFY(!std::filesystem::exists(f.dir.Path("disk.dlf")));
  QVERIFY(f.doc.HasUnsavedChanges());
  const QString saved = Q(f.dir.Path("disk.toml"));
  QVERIFY(f.doc.Save(saved).Saved());
  QVERIFY(!f.doc.HasUnsavedChanges());
  QVERIFY(!f.tree.MarkContiguous({"/DOCS/a.txt"}, true));
  QVERIFY(f.doc.HasUnsavedChanges());
  f.doc.UndoSteps().undo();
  QVERIFY(!f.doc.HasUnsavedChanges());
  // Loaded again, the tree is the one saved.
  const QStringList items = Items(f.tree);
  f.doc.New();
  QCOMPARE(Items(f.tree), QStringList{"/|||"});
  QVERIFY(f.doc.Load(saved).Loaded);
  QCOMPARE(Items(f.tree), items);
  QVERIFY(!f.doc.HasUnsavedChanges());
  QVERIFY(f.doc.Planned().FileSystem);
}

// A boot sector of the user's at row 1 keeps the planned parameter block,
// so neither the map nor the question before Create says the file system
// is lost, even over an image whose own block the sector does not match.
void FileSystemTreeTest::aBootSectorOverTheFileSystemKeepsItsBlock() {
  Fixture f;
  f.Start({FilePut(f.a, "/")});
  std::vector<char> boot(512, '\x90');
  boot[510] = '\x55';
  boot[511] = '\xAA';
  const QString bootPath = Q(f.dir.Write("boot.bin", boot));
  QVERIFY(f.doc.Add(bootPath, QStringLiteral("boot"), 0, 0, 1).Placed());
  QVERIFY(f.doc.Create({}).Created());
  f.doc.Recheck();
  const auto losesBlock = [](const WriteDamage& damage) {
    return std::ranges::find(damage.Boot, BootWarning::ReplacesParameterBlock) != damage.Boot.end();
  };
  QVERIFY(!losesBlock(f.doc.DamageOfCreate()));
  QVERIFY(!losesBlock(f.doc.Map().Damage()));
}

// Marked first, a file goes before the other puts in one step, its entry
// the planned root folder's first; a second one marked is refused in the
// planner's words, and the mark taken off leaves the order as it is.
void FileSystemTreeTest::aFileMarkedFirstLeadsTheRootFolder() {
  Fixture f;
  f.Start({FilePut(f.a, "/"), FilePut(f.k, "/BOOT/"), FilePut(f.b, "/")});
  const LayoutFileSystem before = f.Now();
  const int steps = f.doc.UndoSteps().count();
  const auto order = [&f] {
    QStringList paths;
    for (const PutFile& put : f.Now().Files) paths << Q(put.TargetPath()) + (put.First ? "!" : "");
    return paths;
  };
  QVERIFY(!f.tree.MarkFirst({"/b.txt"}, true));
  QCOMPARE(f.doc.UndoSteps().count(), steps + 1);
  QCOMPARE(order(), (QStringList{"/b.txt!", "/a.txt", "/BOOT/k.bin"}));
  QCOMPARE(f.tree.IndexOf("/b.txt").data(Qt::AccessibleDescriptionRole).toString(),
           "File /b.txt, from " + Q(f.b) + ", first in the root folder, attributes A");
  const PlannedDisk& planned = f.doc.Planned();
  QVERIFY(planned.FileSystem);
  const auto root =
      static_cast<std::ptrdiff_t>(planned.FileSystem->Shape.OffsetOf(planned.FileSystem->Shape.RootFolder().First));
  QCOMPARE(std::string(planned.Bytes.begin() + root, planned.Bytes.begin() + root + 11),
           std::string("B       TXT"));

  const LayoutFileSystem marked = f.Now();
  const std::optional<Message> why = f.tree.MarkFirst({"/a.txt"}, true);
  QVERIFY(why);
  QCOMPARE(Q(why->Text), "/a.txt and /b.txt both ask to be the root folder's first entry, and "
                         "only one can be. Leave one of them unmarked.");
  QCOMPARE(f.Now(), marked);
  QCOMPARE(f.doc.UndoSteps().count(), steps + 1);

  QVERIFY(!f.tree.MarkFirst({"/b.txt"}, false));
  QCOMPARE(order(), (QStringList{"/b.txt", "/a.txt", "/BOOT/k.bin"}));
  f.doc.UndoSteps().undo();
  f.doc.UndoSteps().undo();
  QCOMPARE(f.Now(), before);
}

}  // namespace sectorsmith

QTEST_MAIN(sectorsmith::FileSystemTreeTest)
#include "file_system_tree_test.moc"
