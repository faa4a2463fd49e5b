#pragma once

// The layout the window works on, without the window: the placed files and
// their map, the output path, the layout file last loaded or saved, what
// Save last kept (and so whether there is unsaved work), and the undo steps
// of Add, Remove and Load. It asks the user nothing and shows nothing: each
// operation hands back its outcome, and the caller shows the reports.

#include <QObject>
#include <QString>
#include <QUndoStack>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "files/image/file_system_plan.h"
#include "files/image/image_writer.h"
#include "files/store/layout_file.h"
#include "files/store/relink.h"
#include "files/store/text_layout.h"
#include "layout/layout.h"
#include "window/map/sector_map_model.h"

namespace sectorsmith {

// What the user answered for one Create alone: write a disk that may be no
// floppy (`Force`), keep the image's own parameter block under the placed
// boot sector (`KeepBlock`).
struct WriteAnswers {
  bool Force = false;
  bool KeepBlock = false;
};

// An input's path as typed, picked or dropped, as the layout keeps it: made
// absolute against the current folder, in the system's own encoding.
std::string InputPathOf(const QString& path);

class LayoutDocument final : public QObject {
  Q_OBJECT

 public:
  explicit LayoutDocument(QObject* parent = nullptr);

  const Layout& CurrentLayout() const { return layout_; }
  SectorMapModel& Map() { return *map_; }
  const SectorMapModel& Map() const { return *map_; }
  // Add, Remove and Load, each one step back and forth.
  QUndoStack& UndoSteps() { return *steps_; }
  const QUndoStack& UndoSteps() const { return *steps_; }

  // The empty map of the start: every row free, nothing unsaved, no step.
  void StartEmpty();

  // The output path as the user typed or picked it, or as Load or a step
  // set it. Setting it takes no step and reads nothing.
  const QString& Output() const { return output_; }
  void SetOutput(const QString& text);
  // The output path as Create and Save must take it: a loaded layout's as
  // it is stored (relative to the layout's folder when relative), anything
  // typed or picked made absolute against the current folder.
  std::string OutputToWrite() const;
  // Why the output path cannot be written, when it is a loaded layout's
  // Windows path that names no one file here (two folders match it in
  // letter case): Create refuses rather than make a file whose name holds
  // a backslash. Empty otherwise.
  std::string OutputProblem() const;
  // The layout file last loaded or saved, as the system opens it; empty
  // when there is none. Create never writes over it.
  const std::string& LayoutFile() const { return layoutFile_; }
  // What Create writes with: the layout file it must keep, the choices,
  // and `answers`.
  CreateOptions WriteOptions(WriteAnswers answers = {}) const;
  // Create's choices the user makes in the window, each the command
  // line's option of the same meaning; all off by default. WriteOptions
  // passes them on; they take no step.
  const WriteChoices& Choices() const { return choices_; }
  // The map's marks are judged with them again.
  void SetChoices(const WriteChoices& choices);
  // What Create with WriteOptions() would do to the disk at the output, as
  // it is now, its bytes where no file is looked at too: what the question
  // before Create asks about (see WriteDamageOf).
  WriteDamage DamageOfCreate() const;

  // Layout::AddFile for the file at `path` (typed, picked or dropped; made
  // absolute) under `displayName`; a placement is a step "Add <name>".
  PlaceResult Add(const QString& path, const QString& displayName, int32_t head, int32_t cylinder,
                  int32_t sector);
  // Removes the file at `selectedRow` (see SectorMapModel::RemoveFile); a
  // removal is a step "Remove". True when anything changed.
  bool Remove(std::optional<int> selectedRow);
  // The empty layout of the start in place of this one: no file placed,
  // no output, nothing unsaved; a step "New". The layout file last loaded
  // or saved stays known, so that Create still never writes over it once
  // undo has brought its layout back. With another `format` than 1.44M
  // (which must be WithinLimits), the empty layout is of that format, a
  // step "New <format>" ("New 720K").
  void New(const DiskFormat& format = kFloppy144);
  // Loads the layout file at `path`: a text layout when its name ends in
  // ".toml" (any case), a .dlf otherwise. A file that cannot be loaded
  // leaves everything as it was; a loaded one sets the output to the
  // stored path, is kept as saved, and is a step "Load <file name>".
  LoadOutcome Load(const QString& path);
  // The text layout last loaded or saved, as its text then stood, until
  // New, or a load or save of a .dlf: Save to it edits that text, keeping
  // what the user wrote there. Undo leaves it, as it leaves LayoutFile().
  struct TextFile {
    std::string Source;
    WriteChoices Create;  // the choices of Create the file keeps
  };
  const std::optional<TextFile>& KeptText() const { return keptText_; }
  // What Load found elsewhere than stored, one line each: the output path
  // read as a Windows path, each input found by another rule. Empty when
  // everything lay where it was stored.
  const std::string& LoadNotes() const { return loadNotes_; }
  // Places the held records chosen from the files found for them, through
  // Add's checks, each kept under KeptPathFor the found file (PlaceChosen);
  // those placed are one step "Find the missing files". A record refused
  // stays held.
  RelinkResult Relink(std::vector<RelinkChoice> choices);
  // Forgets held record `index`: a step "Remove".
  void DropHeld(size_t index);
  // The layout's file system (its format and its puts) as `next`, a step
  // `text`, once the disk it makes is planned (PlanFileSystem): a plan
  // that is refused changes nothing, and its words come back. No step and
  // nothing back when `next` is the file system already.
  std::optional<Message> ChangeFileSystem(const QString& text, LayoutFileSystem next);
  // The disk the layout's file system makes, as last planned, on each
  // step, undo, redo and read of the output: its file system is what the
  // map shows, its claims are the layout's (Layout::FileSystemClaims). A
  // layout without a file system plans none.
  const PlannedDisk& Planned() const { return planned_; }
  // Saves to `target` (the caller has asked before replacing it) as its
  // name says, a text layout or a .dlf (StoreLayout); once saved, that is
  // the layout file and nothing is unsaved. A text layout keeps the
  // choices of Create the one loaded kept, or the window's for a new one.
  SaveResult Save(const QString& target);
  // Writes the image with WriteOptions(answers).
  CreateResult Create(const CreateProgress& progress, WriteAnswers answers = {});

  // What Save would keep now, every path as the system opens it: each
  // placed file and each held record, in the order Save writes them.
  LayoutContent KeptNow() const;
  // Whether closing now would lose work: what Save would keep differs
  // from what was last saved or loaded (or the empty start), and there is
  // a table that Save could keep.
  bool HasUnsavedChanges() const;

  // Reads the file system of the image the output path names into the
  // map, or, when the layout has a file system, plans it (see Planned())
  // and shows the planned one. Only on the events that may change what is there: never while
  // the map repaints.
  void ReadOutputImage();
  // Looks again at every input and the output image, which other programs
  // may have changed or deleted.
  void Recheck();

 signals:
  // Load or a step set the output path to `text`.
  void OutputChanged(const QString& text);
  // The output image was just read, so that a read still pending for it
  // may be dropped.
  void OutputRead();
  // The layout's file system was planned again (see Planned()).
  void DiskPlanned();
  // The layout changed: a step was taken, undone or redone, or it started
  // again. The held records may be others now.
  void Changed();

 private:
  // What an undo step puts back.
  struct State {
    std::shared_ptr<const SectorMapModel::MapState> Map;
    QString Output;
    std::optional<QString> LoadedOutput;
    std::optional<std::string> StoredOutput;
  };
  State CurrentState();
  void RestoreState(const State& state);
  // Pushes the step just taken from `before` to the state now, the disk
  // planned again first when the layout has a file system or `planned` is
  // given: the plan of the layout as it is now, already made for the step.
  void PushStep(const QString& text, State before,
                std::optional<PlannedDisk> planned = std::nullopt);
  // Plans the layout's file system (takes `planned`, made for the layout as
  // it is now, when given) and gives the layout the plan's claims; a
  // refused plan keeps the claims of the last one that was made, so that a
  // raw run is still kept off them.
  void PlanDisk(std::optional<PlannedDisk> planned = std::nullopt);
  // Reads the output image for the map, showing the planned file system
  // (Planned()) over its own when there is one.
  void ShowDisk();

  Layout layout_;
  // Declared after layout_, so it goes first: the model reads the layout.
  std::unique_ptr<SectorMapModel> map_;
  QUndoStack* steps_;
  QString output_;
  // The output as the last Load set it: while the output is still that
  // text, it is the layout's own, relative to its folder when relative.
  std::optional<QString> loadedOutput_;
  // The output path as stored, when Load showed another (a Windows path
  // read for this system): Save keeps it while the box still shows that.
  std::optional<std::string> storedOutput_;
  // The text Save writes as the output path.
  std::string OutputToSave() const;
  std::string loadNotes_;
  std::optional<TextFile> keptText_;
  std::string layoutFile_;
  WriteChoices choices_;
  LayoutContent kept_;  // KeptNow() when last saved or loaded, or at the start
  LayoutFileSystem keptFileSystem_;  // the file system when last saved or loaded
  PlannedDisk planned_;
  // The map as the last step left it, shared by that step and the next
  // while the map's version says it is still what the map shows.
  std::shared_ptr<const SectorMapModel::MapState> shown_;
  uint64_t shownVersion_ = 0;
};

}  // namespace sectorsmith
