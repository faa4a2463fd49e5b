#pragma once

// The sector view: a window of its own, beside the main one, showing the
// 512 bytes of one row of the map as offset, hex and text columns, in the
// system's fixed-width font. On the left what Create would write there, on
// the right what the output image holds there now; the bytes Create would
// change are bold, underlined and tinted in both, and their lines start
// with "*", so that the marks do not hang on colour alone. What the view
// shows is read by the form (see SectorBytes), never while it repaints.
// It fits the smallest screens the window does (1024 x 768, or 960 x 540
// at twice the scale): its panes scroll rather than push it off-screen.

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMargins>
#include <QPlainTextEdit>
#include <QRect>
#include <QSize>
#include <QSplitter>
#include <QString>
#include <QWidget>

#include "files/image/sector_bytes.h"
#include "window/boot/boot_sector_panel.h"

namespace sectorsmith {

// The line mark of a line holding bytes Create would change, and of one
// without.
inline constexpr char kChangedLineMark = '*';

class SectorView final : public QWidget {
  Q_OBJECT

 public:
  explicit SectorView(QWidget* parent = nullptr);

  // Shows `bytes`. `occupant` names the file at the row ("" for a free
  // row); `image` is the output image's path as the user knows it, empty
  // when none is named.
  void Show(const SectorBytes& bytes, const QString& occupant, const QString& image);
  const SectorBytes& Shown() const { return shown_; }

  QLabel* Heading() const { return heading_; }
  QLabel* Legend() const { return legend_; }
  QLabel* Status() const { return status_; }
  QPlainTextEdit* WrittenPane() const { return written_; }
  QPlainTextEdit* ImagePane() const { return now_; }
  // The decoded boot sector, shown beside the bytes of row 1 only: of what
  // Create would write, or of the image's own sector when Create would
  // write nothing.
  BootSectorPanel* BootPanel() const { return boot_; }

  // The text of one line of a pane: the mark, the disk byte offset, 16
  // bytes in hex ("--" for one that is not there) and as text (printable
  // ASCII, "." for the rest, a space for one that is not there).
  static QString LineText(int64_t offset, const uint8_t* bytes, int present, bool changed);

  // The size that shows all 32 lines of both panes and the boot sector
  // panel beside them, before any screen limits it.
  QSize FullSize() const;
  // Sizes and moves the window beside `main` (a shown window) on the
  // screen `main` is on: see PlaceBeside.
  void OpenBeside(const QWidget& main);

  // Where a window of `wanted` size (at least `minimum`; both without the
  // frame, whose thickness is `frame`) goes beside the window whose frame
  // is `mainFrame`, within `screen`: its frame's rectangle. To the right of
  // it, else to the left, as wide as `wanted` or, where less room is
  // there, as the room (never below `minimum`); where neither side has
  // room for `minimum`, on the screen at the edge of the side with more
  // room. Never larger than the screen, and as high as `wanted`, level
  // with the main window where the screen allows.
  static QRect PlaceBeside(const QRect& mainFrame, const QRect& screen, const QSize& wanted,
                           const QSize& minimum, const QMargins& frame);

 signals:
  // The window came to the front, where the files or the image may have
  // changed meanwhile.
  void Activated();

 protected:
  bool event(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Fill(QPlainTextEdit* pane, const uint8_t* bytes, int present);
  // The width of a box that shows a pane's lines whole.
  int FullBoxWidth() const;

  SectorBytes shown_;
  QLabel* heading_;
  QLabel* legend_;
  QLabel* status_;
  QGroupBox* writtenBox_;
  QGroupBox* nowBox_;
  QSplitter* panes_;
  QPlainTextEdit* written_;
  QPlainTextEdit* now_;
  BootSectorPanel* boot_;
};

}  // namespace sectorsmith
