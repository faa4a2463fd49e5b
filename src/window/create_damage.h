#pragma once

// What Create would damage of the disk it writes, gathered from the marks
// the map shows, for the question asked before it writes.

#include <QString>
#include <QStringList>
#include <string>

#include "layout/layout.h"
#include "window/sector_map_model.h"

namespace sectorsmith {

struct CreateDamage {
  // One line per run that does damage, as its tooltip says it, in this
  // order: the boot sector's warnings, then the runs that overwrite some of
  // the file system, in slot order.
  QStringList Lines;
  // The boot sector would replace the parameter block, which keeping the
  // image's own avoids.
  bool CanKeepBlock = false;

  bool Empty() const { return Lines.isEmpty(); }
  QString Text() const { return Lines.join(QLatin1Char('\n')); }
};

// The damage of `map`'s marks, worked out as last read, to the image at
// `image` (as the system opens it). Notes are no damage; nor is a first
// sector without the boot signature where the image's own has none either
// (a fresh image, a blank one): no start is taken away there.
CreateDamage FindCreateDamage(const SectorMapModel& map, const Layout& layout,
                              const std::string& image);

}  // namespace sectorsmith
