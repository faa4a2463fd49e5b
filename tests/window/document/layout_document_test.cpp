// The window's document on its own, with no widget made: Add, Remove,
// Load, Save and Create through its calls, undo and redo of each step,
// whether there is unsaved work, and the layout file that Create must not
// write over.

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/io/file_io.h"
#include "files/store/layout_file.h"
#include "test_files.h"
#include "window/document/layout_document.h"

namespace sectorsmith {
namespace {

// Runs a LayoutDocument against small real files in a temporary folder and compares what it
// reports before and after each call. A test builds its own Fixture, so steps, saved state and
// files do not carry over between cases. Held gathers the document's visible state in one value,
// which lets undo, redo and failed calls be checked by plain equality. The table-driven tests name
// the failing case through QVERIFY2 or the data row. Write failures are forced with a scoped
// fault, whose Struck() shows that the call really reached the write.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// `size` bytes as `name` in the new folder `folder` of `dir`.
std::string WriteIn(const TempDir& dir, const std::string& folder, const std::string& name,
                    size_t size) {
  // Creates one level only, so dir must already exist. A folder that is already there is no error,
  // so several files can go into the same one.
  std::filesystem::create_directory(dir.Path(folder));
  return dir.Write(folder + "/" + name, size);
}

// A document at its start, with a folder of input files: a.bin (two
// sectors), b.bin (one) and a layout file x.dlf that places b.bin at
// H1 C0 S1 and names the image "out/x.img", relative to its folder.
struct Fixture {
  // The member order matters: the initializers below write into dir, and both layout files store
  // the path held in b. Moving dir or b below them would read a member before it is built. The
  // document is also destroyed before the folder is.
  TempDir dir;
  LayoutDocument doc;
  QString a = Q(dir.Write("a.bin", 700));
  QString b = Q(dir.Write("b.bin", 300));
  QString layoutFile =
      Q(WriteLayout(dir, "x.dlf", {"out/x.img", {{b.toStdString(), "b.bin", 1, 0, 1}}}));

  // y.dlf: b.bin as in x.dlf, then gone.bin at H0 C0 S1, which is not
  // there: held. found/gone.bin is a file for it.
  QString heldFile = Q(
      WriteLayout(dir, "y.dlf",
                  {"out/y.img", {{b.toStdString(), "b.bin", 1, 0, 1}, {"gone.bin", "", 0, 0, 1}}}));
  std::string foundGone = WriteIn(dir, "found", "gone.bin", 100);

  // StartEmpty comes before any other call on the document, here and for the second document in
  // savedLoadsAsItWasSaved.
  Fixture() { doc.StartEmpty(); }

  QString Path(const std::string& name) const { return Q(dir.Path(name)); }
  // With the default sectors a.bin takes rows 1 and 2 and b.bin row 5, so both fit together.
  // Passing another sector makes them collide on purpose.
  bool AddA(int sector = 1) { return doc.Add(a, QStringLiteral("a.bin"), 0, 0, sector).Placed(); }
  bool AddB(int sector = 5) { return doc.Add(b, QStringLiteral("b.bin"), 0, 0, sector).Placed(); }
};

// What the document holds, as its callers see it.
struct Held {
  Layout Content;
  QString Output;
  // Kept beside Output because the same text can lead to different paths: a relative output that
  // was loaded stays as stored, while a typed one is resolved against the current folder.
  std::string ToWrite;
  bool Unsaved = false;

  friend bool operator==(const Held&, const Held&) = default;
};

Held Hold(const LayoutDocument& doc) {
  return {doc.CurrentLayout(), doc.Output(), doc.OutputToWrite(), doc.HasUnsavedChanges()};
}

// count() includes steps that were undone and can still be redone, so the result shows the whole
// stack and not just what is in effect.
QString StepTexts(const QUndoStack& steps) {
  QStringList texts;
  for (int i = 0; i < steps.count(); ++i) texts << steps.text(i);
  return texts.join(QLatin1Char(','));
}

}  // namespace

class LayoutDocumentTest : public QObject {
  Q_OBJECT

 private slots:
  // The document makes no widget of its own.
  void cleanup() { QVERIFY(QApplication::allWidgets().isEmpty()); }

  void whatIsAStep();
  void undoAndRedoPutEachStateBack();
  void outputToWrite_data();
  void outputToWrite();
  void unsavedWork();
  void aFailedLoadChangesNothing();
  void aFailedSaveKeepsTheLayoutFileAndTheWork();
  void savedLoadsAsItWasSaved();
  void saveRemovesWhatAKilledRunOfOursLeft();
  void createKeepsTheLayoutFile_data();
  void createKeepsTheLayoutFile();
};

void LayoutDocumentTest::whatIsAStep() {
  // Each case starts from a.bin placed at rows 1 and 2.
  struct Case {
    const char* Name;
    std::function<void(Fixture&)> Do;
    QString Steps;  // the stack's texts afterwards, oldest first
  };
  // The rows are chosen so that one cause is tested at a time. b.bin at sector 2 meets the second
  // row of a.bin, while none.bin goes to the free sector 9 and can fail only because it is
  // missing. Remove(2) must find a.bin by a row that is not its first; row 3 is just past its end.
  const Case cases[] = {
      {"an add elsewhere", [](Fixture& f) { f.AddB(); }, "Add a.bin,Add b.bin"},
      {"an add over a placed file", [](Fixture& f) { f.AddB(2); }, "Add a.bin"},
      {"an add of a missing file",
       [](Fixture& f) { f.doc.Add(f.Path("none.bin"), QStringLiteral("none.bin"), 0, 0, 9); },
       "Add a.bin"},
      {"a remove of its second row", [](Fixture& f) { f.doc.Remove(2); }, "Add a.bin,Remove"},
      {"a remove of a free row", [](Fixture& f) { f.doc.Remove(3); }, "Add a.bin"},
      {"a remove with no row", [](Fixture& f) { f.doc.Remove(std::nullopt); }, "Add a.bin"},
      {"a load", [](Fixture& f) { f.doc.Load(f.layoutFile); }, "Add a.bin,Load x.dlf"},
      {"a load of a missing file", [](Fixture& f) { f.doc.Load(f.Path("none.dlf")); }, "Add a.bin"},
      {"a save", [](Fixture& f) { f.doc.Save(f.Path("saved.dlf")); }, "Add a.bin"},
      {"a typed output", [](Fixture& f) { f.doc.SetOutput(QStringLiteral("disk.img")); },
       "Add a.bin"},
  };
  for (const Case& c : cases) {
    Fixture f;
    // This add is itself the first step, which is why each expected text begins with "Add a.bin"
    // and a count of 1 below means that the case added none.
    QVERIFY(f.AddA());
    const Layout before = f.doc.CurrentLayout();
    c.Do(f);
    QVERIFY2(StepTexts(f.doc.UndoSteps()) == c.Steps,
             qPrintable(QStringLiteral("%1: %2").arg(c.Name, StepTexts(f.doc.UndoSteps()))));
    // What is no step leaves the table as it was.
    if (f.doc.UndoSteps().count() == 1) QVERIFY2(f.doc.CurrentLayout() == before, c.Name);
  }
}

void LayoutDocumentTest::undoAndRedoPutEachStateBack() {
  Fixture f;
  // The spy listens before the output is typed, so the single signal counted after the Load also
  // shows that SetOutput, Add and Remove send none.
  QSignalSpy told(&f.doc, &LayoutDocument::OutputChanged);
  f.doc.SetOutput(f.Path("typed.img"));
  // states[i] is the state after i steps. The typed output is no step, so it belongs to states[0]
  // and must survive undoing everything.
  std::vector<Held> states{Hold(f.doc)};
  QVERIFY(f.AddA());
  states.push_back(Hold(f.doc));
  QVERIFY(f.AddB());
  states.push_back(Hold(f.doc));
  QVERIFY(f.doc.Remove(1));
  states.push_back(Hold(f.doc));
  QVERIFY(f.doc.Load(f.layoutFile).Loaded);
  states.push_back(Hold(f.doc));
  QCOMPARE(told.count(), 1);
  QCOMPARE(told.takeFirst().at(0).toString(), QStringLiteral("out/x.img"));

  QUndoStack& steps = f.doc.UndoSteps();
  QCOMPARE(steps.count(), 4);
  // Five states lie around four steps, so the loop runs from 3 down to 0. The index is signed
  // because an unsigned one would never drop below zero and end the loop.
  for (int i = static_cast<int>(states.size()) - 2; i >= 0; --i) {
    steps.undo();
    QVERIFY2(Hold(f.doc) == states[static_cast<size_t>(i)],
             qPrintable(QStringLiteral("undone to state %1").arg(i)));
  }
  QCOMPARE(f.doc.CurrentLayout().FileCount(), 0);
  QCOMPARE(f.doc.Output(), f.Path("typed.img"));
  // Only the undone Load changed the output.
  QCOMPARE(told.count(), 1);
  // takeFirst also empties the spy, so the count after the redo loop covers the redone steps
  // alone.
  QCOMPARE(told.takeFirst().at(0).toString(), f.Path("typed.img"));

  for (size_t i = 1; i < states.size(); ++i) {
    steps.redo();
    QVERIFY2(Hold(f.doc) == states[i], qPrintable(QStringLiteral("redone to state %1").arg(i)));
  }
  QCOMPARE(told.count(), 1);
  QCOMPARE(told.takeFirst().at(0).toString(), QStringLiteral("out/x.img"));
}

void LayoutDocumentTest::outputToWrite_data() {
  QTest::addColumn<bool>("loaded");
  QTest::addColumn<QString>("typed");     // after the load, if any; null for nothing typed
  QTest::addColumn<QString>("expected");  // "@" stands for the current folder

  QTest::newRow("nothing") << false << QString() << QString();
  QTest::newRow("typed relative") << false << "disk.img"
                                  << "@/disk.img";
  QTest::newRow("typed absolute") << false << "/tmp/disk.img"
                                  << "/tmp/disk.img";
  // Spaces are neither trimmed nor joined to the current folder; they come back just as typed.
  QTest::newRow("typed spaces only") << false << "  "
                                     << "  ";
  QTest::newRow("loaded, as stored") << true << QString() << "out/x.img";
  QTest::newRow("loaded, typed over") << true << "out/y.img"
                                      << "@/out/y.img";
  // Typing the loaded text again counts as the loaded output, so it stays relative. Any other
  // relative text, as in the row above, is taken from the current folder.
  QTest::newRow("loaded, typed back as it was") << true << "out/x.img"
                                                << "out/x.img";
}

void LayoutDocumentTest::outputToWrite() {
  QFETCH(bool, loaded);
  QFETCH(QString, typed);
  QFETCH(QString, expected);
  Fixture f;
  if (loaded) QVERIFY(f.doc.Load(f.layoutFile).Loaded);
  // A null string means that SetOutput is not called at all, which keeps the loaded output in
  // force. An empty string would be a typed value.
  if (!typed.isNull()) f.doc.SetOutput(typed);
  expected.replace(QLatin1Char('@'), QDir::currentPath());
  QCOMPARE(Q(f.doc.OutputToWrite()), expected);
}

void LayoutDocumentTest::unsavedWork() {
  enum Step {
    Type,
    TypeBack,
    AddA,
    AddB,
    RemoveA,
    Save,
    FailSave,
    Load,
    LoadHeld,
    DropHeld,
    Relink,
    Undo,
    Redo
  };
  struct Case {
    const char* Name;
    std::vector<Step> Steps;
    bool Unsaved;
  };
  // Unsaved work is judged by content, not by the number of steps: adding and removing a.bin
  // leaves two steps but nothing to save. After AddA, AddB, Save, the undo drops b.bin and differs
  // from the saved file, and the redo matches it again. An output alone counts only in the case
  // that has saved a file before.
  const Case cases[] = {
      {"the empty start", {}, false},
      {"an output typed with no file placed", {Type}, false},
      {"a file added", {AddA}, true},
      {"a file added and removed again", {AddA, RemoveA}, false},
      {"added, then saved", {AddA, Save}, false},
      {"saved, then the output typed", {AddA, Save, Type}, true},
      {"saved, the output typed and typed back", {AddA, Save, Type, TypeBack}, false},
      {"saved, then its only file removed", {AddA, Save, RemoveA}, true},
      {"saved, then the last add undone", {AddA, AddB, Save, Undo}, true},
      {"saved, undone and redone", {AddA, AddB, Save, Undo, Redo}, false},
      {"a save that failed", {AddA, FailSave}, true},
      {"loaded", {Load}, false},
      {"loaded over unsaved work", {AddA, Load}, false},
      {"loaded, then a file added", {Load, AddA}, true},
      {"a load undone to an unsaved add", {AddA, Load, Undo}, true},
      {"loaded with a record not placed", {LoadHeld}, false},
      {"a record not placed removed", {LoadHeld, DropHeld}, true},
      {"a record not placed removed, then undone", {LoadHeld, DropHeld, Undo}, false},
      {"a record not placed found again", {LoadHeld, Relink}, true},
      {"found again, then saved", {LoadHeld, Relink, Save}, false},
  };
  for (const Case& c : cases) {
    Fixture f;
    for (const Step step : c.Steps) {
      switch (step) {
        case Type:
          f.doc.SetOutput(f.Path("typed.img"));
          break;
        case TypeBack:
          // The empty text equals the saved output because the case that uses this step saves
          // before anything is typed.
          f.doc.SetOutput(QString());
          break;
        case AddA:
          QVERIFY2(f.AddA(), c.Name);
          break;
        case AddB:
          QVERIFY2(f.AddB(), c.Name);
          break;
        case RemoveA:
          QVERIFY2(f.doc.Remove(1), c.Name);
          break;
        case Save:
          QVERIFY2(f.doc.Save(f.Path("saved.dlf")).Saved(), c.Name);
          break;
        // The block ends the fault with this step, so later steps could write again. Struck()
        // rules out a Save that failed before it reached the write.
        case FailSave: {
          const ScopedIoFault fault{IoFault(IoCall::Write)};
          QVERIFY2(f.doc.Save(f.Path("saved.dlf")).Outcome == SaveOutcome::Failed, c.Name);
          QVERIFY2(fault.Struck(), c.Name);
          break;
        }
        case Load:
          QVERIFY2(f.doc.Load(f.layoutFile).Loaded, c.Name);
          break;
        case LoadHeld:
          QVERIFY2(f.doc.Load(f.heldFile).Loaded, c.Name);
          // Makes sure that gone.bin really is held, since DropHeld and Relink below address it as
          // index 0.
          QVERIFY2(f.doc.CurrentLayout().Held().size() == 1, c.Name);
          break;
        case DropHeld:
          f.doc.DropHeld(0);
          break;
        case Relink:
          QVERIFY2(f.doc.Relink({{0, f.foundGone}}).Placed == 1, c.Name);
          break;
        case Undo:
          f.doc.UndoSteps().undo();
          break;
        case Redo:
          f.doc.UndoSteps().redo();
          break;
      }
    }
    QVERIFY2(f.doc.HasUnsavedChanges() == c.Unsaved, c.Name);
  }
}

void LayoutDocumentTest::aFailedLoadChangesNothing() {
  struct Case {
    const char* Name;
    std::vector<char> Bytes;  // of the file loaded; empty for no file at all
  };
  const Case cases[] = {
      {"no file", {}},
      {"no layout", std::vector<char>(700, 'x')},
      {"a header cut short", std::vector<char>(10, 0)},
  };
  for (const Case& c : cases) {
    Fixture f;
    QVERIFY(f.AddA());
    QVERIFY(f.doc.Save(f.Path("saved.dlf")).Saved());
    // Typed after the save, so the document has unsaved work, a layout file and one step at once.
    // A failed Load that reset any of these would show up below.
    f.doc.SetOutput(QStringLiteral("typed.img"));
    const Held before = Hold(f.doc);
    QSignalSpy told(&f.doc, &LayoutDocument::OutputChanged);
    // Empty bytes select a path that is never written; the other cases write their bytes to
    // bad.dlf first.
    const QString path = c.Bytes.empty() ? f.Path("none.dlf") : Q(f.dir.Write("bad.dlf", c.Bytes));
    const LoadOutcome outcome = f.doc.Load(path);
    QVERIFY2(!outcome.Loaded, c.Name);
    // Must stay ahead of the next check: QVERIFY2 returns on failure, so front() is not reached on
    // an empty list.
    QVERIFY2(!outcome.Reports.empty(), c.Name);
    QVERIFY2(outcome.Reports.front().Icon == MessageIcon::Critical, c.Name);
    QVERIFY2(Hold(f.doc) == before, c.Name);
    QVERIFY2(told.isEmpty(), c.Name);
    QVERIFY2(f.doc.UndoSteps().count() == 1, c.Name);
    QVERIFY2(f.doc.LayoutFile() == f.dir.Path("saved.dlf"), c.Name);
  }
}

void LayoutDocumentTest::aFailedSaveKeepsTheLayoutFileAndTheWork() {
  Fixture f;
  QVERIFY(f.doc.Load(f.layoutFile).Loaded);
  // a.bin fits beside the loaded b.bin, which lies on head 1, and gives the document work that the
  // failed Save could lose.
  QVERIFY(f.AddA());
  SaveResult result;
  {
    // The fault lasts only for this block, and result is declared outside it so that it can be
    // examined once writing works again.
    const ScopedIoFault fault{IoFault(IoCall::Write)};
    result = f.doc.Save(f.Path("other.dlf"));
    QVERIFY(fault.Struck());
  }
  QCOMPARE(result.Outcome, SaveOutcome::Failed);
  QVERIFY(result.Report);
  QCOMPARE(result.Report->Icon, MessageIcon::Critical);
  QCOMPARE(Q(f.doc.LayoutFile()), f.layoutFile);
  QVERIFY(f.doc.HasUnsavedChanges());
}

void LayoutDocumentTest::savedLoadsAsItWasSaved() {
  Fixture f;
  QVERIFY(f.AddA());
  QVERIFY(f.AddB());
  // Leaves b.bin alone at row 5, so the saved layout starts with a gap and its only file is not
  // the first one added.
  QVERIFY(f.doc.Remove(1));
  f.doc.SetOutput(f.Path("disk.img"));
  const SaveResult result = f.doc.Save(f.Path("saved.dlf"));
  QVERIFY(result.Saved());
  QVERIFY(result.Report);
  QCOMPARE(Q(result.Report->Text), Q(std::string(kSavedText)));
  QCOMPARE(f.doc.LayoutFile(), f.dir.Path("saved.dlf"));

  LayoutDocument other;
  other.StartEmpty();
  QVERIFY(other.Load(f.Path("saved.dlf")).Loaded);
  QCOMPARE(other.Output(), f.Path("disk.img"));
  QCOMPARE(other.OutputToWrite(), f.doc.OutputToWrite());
  QCOMPARE(other.KeptNow(), f.doc.KeptNow());
  QCOMPARE(other.CurrentLayout().FileCount(), 1);
  // The 1 is not a row, as b.bin sits at row 5; it is the only file in the loaded layout.
  QCOMPARE(other.CurrentLayout().Entry(1).DisplayName(), std::string("b.bin"));
  QVERIFY(!other.HasUnsavedChanges());
  QCOMPARE(other.LayoutFile(), f.dir.Path("saved.dlf"));
}

// The window's Save writes in the layout's folder, so it clears what a
// killed run of ours left there, and nothing that only looks alike.
void LayoutDocumentTest::saveRemovesWhatAKilledRunOfOursLeft() {
  Fixture f;
  QVERIFY(f.AddA());
  const std::string folder = std::filesystem::path(f.dir.Path("x")).parent_path().string();
  const std::string ours = HiddenPath(folder);
  // Has the look of one of our temporary names but was not made by HiddenPath, so Save must leave
  // it alone.
  const std::string theirs = f.dir.Write(".sectorsmith-0123456789abcdef.tmp", 10);
  // HiddenPath supplies the name and this puts a file there. Write takes a name inside the
  // temporary folder, so only the last part of the path is passed.
  f.dir.Write(std::filesystem::path(ours).filename().string(), 10);
  QVERIFY(f.doc.Save(f.Path("saved.dlf")).Saved());
  QVERIFY(!std::filesystem::exists(ours));
  QVERIFY(std::filesystem::exists(theirs));
}

void LayoutDocumentTest::createKeepsTheLayoutFile_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("saved to, named as saved") << "saved";
  QTest::newRow("loaded from, named as loaded") << "loaded";
  QTest::newRow("saved to, named by another link") << "link";
  QTest::newRow("loaded, emptied by New, and New undone") << "new undone";
}

void LayoutDocumentTest::createKeepsTheLayoutFile() {
  QFETCH(QString, how);
  Fixture f;
  QVERIFY(f.AddA());
  QString layout = f.Path("saved.dlf");
  if (how == "loaded" || how == "new undone") {
    layout = f.layoutFile;
    QVERIFY(f.doc.Load(layout).Loaded);
  } else {
    QVERIFY(f.doc.Save(layout).Saved());
  }
  QCOMPARE(Q(f.doc.LayoutFile()), layout);
  QCOMPARE(Q(f.doc.WriteOptions().LayoutFile), layout);
  // Options handed in keep their own values; the document adds its layout file to them.
  QCOMPARE(f.doc.WriteOptions({.Force = true}).Force, true);
  if (how == "new undone") {
    f.doc.New();
    QCOMPARE(f.doc.CurrentLayout().FileCount(), size_t{0});
    QCOMPARE(f.doc.Output(), QString());
    QVERIFY(!f.doc.HasUnsavedChanges());
    QCOMPARE(f.doc.UndoSteps().undoText(), QStringLiteral("New"));
    // New is a single step that empties files and output together, so one undo brings back both.
    // The layout file must be named again too, because the refusal below depends on it.
    f.doc.UndoSteps().undo();
    QCOMPARE(f.doc.CurrentLayout().FileCount(), size_t{1});
    QCOMPARE(f.doc.Output(), QStringLiteral("out/x.img"));
    QCOMPARE(Q(f.doc.LayoutFile()), layout);
  }

  QString output = layout;
  if (how == "link") {
    output = f.Path("link.img");
    // The link has a different name and extension but leads to the same file, so comparing path
    // texts would not be enough to refuse it.
    std::filesystem::create_symlink(layout.toStdString(), output.toStdString());
  }
  f.doc.SetOutput(output);
  const std::vector<char> kept = ReadAll(layout.toStdString());
  const CreateResult refused = f.doc.Create({});
  QCOMPARE(refused.Outcome, CreateOutcome::Refused);
  QVERIFY(refused.Report);
  // Checks the reason as well, so that a refusal on other grounds does not pass for this one.
  QVERIFY2(Q(refused.Report->Text).contains("it is the layout file itself"),
           qPrintable(Q(refused.Report->Text)));
  QVERIFY(ReadAll(layout.toStdString()) == kept);

  // The same document writes any other file.
  f.doc.SetOutput(f.Path("disk.img"));
  // The refusal is tied to the output path and leaves the document usable: a new path is enough
  // for Create to succeed.
  QCOMPARE(f.doc.Create({}).Outcome, CreateOutcome::Created);
  QVERIFY(!ReadAll(f.dir.Path("disk.img")).empty());
}

}  // namespace sectorsmith

// Supplies main and the QApplication that the widget check in cleanup relies on.
QTEST_MAIN(sectorsmith::LayoutDocumentTest)
#include "layout_document_test.moc"
