#pragma once

// What Create would damage of the disk it writes, worded for the question
// asked before it writes.

#include <QString>
#include <QStringList>

#include "files/disk/disk_checks.h"
#include "layout/layout.h"

namespace sectorsmith {

struct CreateDamage {
  // One line per damage, in the map's words, in this order: the disk
  // emptied, the boot sector's warnings, then the runs that overwrite some
  // of the file system, in slot order; last, what keeping the parameter
  // block would do instead, where that does harm too.
  QStringList Lines;
  // The boot sector would replace the parameter block, which keeping the
  // image's own avoids.
  bool CanKeepBlock = false;

  bool Empty() const { return Lines.isEmpty(); }
  QString Text() const { return Lines.join(QLatin1Char('\n')); }
};

// The lines of `damage` (as WriteDamageOf judged it for `layout`) that the
// window asks about: AskedBefore says which of the boot sector's.
CreateDamage FindCreateDamage(const WriteDamage& damage, const Layout& layout);

}  // namespace sectorsmith
