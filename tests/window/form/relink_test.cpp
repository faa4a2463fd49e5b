// The records a Load could not place, in the window: the one list after
// Load, finding their files in a folder, placing those chosen as one step,
// removing one, Save keeping the rest byte for byte, Create asking first,
// and every path found elsewhere said.

#include <QTest>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "files/store/layout_file.h"
#include "layout/geometry.h"
#include "window_harness.h"

namespace sectorsmith {
namespace {

namespace fs = std::filesystem;

// Bytes `first` to `first + count - 1` of `bytes`.
std::vector<char> Slice(const std::vector<char>& bytes, size_t first, size_t count) {
  if (first + count > bytes.size()) return {};
  return {bytes.begin() + static_cast<std::ptrdiff_t>(first),
          bytes.begin() + static_cast<std::ptrdiff_t>(first + count)};
}

std::vector<char> RecordBytes(const std::vector<char>& file, int number) {
  return Slice(file, LayoutFileSize(number - 1), kLayoutRecordSize);
}

// A layout in proj/ of four records, three of them not placed:
//   1. keep.bin, 300 bytes at H0 C0 S1, lies beside it;
//   2. "C:\old\Boot.BIN" at H0 C0 S5, an absolute Windows path: missing;
//   3. gone.bin at H0 C1 S1, found nowhere;
//   4. twice.bin at H1 C0 S1, of which the search folder holds two.
// Below proj/, found/ holds sub/boot.bin (600 bytes) and twice.bin in a/
// and in b/ (as TWICE.BIN).
struct Relink : Harness {
  std::string proj = dir.Path("proj");
  std::string found = dir.Path("proj/found");
  std::string keep;
  std::string boot;
  std::string layoutFile;
  std::vector<char> stored;  // the layout file's bytes as written

  explicit Relink(size_t bootSize = 600) {
    for (const char* sub : {"proj/found/sub", "proj/found/a", "proj/found/b"}) {
      fs::create_directories(dir.Path(sub));
    }
    keep = dir.Write("proj/keep.bin", 300);
    boot = dir.Write("proj/found/sub/boot.bin", bootSize);
    dir.Write("proj/found/a/twice.bin", 100);
    dir.Write("proj/found/b/TWICE.BIN", 100);
    layoutFile = WriteLayout(dir, "proj/disk.dlf",
                             {"out.img",
                              {{"keep.bin", "keep.bin", 0, 0, 1},
                               {"C:\\old\\Boot.BIN", "Boot.BIN", 0, 0, 5},
                               {"gone.bin", "gone.bin", 0, 1, 1},
                               {"twice.bin", "twice.bin", 1, 0, 1}}});
    stored = ReadAll(layoutFile);
  }

  void Load() { window.LoadLayoutFrom(Q(layoutFile)); }

  // What a cancel must leave as it found it.
  struct Kept {
    Layout Content;
    int Steps = 0;
    bool Unsaved = false;
    std::set<std::string> Files;
    std::vector<char> LayoutBytes;
    friend bool operator==(const Kept&, const Kept&) = default;
  };
  Kept Now() {
    return {window.CurrentLayout(), window.UndoSteps().count(), window.HasUnsavedChanges(),
            Listing(proj), ReadAll(layoutFile)};
  }
};

QStringList Names(const QList<HeldLine>& lines) {
  QStringList names;
  for (const HeldLine& line : lines) names << line.Name;
  return names;
}

}  // namespace

class RelinkTest : public QObject {
  Q_OBJECT

 private slots:
  void loadListsTheRecordsNotPlacedInOneBox();
  void foundFilesArePlacedAsOneStepAndSaveKeepsTheRest_data();
  void foundFilesArePlacedAsOneStepAndSaveKeepsTheRest();
  void severalFoundAtOnceTakeTheirOwnRecordsPlaces();
  void aCancelAtAnyStepChangesNothing_data();
  void aCancelAtAnyStepChangesNothing();
  void aFoundFileThatNoLongerFitsIsRefused();
  void aHeldRecordCanBeRemoved();
  void createAsksFirstWhileRecordsAreHeld();
  void pathsFoundElsewhereAreSaid();
  void aLayoutOfRecordsNotPlacedAloneSavesBackAsItWas();
  void anOutputPathThatNamesNoOneFileIsNotWritten();
  void aMatchFromASearchCutShortIsNotTaken();
  void addKeepsOffTheRowsOfARecordNotPlaced();
  void recordsAfterTheCountAreSaidAfterLoad();
};

void RelinkTest::loadListsTheRecordsNotPlacedInOneBox() {
  Relink h;
  h.Load();
  QCOMPARE(h.dialogs.HeldShown.size(), size_t{1});
  const QList<HeldLine>& lines = h.dialogs.HeldShown.front().Records;
  QCOMPARE(Names(lines), (QStringList{"Boot.BIN", "gone.bin", "twice.bin"}));
  QCOMPARE(lines[0].Path, QStringLiteral("C:\\old\\Boot.BIN"));
  for (const HeldLine& line : lines) QVERIFY2(!line.Why.isEmpty(), qPrintable(line.Name));
  // The list stands for the refusals' own boxes.
  QVERIFY(h.dialogs.Messages.empty());
  QCOMPARE(h.window.HeldCount(), 3);
  QCOMPARE(h.OccupiedRows(), Rows(1, 1));
  QVERIFY(!h.window.HasUnsavedChanges());
}

void RelinkTest::foundFilesArePlacedAsOneStepAndSaveKeepsTheRest_data() {
  QTest::addColumn<bool>("below");  // the folder searched lies below the layout's
  QTest::newRow("below the layout: kept relative") << true;
  QTest::newRow("elsewhere: kept absolute") << false;
}

void RelinkTest::foundFilesArePlacedAsOneStepAndSaveKeepsTheRest() {
  QFETCH(bool, below);
  Relink h;
  std::string folder = h.found;
  std::string bootAt = h.boot;
  if (!below) {
    fs::rename(h.found, h.dir.Path("elsewhere"));
    folder = h.dir.Path("elsewhere");
    bootAt = h.dir.Path("elsewhere/sub/boot.bin");
  }
  h.dialogs.AnswerHeld({HeldAction::FindMissing, -1});
  h.dialogs.PickFolder(Q(folder));
  h.dialogs.TakeMatchesAsShown();
  h.Load();
  const int stepsAfterLoad = 1;

  // The picker opens in the layout's folder; the list shows every record.
  QCOMPARE(h.dialogs.FolderStarts, (std::vector<QString>{Q(h.proj)}));
  QCOMPARE(h.dialogs.MatchesShown.size(), size_t{1});
  const QList<FoundMatch>& matches = h.dialogs.MatchesShown.front().Matches;
  QCOMPARE(matches.size(), 3);
  QCOMPARE(matches[0].Found, Q(bootAt));
  QCOMPARE(matches[0].Size, qint64{600});
  QVERIFY(!matches[1].Takeable());
  QVERIFY(matches[1].Candidates.isEmpty());
  // Two files of its name: shown, neither taken.
  QVERIFY(!matches[2].Takeable());
  QCOMPARE(matches[2].Candidates.size(), 2);

  const Layout& layout = h.window.CurrentLayout();
  QCOMPARE(h.window.HeldCount(), 2);
  QCOMPARE(h.OccupiedRows(), Rows(1, 1) + Rows(5, 6));
  const FileEntry& placed = layout.Entry(2);
  QCOMPARE(placed.Start(), (SectorAddress{0, 0, 5}));
  QCOMPARE(Q(placed.Path()), below ? QStringLiteral("found/sub/boot.bin") : Q(bootAt));
  QCOMPARE(h.window.UndoSteps().count(), stepsAfterLoad + 1);
  QCOMPARE(h.window.UndoSteps().text(stepsAfterLoad), QStringLiteral("Find the missing files"));
  QVERIFY(h.window.HasUnsavedChanges());

  // Saved over itself: the file's order, the placed record's new path, the
  // records still held as they were stored.
  h.dialogs.Pick({Q(h.layoutFile), QStringLiteral("disk.dlf")});
  h.dialogs.AnswerReplace(true);
  QTest::mouseClick(h.window.cmbSave, Qt::LeftButton);
  QVERIFY(!h.window.HasUnsavedChanges());
  const std::vector<char> saved = ReadAll(h.layoutFile);
  QCOMPARE(saved.size(), h.stored.size());
  QVERIFY(Slice(saved, 0, kLayoutHeaderSize) == Slice(h.stored, 0, kLayoutHeaderSize));
  QVERIFY(RecordBytes(saved, 1) == RecordBytes(h.stored, 1));
  QVERIFY(RecordBytes(saved, 3) == RecordBytes(h.stored, 3));
  QVERIFY(RecordBytes(saved, 4) == RecordBytes(h.stored, 4));
  const DecodedLayout decoded =
      DecodeLayoutFile(std::span(reinterpret_cast<const uint8_t*>(saved.data()), saved.size()));
  QCOMPARE(decoded.Content.Records.size(), size_t{4});
  const LayoutRecord& relinked = decoded.Content.Records[1];
  QCOMPARE(Q(relinked.File), Q(placed.Path()));
  QCOMPARE(Q(relinked.FileName), QStringLiteral("Boot.BIN"));
  QCOMPARE((SectorAddress{relinked.Head, relinked.Cylinder, relinked.Sector}),
           (SectorAddress{0, 0, 5}));

  // One undo puts the records back as Load left them.
  h.window.UndoAction()->trigger();
  QCOMPARE(h.window.HeldCount(), 3);
  QCOMPARE(h.OccupiedRows(), Rows(1, 1));
}

void RelinkTest::severalFoundAtOnceTakeTheirOwnRecordsPlaces() {
  // Three missing, the middle one found nowhere: the first and last are
  // placed, each from its own file at its own address.
  Harness h;
  fs::create_directories(h.dir.Path("proj/found"));
  const std::string a = h.dir.Write("proj/found/a.bin", 512);
  const std::string c = h.dir.Write("proj/found/c.bin", 1024);
  const std::string layoutFile =
      WriteLayout(h.dir, "proj/abc.dlf",
                  {"", {{"a.bin", "", 0, 0, 1}, {"b.bin", "", 0, 0, 3}, {"c.bin", "", 0, 0, 5}}});
  const std::vector<char> stored = ReadAll(layoutFile);
  h.dialogs.AnswerHeld({HeldAction::FindMissing, -1});
  h.dialogs.PickFolder(Q(h.dir.Path("proj/found")));
  h.dialogs.TakeMatchesAsShown();
  h.window.LoadLayoutFrom(Q(layoutFile));
  QCOMPARE(h.window.HeldCount(), 1);
  QCOMPARE(h.window.CurrentLayout().Held().front().File, std::string("b.bin"));
  QCOMPARE(h.OccupiedRows(), Rows(1, 1) + Rows(5, 6));
  QCOMPARE(h.NameAt(1), QStringLiteral("a.bin"));
  QCOMPARE(h.NameAt(5), QStringLiteral("c.bin"));

  const std::string saved = h.dir.Path("proj/saved.dlf");
  h.dialogs.Pick({Q(saved), QStringLiteral("saved.dlf")});
  QTest::mouseClick(h.window.cmbSave, Qt::LeftButton);
  const std::vector<char> bytes = ReadAll(saved);
  QVERIFY(RecordBytes(bytes, 2) == RecordBytes(stored, 2));
  const DecodedLayout decoded =
      DecodeLayoutFile(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  QCOMPARE(decoded.Content.Records.size(), size_t{3});
  QCOMPARE(decoded.Content.Records[0].File, std::string("found/a.bin"));
  QCOMPARE(decoded.Content.Records[2].File, std::string("found/c.bin"));
  QCOMPARE(decoded.Content.Records[2].Sector, 5);
}

void RelinkTest::aCancelAtAnyStepChangesNothing_data() {
  QTest::addColumn<int>("step");
  QTest::newRow("the list closed") << 0;
  QTest::newRow("the folder picker cancelled") << 1;
  QTest::newRow("the list of matches cancelled") << 2;
  QTest::newRow("the list of matches ended with nothing ticked") << 3;
  QTest::newRow("a folder that is not there") << 4;
}

void RelinkTest::aCancelAtAnyStepChangesNothing() {
  QFETCH(int, step);
  Relink h;
  h.Load();
  const Relink::Kept before = h.Now();
  const size_t messages = h.dialogs.Messages.size();
  // Through the list again, as the File menu shows it.
  h.dialogs.AnswerHeld({step == 0 ? HeldAction::Close : HeldAction::FindMissing, -1});
  if (step >= 1)
    h.dialogs.PickFolder(step == 1 ? std::nullopt
                                   : std::optional(Q(step == 4 ? h.dir.Path("none") : h.found)));
  if (step == 2) h.dialogs.AnswerMatches(std::nullopt);
  if (step == 3) h.dialogs.AnswerMatches(QList<int>{});
  h.window.ShowHeldRecords();
  QCOMPARE(h.dialogs.HeldShown.size(), size_t{2});
  QCOMPARE(h.dialogs.FolderStarts.size(), size_t{step >= 1 ? 1u : 0u});
  QCOMPARE(h.dialogs.MatchesShown.size(), size_t{step == 2 || step == 3 ? 1u : 0u});
  QVERIFY(h.Now() == before);
  if (step == 4) {
    QCOMPARE(h.dialogs.Messages.size(), messages + 1);
    QVERIFY2(Q(h.dialogs.Messages.back().Text).contains("does not exist"),
             qPrintable(Q(h.dialogs.Messages.back().Text)));
  } else {
    QCOMPARE(h.dialogs.Messages.size(), messages);
  }
}

void RelinkTest::aFoundFileThatNoLongerFitsIsRefused() {
  // Grown to 1,500 bytes, boot.bin would take S5 to S7, and S7 is taken.
  Relink h(1500);
  const std::string other = h.dir.Write("proj/other.bin", 100);
  WriteLayout(h.dir, "proj/disk.dlf",
              {"out.img",
               {{"keep.bin", "keep.bin", 0, 0, 1},
                {"C:\\old\\Boot.BIN", "Boot.BIN", 0, 0, 5},
                {"other.bin", "other.bin", 0, 0, 7}}});
  h.Load();
  const Relink::Kept before = h.Now();
  h.dialogs.AnswerHeld({HeldAction::FindMissing, -1});
  h.dialogs.PickFolder(Q(h.found));
  h.dialogs.TakeMatchesAsShown();
  h.window.ShowHeldRecords();

  QVERIFY(h.Now() == before);
  QCOMPARE(h.dialogs.Messages.size(), size_t{1});
  const Message& refused = h.dialogs.Messages.front();
  QCOMPARE(refused.Icon, MessageIcon::Critical);
  const QString text = Q(refused.Text);
  QVERIFY2(text.contains(Q(h.boot)), qPrintable(text));
  QVERIFY2(text.contains(Q(std::string(kNoSpaceText))), qPrintable(text));
  QVERIFY2(text.contains("other.bin"), qPrintable(text));  // what it would overlap
}

void RelinkTest::aHeldRecordCanBeRemoved() {
  Relink h;
  h.dialogs.AnswerHeld({HeldAction::Remove, 1});  // gone.bin
  h.Load();
  // Shown again without it, and closed unscripted.
  QCOMPARE(h.dialogs.HeldShown.size(), size_t{2});
  QCOMPARE(Names(h.dialogs.HeldShown[1].Records), (QStringList{"Boot.BIN", "twice.bin"}));
  QCOMPARE(h.window.HeldCount(), 2);
  QCOMPARE(h.window.UndoSteps().text(h.window.UndoSteps().count() - 1), QStringLiteral("Remove"));
  QVERIFY(h.window.HasUnsavedChanges());

  const std::string saved = h.dir.Path("proj/saved.dlf");
  h.dialogs.Pick({Q(saved), QStringLiteral("saved.dlf")});
  QTest::mouseClick(h.window.cmbSave, Qt::LeftButton);
  const std::vector<char> bytes = ReadAll(saved);
  QCOMPARE(bytes.size(), LayoutFileSize(3));
  QVERIFY(RecordBytes(bytes, 1) == RecordBytes(h.stored, 1));
  QVERIFY(RecordBytes(bytes, 2) == RecordBytes(h.stored, 2));
  QVERIFY(RecordBytes(bytes, 3) == RecordBytes(h.stored, 4));

  h.window.UndoAction()->trigger();
  QCOMPARE(h.window.HeldCount(), 3);
}

void RelinkTest::createAsksFirstWhileRecordsAreHeld() {
  Relink h;
  h.Load();
  const std::string image = h.dir.Path("proj/out.img");
  // Cancel, the default: nothing written, nothing else asked.
  QTest::mouseClick(h.window.cmbCreate, Qt::LeftButton);
  QCOMPARE(h.dialogs.CreateHeldQuestions.size(), size_t{1});
  const QString named = h.dialogs.CreateHeldQuestions.front();
  for (const char* name : {"Boot.BIN", "gone.bin", "twice.bin"}) {
    QVERIFY2(named.contains(name), qPrintable(named));
  }
  QVERIFY(!named.contains("keep.bin"));
  QVERIFY(!fs::exists(image));
  QVERIFY(h.dialogs.Messages.empty());

  h.dialogs.AnswerCreateWithHeld(true);
  QTest::mouseClick(h.window.cmbCreate, Qt::LeftButton);
  QCOMPARE(h.dialogs.CreateHeldQuestions.size(), size_t{2});
  QVERIFY(ReadAll(image) == ReadAll(h.keep));

  // With nothing held nothing is asked.
  Harness plain;
  const std::string file = plain.dir.Write("a.bin", 512);
  plain.PickInput(Q(file));
  plain.AddAt(0, 0, 1);
  Harness::Type(plain.window.txtFile, Q(plain.dir.Path("a.img")));
  QTest::mouseClick(plain.window.cmbCreate, Qt::LeftButton);
  QVERIFY(plain.dialogs.CreateHeldQuestions.empty());
  QVERIFY(ReadAll(plain.dir.Path("a.img")) == ReadAll(file));
}

void RelinkTest::pathsFoundElsewhereAreSaid() {
  TempDir dir;
  fs::create_directories(dir.Path("proj/sub"));
  const std::string boot = dir.Write("proj/sub/boot.bin", 512);
  const std::string layoutFile = WriteLayout(
      dir, "proj/win.dlf", {"C:\\floppy\\win.img", {{"sub\\Boot.bin", "Boot.bin", 0, 0, 1}}});
  const std::vector<char> stored = ReadAll(layoutFile);
  Harness h;
  h.window.LoadLayoutFrom(Q(layoutFile));

  // Nothing held: no list, one report of what was found elsewhere.
  QVERIFY(h.dialogs.HeldShown.empty());
  QCOMPARE(h.dialogs.Messages.size(), size_t{1});
  const QStringList lines = Q(h.dialogs.Messages.front().Text).split('\n');
  QCOMPARE(lines.size(), 2);
  QVERIFY2(lines[0].contains("C:\\floppy\\win.img") && lines[0].contains("win.img"),
           qPrintable(lines[0]));
  QVERIFY2(lines[1].contains("sub\\Boot.bin") && lines[1].contains("sub/boot.bin"),
           qPrintable(lines[1]));
  QCOMPARE(h.dialogs.Messages.front().Icon, MessageIcon::Information);

  // The tooltip of the file's rows says it too.
  const std::string note = h.window.CurrentLayout().Entry(1).FoundNote;
  QVERIFY(!note.empty());
  QVERIFY2(TipAt(h, 1).contains(Q(note)), qPrintable(TipAt(h, 1)));

  // The output box shows what Create writes, and Create writes it.
  QCOMPARE(h.window.txtFile->text(), QStringLiteral("win.img"));
  QTest::mouseClick(h.window.cmbCreate, Qt::LeftButton);
  QVERIFY(ReadAll(dir.Path("proj/win.img")) == ReadAll(boot));
  QVERIFY(!fs::exists(dir.Path("proj/C:\\floppy\\win.img")));

  // Nothing changed: Save writes the stored paths back as they were.
  QVERIFY(!h.window.HasUnsavedChanges());
  const std::string saved = dir.Path("proj/again.dlf");
  h.dialogs.Pick({Q(saved), QStringLiteral("again.dlf")});
  QTest::mouseClick(h.window.cmbSave, Qt::LeftButton);
  QVERIFY(ReadAll(saved) == stored);
}

void RelinkTest::aLayoutOfRecordsNotPlacedAloneSavesBackAsItWas() {
  Harness h;
  const std::string layoutFile = WriteLayout(
      h.dir, "held.dlf",
      {"C:\\floppy\\disk.img", {{"gone.bin", "gone", 0, 0, 1}, {"D:\\x\\y.bin", "", 1, 2, 3}}});
  const std::vector<char> stored = ReadAll(layoutFile);
  h.window.LoadLayoutFrom(Q(layoutFile));
  QCOMPARE(h.window.HeldCount(), 2);
  QCOMPARE(h.window.CurrentLayout().FileCount(), 0);
  QVERIFY(!h.window.HasUnsavedChanges());
  // What Load found elsewhere stands above the list: here the output.
  QCOMPARE(h.dialogs.HeldShown.size(), size_t{1});
  const QString notes = h.dialogs.HeldShown.front().Notes;
  QVERIFY2(notes.contains("C:\\floppy\\disk.img") && notes.contains("\"disk.img\" beside"),
           qPrintable(notes));
  QCOMPARE(h.window.txtFile->text(), QStringLiteral("disk.img"));
  const std::string saved = h.dir.Path("again.dlf");
  h.dialogs.Pick({Q(saved), QStringLiteral("again.dlf")});
  QTest::mouseClick(h.window.cmbSave, Qt::LeftButton);
  QCOMPARE(h.dialogs.Messages.back().Text, std::string(kSavedText));
  QVERIFY(ReadAll(saved) == stored);

  // One removed is work that only a Save keeps.
  h.dialogs.AnswerHeld({HeldAction::Remove, 0});
  h.window.ShowHeldRecords();
  QVERIFY(h.window.HasUnsavedChanges());
}

void RelinkTest::anOutputPathThatNamesNoOneFileIsNotWritten() {
  // "OUT\win.img" with both Out/ and out/ beside the layout: neither is
  // taken, and no file "OUT\win.img" is made either.
  Harness h;
  fs::create_directories(h.dir.Path("proj/Out"));
  fs::create_directories(h.dir.Path("proj/out"));
  const std::string boot = h.dir.Write("proj/boot.bin", 512);
  const std::string layoutFile =
      WriteLayout(h.dir, "proj/out.dlf", {"OUT\\win.img", {{"boot.bin", "boot.bin", 0, 0, 1}}});
  h.window.LoadLayoutFrom(Q(layoutFile));
  QCOMPARE(h.dialogs.Messages.size(), size_t{1});  // the Load report says it
  QVERIFY2(Q(h.dialogs.Messages.front().Text).contains("none taken"),
           h.dialogs.Messages.front().Text.c_str());
  const std::set<std::string> before = Listing(h.dir.Path("proj"));
  QTest::mouseClick(h.window.cmbCreate, Qt::LeftButton);
  QCOMPARE(h.dialogs.Messages.size(), size_t{2});
  const Message& refused = h.dialogs.Messages.back();
  QCOMPARE(refused.Icon, MessageIcon::Critical);
  QVERIFY2(Q(refused.Text).startsWith("Cannot write the image: the output \"OUT\\win.img\""),
           refused.Text.c_str());
  QCOMPARE(Listing(h.dir.Path("proj")), before);
  QVERIFY(fs::is_empty(h.dir.Path("proj/Out")) && fs::is_empty(h.dir.Path("proj/out")));

  // A path typed in its place is written as any other.
  Harness::Type(h.window.txtFile, Q(h.dir.Path("proj/out/win.img")));
  QTest::mouseClick(h.window.cmbCreate, Qt::LeftButton);
  QVERIFY(ReadAll(h.dir.Path("proj/out/win.img")) == ReadAll(boot));
}

// The folder searched has a tenth level of folders, which the search does
// not read: the one boot.bin it met may not be the only one.
void RelinkTest::aMatchFromASearchCutShortIsNotTaken() {
  Relink h;
  fs::create_directories(h.dir.Path("proj/found/1/2/3/4/5/6/7/8/9"));
  const Relink::Kept before = h.Now();
  h.dialogs.AnswerHeld({HeldAction::FindMissing, -1});
  h.dialogs.PickFolder(Q(h.found));
  h.dialogs.TakeMatchesAsShown();
  h.Load();

  QCOMPARE(h.dialogs.MatchesShown.size(), size_t{1});
  const auto& shown = h.dialogs.MatchesShown.front();
  QVERIFY2(shown.Note.contains("more than 8 levels down"), qPrintable(shown.Note));
  const FoundMatch& boot = shown.Matches[0];
  QVERIFY(!boot.Takeable());
  QCOMPARE(boot.Candidates, QStringList{Q(h.boot)});
  QVERIFY2(boot.NotTaken.contains("found, but the search did not cover everything") &&
               boot.NotTaken.contains(Q(h.boot)),
           qPrintable(boot.NotTaken));
  // Nothing was placed: the records are as Load left them.
  QCOMPARE(h.window.HeldCount(), 3);
  QCOMPARE(h.OccupiedRows(), Rows(1, 1));
  QVERIFY(h.Now().LayoutBytes == before.LayoutBytes);
}

// Boot.BIN is held at S5, its file missing: Add keeps off that sector, and
// says which record keeps it.
void RelinkTest::addKeepsOffTheRowsOfARecordNotPlaced() {
  Relink h;
  h.Load();
  const size_t messages = h.dialogs.Messages.size();
  h.PickInput(h.File("proj/new.bin", 1024));
  h.AddAt(0, 0, 4);
  QCOMPARE(h.dialogs.Messages.size(), messages + 1);
  const QString text = Q(h.dialogs.Messages.back().Text);
  QVERIFY2(text.contains(Q(std::string(kNoSpaceText))) && text.contains("Boot.BIN") &&
               text.contains("C:\\old\\Boot.BIN"),
           qPrintable(text));
  QCOMPARE(h.OccupiedRows(), Rows(1, 1));
  h.AddAt(0, 0, 6);
  QCOMPARE(h.dialogs.Messages.size(), messages + 1);
  QCOMPARE(h.OccupiedRows(), Rows(1, 1) + Rows(6, 7));
}

// A layout saved from the start over a longer one by an older writer:
// Load places what the count gives and says, in one line, that the rest is
// ignored.
void RelinkTest::recordsAfterTheCountAreSaidAfterLoad() {
  Harness h;
  fs::create_directories(h.dir.Path("proj"));
  const std::string keep = h.dir.Write("proj/keep.bin", 300);
  std::vector<char> bytes =
      ReadAll(WriteLayout(h.dir, "proj/old.dlf",
                          {"out.img",
                           {{"keep.bin", "keep.bin", 0, 0, 1}, {"keep.bin", "again", 0, 1, 1},
                            {"keep.bin", "more", 0, 2, 1}}}));
  bytes[0] = 1;
  const std::string layoutFile = h.dir.Write("proj/old.dlf", bytes);
  h.window.LoadLayoutFrom(Q(layoutFile));
  QCOMPARE(h.dialogs.Messages.size(), size_t{1});
  const Message& said = h.dialogs.Messages.front();
  QCOMPARE(Q(said.Text), Q("\"" + layoutFile +
                           "\": 2 old records follow the count of 1 and are ignored."));
  QCOMPARE(said.Icon, MessageIcon::Information);
  QCOMPARE(h.OccupiedRows(), Rows(1, 1));
  QCOMPARE(h.window.HeldCount(), 0);
  QCOMPARE(h.window.txtFile->text(), QStringLiteral("out.img"));
}

}  // namespace sectorsmith

QTEST_MAIN(sectorsmith::RelinkTest)
#include "relink_test.moc"
