#include "window/map/run_colours.h"

#include <array>
#include <cmath>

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

int Mix(int base, int hue, double share = kTint) { return qRound(base + (hue - base) * share); }

// Enough of the text colour to tell the rows from free ones at a glance,
// and little enough that the text keeps well above readable contrast.
constexpr double kFileSystemShare = 0.14;

const QColor kDarkRed(128, 0, 0);

double Luminance(const QColor& colour) {
  const auto linear = [](int channel) {
    const double value = channel / 255.0;
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) +
         0.0722 * linear(colour.blue());
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  const double first = Luminance(a);
  const double second = Luminance(b);
  return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor RunColour(int shade, const QPalette& palette) {
  const QColor base = palette.color(QPalette::Active, QPalette::Base);
  const QColor hue(kHues[static_cast<size_t>(shade) % kHues.size()]);
  return {Mix(base.red(), hue.red()), Mix(base.green(), hue.green()), Mix(base.blue(), hue.blue())};
}

QColor FileSystemColour(const QPalette& palette) {
  const QColor base = palette.color(QPalette::Active, QPalette::Base);
  const QColor text = palette.color(QPalette::Active, QPalette::Text);
  // Grey whatever the palette's hues: the mix's own lightness, no saturation.
  const QColor mixed(Mix(base.red(), text.red(), kFileSystemShare),
                     Mix(base.green(), text.green(), kFileSystemShare),
                     Mix(base.blue(), text.blue(), kFileSystemShare));
  const int grey = qGray(mixed.rgb());
  return {grey, grey, grey};
}

QColor CaptionColour(const QColor& background) {
  if (ContrastRatio(kDarkRed, background) >= kReadableContrast) return kDarkRed;
  // Pure reds, from dark red's lightness outwards, lighter and darker by turns.
  const int start = kDarkRed.toHsl().lightness();
  QColor best = kDarkRed;
  double bestContrast = ContrastRatio(kDarkRed, background);
  for (int step = 1; step <= 255; ++step) {
    for (const int lightness : {start + step, start - step}) {
      if (lightness < 0 || lightness > 255) continue;
      const QColor red = QColor::fromHsl(0, 255, lightness).toRgb();
      const double contrast = ContrastRatio(red, background);
      if (contrast >= kReadableContrast) return red;
      if (contrast > bestContrast) {
        best = red;
        bestContrast = contrast;
      }
    }
  }
  return best;
}

}  // namespace sectorsmith
