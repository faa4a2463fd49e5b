#pragma once

// Everything the window asks of the user through a modal box: which file
// to open, where to save, whether unsaved work may go, and the reports it
// has to show. The window only talks to this interface, so tests can
// script the answers.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "layout/base/message.h"
#include "layout/disk_format.h"

namespace sectorsmith {

enum class FileForm { Open, Save };

// The answer to "the layout has unsaved changes": keep them in a layout
// file first, let them go, or stay where the user was.
enum class UnsavedAnswer { Save, Discard, Cancel };

// The answer to "Create would damage the disk": write it with the image's
// own parameter block kept, write it as laid out, or write nothing.
enum class DamageAnswer { KeepParameterBlock, CreateAnyway, Cancel };

// The answer to the list of records not placed: find their files in a
// folder, remove one of them from the layout, or leave them as they are.
enum class HeldAction { Close, FindMissing, Remove };

struct HeldAnswer {
  HeldAction Action = HeldAction::Close;
  int Record = -1;  // for Remove: which of the records listed, from 0

  friend bool operator==(const HeldAnswer&, const HeldAnswer&) = default;
};

// A record the layout keeps without placing it, as the list shows it.
struct HeldLine {
  QString Name;  // the name it goes by
  QString Path;  // as stored
  QString Why;   // why it is not placed, in a few words

  friend bool operator==(const HeldLine&, const HeldLine&) = default;
};

// A record not placed, as a search of a folder found its name.
struct FoundMatch {
  QString Name;
  QString Stored;          // the path as stored
  QString Found;           // the one file of that name, as opened; empty for none or several
  qint64 Size = 0;         // bytes of Found
  QStringList Candidates;  // every file of that name when there are several: none is taken
  // Why the one file of that name found is not taken, when it is not: the
  // search was cut short. Candidates then holds it.
  QString NotTaken{};

  bool Takeable() const { return !Found.isEmpty(); }
  friend bool operator==(const FoundMatch&, const FoundMatch&) = default;
};

struct PickedFile {
  QString Path;   // full path, as chosen
  QString Title;  // the file's name without its folder

  friend bool operator==(const PickedFile&, const PickedFile&) = default;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // `filter` is in the "description|pattern|description|pattern" form, the
  // patterns of one description separated by ';'. Each use starts with an
  // empty file name, in `folder` when it is set and still there. Nothing
  // comes back when the user cancels.
  virtual std::optional<PickedFile> ShowOpen(const QString& filter, const QString& folder) = 0;
  // The save form does not ask before an existing file is chosen: an
  // existing image is patched, not replaced. Save asks with AskReplace.
  virtual std::optional<PickedFile> ShowSave(const QString& filter, const QString& folder) = 0;

  // Asked before the layout's unsaved changes would go (closing, Load, a
  // dropped layout file). Save is the default; Escape is Cancel.
  virtual UnsavedAnswer AskUnsaved() = 0;
  // Asked before Save writes over the existing file at `path`: true to
  // replace it. No is the default.
  virtual bool AskReplace(const QString& path) = 0;

  // Asked before Create writes a disk that may be no floppy (not
  // removable, or larger than one): `facts` names it, its size and model
  // and why. True to write it; No is the default.
  virtual bool AskWriteDisk(const QString& facts) = 0;
  // Asked before Create overwrites part of the image's file system,
  // replaces its parameter block, takes away its boot signature, empties
  // the image or keeps the block over the boot code: `what`
  // lists the damage, one line each. KeepParameterBlock is offered only
  // when `canKeepBlock`; Cancel is the default and Escape.
  virtual DamageAnswer AskDamage(const QString& what, bool canKeepBlock) = 0;

  // The records the layout keeps without placing them, a row each (name,
  // stored path, why), under `notes` (what Load found elsewhere; may be
  // empty). Offers "Find the missing files...", Remove for the record
  // selected, and Close, the default and Escape.
  virtual HeldAnswer ShowHeld(const QString& notes, const QList<HeldLine>& records) = 0;
  // The folder to search for missing files, starting in `folder` when it
  // is set and still there. Nothing comes back when the user cancels.
  virtual std::optional<QString> ShowFolder(const QString& folder) = 0;
  // What a search of `folder` found, before anything is placed: each
  // record with one match has a check box, ticked at first; one with
  // several shows them and cannot be ticked. `note` says when the search
  // was cut short. The rows ticked (from 0), or nothing for Cancel.
  virtual std::optional<QList<int>> ChooseMatches(const QString& folder, const QString& note,
                                                  const QList<FoundMatch>& matches) = 0;
  // Asked before Create writes while some records are not placed:
  // `records` names them, one line each. True to write the placed files
  // without them; Cancel is the default and Escape.
  virtual bool AskCreateWithHeld(const QString& records) = 0;

  // The disk format of a new layout, starting on `current`: one of the
  // named formats or a shape given as CYLINDERS/HEADS/SECTORS. Nothing
  // comes back when the user cancels.
  virtual std::optional<DiskFormat> ChooseFormat(const DiskFormat& current) = 0;

  // The files to put into the layout's file system, as many as the user
  // picks, starting in `folder` when it is set and still there. Empty
  // when the user cancels.
  virtual QStringList ShowPutFiles(const QString& folder) = 0;
  // The folder to put into the layout's file system, with all it holds,
  // starting in `folder` as ShowPutFiles does. Nothing comes back when the
  // user cancels.
  virtual std::optional<QString> ShowPutFolder(const QString& folder) = 0;
  // Which of the file system's `folders` ("/", "/BOOT/", ...) the items
  // chosen go into, starting on `current`. Nothing comes back when the
  // user cancels.
  virtual std::optional<QString> ChooseTargetFolder(const QStringList& folders,
                                                    const QString& current) = 0;

  // A modal box with the message's text, icon and title and one button.
  virtual void ShowMessage(const Message& message) = 0;
};

}  // namespace sectorsmith
