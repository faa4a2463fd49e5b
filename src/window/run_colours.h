#pragma once

// The backgrounds that placed runs wear on the map, one per shade.

#include <QColor>
#include <QPalette>

namespace sectorsmith {

// The background of a run of `shade` (0 to kShadeCount - 1): the palette's
// base colour with a tint of the shade's hue. A light base gives a light
// tint and a dark base a dark one, so the palette's own text colour stays
// readable on it.
QColor RunColour(int shade, const QPalette& palette);

}  // namespace sectorsmith
