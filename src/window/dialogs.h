#pragma once

// Everything the window asks of the user through a modal box: which file
// to open, where to save, whether unsaved work may go, and the reports it
// has to show. The window only talks to this interface, so tests can
// script the answers.

#include <QString>
#include <optional>

#include "layout/message.h"

namespace sectorsmith {

enum class FileForm { Open, Save };

// The answer to "the layout has unsaved changes": keep them in a layout
// file first, let them go, or stay where the user was.
enum class UnsavedAnswer { Save, Discard, Cancel };

// The answer to "Create would damage the disk": write it with the image's
// own parameter block kept, write it as laid out, or write nothing.
enum class DamageAnswer { KeepParameterBlock, CreateAnyway, Cancel };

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
  // replaces its parameter block or takes away its boot signature: `what`
  // lists the damage, one line each. KeepParameterBlock is offered only
  // when `canKeepBlock`; Cancel is the default and Escape.
  virtual DamageAnswer AskDamage(const QString& what, bool canKeepBlock) = 0;

  // A modal box with the message's text, icon and title and one button.
  virtual void ShowMessage(const Message& message) = 0;
};

}  // namespace sectorsmith
