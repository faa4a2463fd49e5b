#include "window/run_colours.h"

#include <array>

#include "layout/run_shades.h"

namespace sectorsmith {
namespace {

// Hues far enough apart to tell neighbours apart at a light tint: rose,
// amber, green, teal, blue, violet.
constexpr std::array<QRgb, kShadeCount> kHues = {0xf06464, 0xf0aa3c, 0x6ec85a,
                                                 0x3cbebe, 0x5a8cf0, 0xb46ee6};

// How much of the hue goes into the base: enough to see, little enough
// that text drawn for the base reads as well on the tint.
constexpr double kTint = 0.3;

int Mix(int base, int hue) { return qRound(base + (hue - base) * kTint); }

}  // namespace

QColor RunColour(int shade, const QPalette& palette) {
  const QColor base = palette.color(QPalette::Active, QPalette::Base);
  const QColor hue(kHues[static_cast<size_t>(shade) % kHues.size()]);
  return {Mix(base.red(), hue.red()), Mix(base.green(), hue.green()), Mix(base.blue(), hue.blue())};
}

}  // namespace sectorsmith
