#pragma once

// What the window's looks are checked against: the contrast text needs,
// the palettes and style sheets of other desktops, and pixels read from a
// grabbed widget at any scale factor.

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <QString>
#include <algorithm>
#include <cmath>

namespace sectorsmith {

// WCAG contrast ratio, 1 to 21; text reads from 4.5 on.
inline double Contrast(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& c) {
    const auto channel = [](int value) {
      const double v = value / 255.0;
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A dark desktop's palette, as a Fusion user sets one.
inline QPalette DarkPalette() {
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(53, 53, 53));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  dark.setColor(QPalette::Base, QColor(30, 30, 30));
  dark.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));
  dark.setColor(QPalette::Button, QColor(53, 53, 53));
  dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
  dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
  dark.setColor(QPalette::HighlightedText, Qt::black);
  dark.setColor(QPalette::Disabled, QPalette::Text, QColor(128, 128, 128));
  return dark;
}

// Style sheets that name no font: one that only pads the buttons, and a
// dark one over a light palette.
inline const QString kPaddingSheet =
    QStringLiteral("QPushButton { padding: 1px 6px; } QLineEdit { border: 1px solid gray; }");
inline const QString kDarkSheet = QStringLiteral(
    "QWidget { background-color: #2b2b2b; color: #e0e0e0; }"
    "QLineEdit, QComboBox, QTreeView { background-color: #1e1e1e; color: #e0e0e0; }"
    "QHeaderView::section { background-color: #3a3a3a; color: #e0e0e0; }");

// The part of `image`, grabbed from a widget, that shows `area` of the
// widget: a grab holds device pixels, the widget counts logical ones.
inline QRect DeviceRect(const QImage& image, const QRect& area) {
  const double ratio = image.devicePixelRatio();
  return QRect(qRound(area.left() * ratio), qRound(area.top() * ratio),
               qRound(area.width() * ratio), qRound(area.height() * ratio)) &
         image.rect();
}

inline QColor PixelAt(const QImage& image, const QPoint& at) {
  const double ratio = image.devicePixelRatio();
  return image.pixelColor(qRound(at.x() * ratio), qRound(at.y() * ratio));
}

// How far apart two colours are: the sum of their channels' differences.
inline int ColourDistance(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
         std::abs(a.blue() - b.blue());
}

}  // namespace sectorsmith
