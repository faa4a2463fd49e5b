#include "window/document/layout_document.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUndoCommand>
#include <algorithm>
#include <functional>
#include <utility>

#include "files/disk/disk_reads.h"
#include "files/disk/fat12.h"
#include "files/store/relink.h"
#include "files/store/layout_store.h"
#include "files/store/stored_paths.h"
#include "layout/base/text.h"

namespace sectorsmith {
namespace {

// How far back undo goes. A step keeps the map as it left it, about a
// megabyte when every sector holds a file of its own.
constexpr int kUndoSteps = 100;

// A path typed into a box as the system must open it, wherever the
// program was started: a relative one is taken against the current folder
// now. Nothing is cleaned away, since ".." after a link is not its folder.
QString Absolute(const QString& path) {
  if (path.trimmed().isEmpty() || QDir::isAbsolutePath(path)) return path;
  return QDir::current().absoluteFilePath(path);
}

std::string Encoded(const QString& path) { return QFile::encodeName(path).toStdString(); }


// One step on the undo stack: Add, Remove or Load, already taken when it
// is pushed. Undo and redo put back the state before and after it.
class LayoutStep final : public QUndoCommand {
 public:
  using Restore = std::function<void(bool after)>;
  LayoutStep(const QString& text, Restore restore)
      : QUndoCommand(text), restore_(std::move(restore)) {}

  void undo() override { restore_(false); }
  void redo() override {
    // The push itself: the document already holds the state after the step.
    if (std::exchange(taken_, false)) return;
    restore_(true);
  }

 private:
  Restore restore_;
  bool taken_ = true;
};

}  // namespace

std::string InputPathOf(const QString& path) { return Encoded(Absolute(path)); }

LayoutDocument::LayoutDocument(QObject* parent)
    : QObject(parent),
      map_(std::make_unique<SectorMapModel>(layout_)),
      steps_(new QUndoStack(this)) {
  steps_->setUndoLimit(kUndoSteps);
}

void LayoutDocument::StartEmpty() {
  map_->Rebuild([](Layout& layout) { layout.Reset(); });
  planned_ = {};
  kept_ = KeptNow();
  keptFileSystem_ = layout_.FileSystem();
  emit Changed();
}

void LayoutDocument::SetOutput(const QString& text) { output_ = text; }

std::string LayoutDocument::OutputToWrite() const {
  return Encoded(loadedOutput_ && output_ == *loadedOutput_ ? output_ : Absolute(output_));
}

std::string LayoutDocument::OutputProblem() const {
  if (!loadedOutput_ || output_ != *loadedOutput_ || storedOutput_) return {};
  const std::string stored = OutputToWrite();
  if (!IsWindowsPath(stored)) return {};
  const StoredPathLookup lookup = FindOutput(stored, layout_.Folder());
  if (lookup.Found()) return {};
  return "Cannot write the image: the output " + lookup.Note + ".";
}

CreateOptions LayoutDocument::WriteOptions(WriteAnswers answers) const {
  CreateOptions options;
  options.LayoutFile = layoutFile_;
  options.Force = answers.Force;
  options.FullDisk = choices_.FullDisk;
  options.Fresh = choices_.Fresh;
  // The question before damage may ask to keep it for this Create alone.
  options.KeepParameterBlock = choices_.KeepParameterBlock || answers.KeepBlock;
  options.FixedTime = ReadSourceDateEpoch().Time;
  return options;
}

void LayoutDocument::SetChoices(const WriteChoices& choices) {
  choices_ = choices;
  // Judged on the planned disk too, for a layout with a file system.
  ShowDisk();
}

WriteDamage LayoutDocument::DamageOfCreate() const {
  const WriteChoices choices = WriteOptions().Choices();
  DiskNow there =
      ReadDiskNow(layout_, layout_.Resolve(OutputToWrite()), choices, LostBytes::Survey);
  if (layout_.FileSystem().Empty()) {
    return WriteDamageOf(layout_, ReadPlacedFirstSector(layout_), there, choices);
  }
  const JudgedDisk judged = AsPlanned(
      PlanFileSystem(layout_, OutputToWrite(), {WriteOptions().FixedTime}), std::move(there), choices);
  return WriteDamageOf(layout_, ReadPlacedFirstSector(layout_), judged.Disk, judged.Choices);
}

PlaceResult LayoutDocument::Add(const QString& path, const QString& displayName, int32_t head,
                                int32_t cylinder, int32_t sector) {
  State before = CurrentState();
  PlaceResult result =
      map_->AddFile(InputPathOf(path), displayName.toStdString(), head, cylinder, sector);
  // A raw run may not take the file system's areas: judged as Create lays
  // the disk, with the run among the rows kept from the files. A disk that
  // could not be planned before the run is no fault of the run's.
  std::optional<PlannedDisk> planned;
  if (result.Placed() && !layout_.FileSystem().Empty() && !planned_.Refusal) {
    planned = PlanFileSystem(layout_, OutputToWrite(), {WriteOptions().FixedTime});
    if (planned->Refusal) {
      RestoreState(before);
      PlaceResult refused;
      refused.Refused = Refusal::NoSpace;
      refused.Report = ErrorMessage(std::string(kNoSpaceText));
      refused.Reason = planned->Refusal->Text;
      if (!refused.Reason.empty() && refused.Reason.back() == '.') refused.Reason.pop_back();
      return refused;
    }
  }
  if (result.Placed()) {
    // The step's disk is the one just planned for it, not planned again.
    PushStep(QStringLiteral("Add %1").arg(
                 QString::fromStdString(layout_.Entry(result.Slot).DisplayName())),
             std::move(before), std::move(planned));
  }
  return result;
}

bool LayoutDocument::Remove(std::optional<int> selectedRow) {
  State before = CurrentState();
  const uint64_t version = map_->Version();
  map_->RemoveFile(selectedRow);
  if (map_->Version() == version) return false;
  PushStep(QStringLiteral("Remove"), std::move(before));
  return true;
}

void LayoutDocument::New(const DiskFormat& format) {
  State before = CurrentState();
  map_->Rebuild([&](Layout& layout) { layout.Reset(format); });
  keptText_.reset();
  loadedOutput_.reset();
  storedOutput_.reset();
  loadNotes_.clear();
  if (!output_.isEmpty()) {
    output_.clear();
    emit OutputChanged(output_);
  }
  ReadOutputImage();
  kept_ = KeptNow();
  keptFileSystem_ = layout_.FileSystem();
  PushStep(format == kFloppy144
               ? QStringLiteral("New")
               : QStringLiteral("New %1").arg(QString::fromStdString(FormatText(format))),
           std::move(before));
}

LoadOutcome LayoutDocument::Load(const QString& path) {
  // Read aside, so that a file that cannot be loaded leaves the map as it
  // stands, its selection, marks and colours included.
  Layout loaded;
  OpenedLayout opened = OpenLayout(Encoded(path), loaded);
  LoadOutcome outcome = std::move(opened.Load);
  if (!outcome.Loaded) return outcome;
  State before = CurrentState();
  keptText_.reset();
  if (opened.Text) keptText_ = TextFile{std::move(opened.Source), opened.Create};
  map_->Rebuild([&](Layout& layout) { layout = std::move(loaded); });
  // A Windows path cannot be written as stored here: the box shows what
  // will be, and Save keeps the stored one while the box still shows it.
  std::string shown = outcome.OutputPath;
  storedOutput_.reset();
  loadNotes_.clear();
  const StoredPathLookup lookup = FindOutput(outcome.OutputPath, layout_.Folder());
  if (lookup.How != Finding::AsStored && !outcome.OutputPath.empty()) {
    if (lookup.Found()) {
      shown = KeptPathFor(lookup.Path, layout_.Folder());
      storedOutput_ = outcome.OutputPath;
    }
    loadNotes_ = "The output " + lookup.Note + ".";
  }
  for (const FileEntry& entry : layout_.Files()) {
    if (entry.FoundNote.empty()) continue;
    if (!loadNotes_.empty()) loadNotes_ += "\n";
    loadNotes_ += Quoted(entry.DisplayName()) + ": " + entry.FoundNote + ".";
  }
  const QString output = QFile::decodeName(QByteArray::fromStdString(shown));
  output_ = output;
  emit OutputChanged(output);
  loadedOutput_ = output;
  layoutFile_ = Encoded(path);
  ReadOutputImage();
  kept_ = KeptNow();
  keptFileSystem_ = layout_.FileSystem();
  PushStep(QStringLiteral("Load %1").arg(QFileInfo(path).fileName()), std::move(before));
  return outcome;
}

RelinkResult LayoutDocument::Relink(std::vector<RelinkChoice> choices) {
  State before = CurrentState();
  const RelinkResult result =
      PlaceChosen(layout_, std::move(choices), [this](size_t index, const std::string& path) {
        return map_->PlaceHeld(index, path);
      });
  if (result.Placed > 0) PushStep(QStringLiteral("Find the missing files"), std::move(before));
  return result;
}

void LayoutDocument::DropHeld(size_t index) {
  if (index >= layout_.Held().size()) return;
  State before = CurrentState();
  map_->DropHeld(index);
  PushStep(QStringLiteral("Remove"), std::move(before));
}

std::optional<Message> LayoutDocument::ChangeFileSystem(const QString& text,
                                                       LayoutFileSystem next) {
  if (next == layout_.FileSystem()) return std::nullopt;
  // Planned aside, so that a change that does not fit leaves everything.
  Layout trial = layout_;
  trial.SetFileSystem(next);
  PlannedDisk planned = next.Empty() ? PlannedDisk{} : PlanFileSystem(trial, OutputToWrite(), {WriteOptions().FixedTime});
  if (planned.Refusal) return planned.Refusal;
  State before = CurrentState();
  map_->SetFileSystem(std::move(next));
  PushStep(text, std::move(before), std::move(planned));
  return std::nullopt;
}

std::string LayoutDocument::OutputToSave() const {
  if (storedOutput_ && loadedOutput_ && output_ == *loadedOutput_) return *storedOutput_;
  return OutputToWrite();
}

SaveResult LayoutDocument::Save(const QString& target) {
  const std::string file = Encoded(target);
  const bool text = IsTextLayoutPath(file);
  // The text kept is edited only when saved over the file it came from.
  const bool sameFile = keptText_ && file == layoutFile_;
  StoreChoices choices{OutputToSave(), keptText_ ? keptText_->Create : choices_,
                       sameFile ? std::string_view(keptText_->Source) : std::string_view()};
  // Records held without a place are kept too, however few are placed.
  StoredLayout stored =
      StoreLayout(layout_, file, choices, {.EvenWhenEmpty = !layout_.Held().empty()});
  if (!stored.Result.Saved()) return stored.Result;
  if (text) {
    keptText_ = TextFile{std::move(stored.Source), choices.Create};
  } else {
    keptText_.reset();
  }
  layoutFile_ = file;
  kept_ = KeptNow();
  keptFileSystem_ = layout_.FileSystem();
  emit Changed();
  return stored.Result;
}

CreateResult LayoutDocument::Create(const CreateProgress& progress, WriteAnswers answers) {
  return CreateImage(layout_, OutputToWrite(), progress, WriteOptions(answers));
}

LayoutContent LayoutDocument::KeptNow() const {
  LayoutContent kept{layout_.Resolve(OutputToSave()), {}};
  for (const KeptRecord& record : layout_.Records()) {
    if (record.Held >= 0) {
      const HeldRecord& held = layout_.Held()[static_cast<size_t>(record.Held)];
      kept.Records.push_back(
          {layout_.Resolve(held.File), held.FileName, held.Head, held.Cylinder, held.Sector});
      continue;
    }
    const FileEntry& entry = layout_.Entry(record.Slot);
    if (!entry.InUse) continue;
    kept.Records.push_back({layout_.Resolve(entry.Path()), entry.DisplayName(), entry.Head,
                            entry.Cylinder, entry.Sector});
  }
  return kept;
}

bool LayoutDocument::HasUnsavedChanges() const {
  if (layout_.FileSystem() != keptFileSystem_) return true;
  // With no slot, no held record and no file system Save writes nothing,
  // so there is nothing it could keep.
  return (layout_.FileCount() > 0 || !layout_.Held().empty() || !layout_.FileSystem().Empty()) &&
         KeptNow() != kept_;
}

void LayoutDocument::ReadOutputImage() {
  emit OutputRead();
  PlanDisk();
  ShowDisk();
}

void LayoutDocument::ShowDisk() {
  // Nothing there, nothing readable, or no file system of this disk: the
  // map shows none, and Create says itself what it cannot write.
  DiskNow disk = ReadDiskNow(layout_, layout_.Resolve(OutputToWrite()), choices_, LostBytes::Skip);
  // The file system the map shows, and judges the boot sector by, is the
  // one Create will write.
  JudgedDisk judged = AsPlanned(planned_, std::move(disk), choices_);
  map_->SetChoices(judged.Choices);
  map_->SetDisk(std::move(judged.Disk));
}

void LayoutDocument::PlanDisk(std::optional<PlannedDisk> planned) {
  planned_ = {};
  if (layout_.FileSystem().Empty()) {
    map_->SetFileSystemClaims({});
  } else {
    planned_ = planned ? std::move(*planned)
                       : PlanFileSystem(layout_, OutputToWrite(), {WriteOptions().FixedTime});
    if (!planned_.Refusal) map_->SetFileSystemClaims(planned_.Claims);
  }
  emit DiskPlanned();
}


void LayoutDocument::Recheck() {
  map_->RecheckInputs();
  ReadOutputImage();
}

LayoutDocument::State LayoutDocument::CurrentState() {
  if (!shown_ || shownVersion_ != map_->Version()) {
    shown_ = std::make_shared<const SectorMapModel::MapState>(map_->Snapshot());
    shownVersion_ = map_->Version();
  }
  return {shown_, output_, loadedOutput_, storedOutput_};
}

void LayoutDocument::RestoreState(const State& state) {
  const std::string outputBefore = layout_.Resolve(OutputToWrite());
  map_->Restore(*state.Map);
  shown_ = state.Map;
  shownVersion_ = map_->Version();
  loadedOutput_ = state.LoadedOutput;
  storedOutput_ = state.StoredOutput;
  // Told only when it differs: a box that shows it loses its own undo
  // when it is set.
  if (output_ != state.Output) {
    output_ = state.Output;
    emit OutputChanged(output_);
  }
  if (layout_.Resolve(OutputToWrite()) != outputBefore || !layout_.FileSystem().Empty() ||
      planned_.FileSystem || planned_.Refusal) {
    ReadOutputImage();
  }
  emit Changed();
}

void LayoutDocument::PushStep(const QString& text, State before,
                              std::optional<PlannedDisk> planned) {
  // A raw run keeps clusters from the files, which may land elsewhere now.
  if (planned || !layout_.FileSystem().Empty()) {
    PlanDisk(std::move(planned));
    ShowDisk();
  }
  steps_->push(new LayoutStep(text, [this, before = std::move(before), after = CurrentState()](
                                        bool forth) { RestoreState(forth ? after : before); }));
  emit Changed();
}

}  // namespace sectorsmith
