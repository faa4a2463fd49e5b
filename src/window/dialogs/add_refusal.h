#pragma once

// The box Add shows when a file cannot be placed.

#include "layout/base/message.h"
#include "layout/layout.h"

namespace sectorsmith {

// `result`'s report (set: it was refused). Where there is no space, the
// box's own first line is followed by why: the file it overlaps and
// where, or that it runs past the last sector.
Message AddRefusal(const PlaceResult& result);

}  // namespace sectorsmith
