#pragma once

// The colours the window picks to stand on its palette: the backgrounds
// that placed runs wear on the map, one per shade, and the frames'
// captions. Each is picked for the palette it is drawn with, so that a
// dark desktop gets colours that read there too.

#include <QColor>
#include <QPalette>

namespace sectorsmith {

// Text reads on a background from this contrast ratio on (WCAG's level
// for ordinary text).
constexpr double kReadableContrast = 4.5;

// The contrast ratio of two colours as WCAG defines it: 1 for the same
// colour, 21 for black on white.
double ContrastRatio(const QColor& a, const QColor& b);

// The background of a run of `shade` (0 to kShadeCount - 1): the palette's
// base colour with a tint of the shade's hue. A light base gives a light
// tint and a dark base a dark one, so the palette's own text colour stays
// readable on it.
QColor RunColour(int shade, const QPalette& palette);

// The background of the free rows of the image's own file system that
// belong to none of its areas (bad and lost clusters; see
// file_system_shades.h for the others): the palette's base colour a little towards its text colour,
// a grey with none of the runs' hues, light on a light base and dark on a dark one, so the
// palette's text stays readable on it.
QColor FileSystemColour(const QPalette& palette);

// The colour of a frame's caption drawn on `background`: dark red (128, 0,
// 0) where it reads there, else the red nearest to it in lightness that
// does: a lighter red on a dark window. Where no red reads, the one that
// reads best.
QColor CaptionColour(const QColor& background);

}  // namespace sectorsmith
