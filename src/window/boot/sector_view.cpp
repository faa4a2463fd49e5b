#include "window/boot/sector_view.h"

#include <QHideEvent>
#include <QKeySequence>
#include <QLocale>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace sectorsmith {
namespace {

constexpr int kLineBytes = 16;
constexpr int kLines = kBytesPerSector / kLineBytes;
// Where a line's columns start: the mark and a space, the offset's eight
// digits and two spaces, then the hex; the text after " |".
constexpr int kHexColumn = 12;
constexpr int kTextColumn = kHexColumn + kLineBytes * 3 + 3;

// Below these a pane scrolls; the boot sector panel is given as many
// characters of the window's font when the window opens.
constexpr int kMinimumColumns = 16;
constexpr int kMinimumLines = 6;
constexpr int kBootColumns = 40;
// Pixels left below the window for a window manager's resize grip.
constexpr int kGripAllowance = 8;

constexpr int HexColumnOf(int byte) { return kHexColumn + byte * 3 + (byte >= 8 ? 1 : 0); }

QString Grouped(int64_t value) { return QLocale().toString(static_cast<qlonglong>(value)); }

}  // namespace

QString SectorView::LineText(int64_t offset, const uint8_t* bytes, int present, bool changed) {
  QString line(1, QLatin1Char(changed ? kChangedLineMark : ' '));
  line += QStringLiteral(" %1 ").arg(offset, 8, 16, QLatin1Char('0'));
  QString text;
  for (int i = 0; i < kLineBytes; ++i) {
    if (i % 8 == 0) line += QLatin1Char(' ');
    if (i < present) {
      line += QStringLiteral("%1 ").arg(bytes[i], 2, 16, QLatin1Char('0'));
      text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? QLatin1Char(static_cast<char>(bytes[i]))
                                                  : QLatin1Char('.');
    } else {
      line += QStringLiteral("-- ");
      text += QLatin1Char(' ');
    }
  }
  return line + QStringLiteral(" |") + text + QLatin1Char('|');
}

SectorView::SectorView(QWidget* parent)
    : QWidget(parent, Qt::Window),
      heading_(new QLabel(this)),
      legend_(new QLabel(this)),
      status_(new QLabel(this)),
      writtenBox_(new QGroupBox(QStringLiteral("What Create would write"))),
      nowBox_(new QGroupBox(QStringLiteral("The image now"))),
      panes_(new QSplitter(Qt::Horizontal, this)),
      written_(new QPlainTextEdit(writtenBox_)),
      now_(new QPlainTextEdit(nowBox_)),
      boot_(new BootSectorPanel) {
  setObjectName(QStringLiteral("sectorView"));
  setWindowTitle(QStringLiteral("Sector view"));
  heading_->setObjectName(QStringLiteral("sectorHeading"));
  heading_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  legend_->setObjectName(QStringLiteral("sectorLegend"));
  status_->setObjectName(QStringLiteral("sectorStatus"));
  // A long path in a text would otherwise make the window as wide as it.
  for (QLabel* label : {heading_, legend_, status_}) {
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  written_->setObjectName(QStringLiteral("writtenBytes"));
  now_->setObjectName(QStringLiteral("imageBytes"));
  written_->setAccessibleName(QStringLiteral("Bytes Create would write"));
  now_->setAccessibleName(QStringLiteral("Bytes of the image now"));
  boot_->setObjectName(QStringLiteral("bootSectorPanel"));
  boot_->hide();

  const QFont fixed = FixedPitchFont();
  const QFontMetrics metrics(fixed);
  for (QPlainTextEdit* pane : {written_, now_}) {
    pane->setReadOnly(true);
    pane->setFont(fixed);
    pane->setLineWrapMode(QPlainTextEdit::NoWrap);
    pane->setUndoRedoEnabled(false);
    // Below this a pane scrolls: the offset and a few bytes, a few lines.
    pane->setMinimumSize(metrics.horizontalAdvance(QString(kMinimumColumns, QLatin1Char('M'))),
                         metrics.lineSpacing() * kMinimumLines);
  }
  for (const auto& [box, pane] : {std::pair{writtenBox_, written_}, std::pair{nowBox_, now_}}) {
    auto* inside = new QVBoxLayout(box);
    inside->addWidget(pane);
    // Its title holds the image's path, which may be longer than the box.
    box->setMinimumWidth(pane->minimumWidth() +
                         2 * box->style()->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, box));
  }
  boot_->setMinimumWidth(metrics.horizontalAdvance(QString(kMinimumColumns, QLatin1Char('M'))));
  legend_->setText(
      QStringLiteral("Bold, underlined and tinted: the bytes Create would change; a line that "
                     "holds any starts with %1. -- : no byte there, the image ends before it.")
          .arg(QLatin1Char(kChangedLineMark)));

  panes_->setObjectName(QStringLiteral("sectorPanes"));
  panes_->setChildrenCollapsible(false);
  panes_->addWidget(writtenBox_);
  panes_->addWidget(nowBox_);
  panes_->addWidget(boot_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading_);
  layout->addWidget(panes_, 1);
  layout->addWidget(legend_);
  layout->addWidget(status_);

  // Closed from the keyboard as other viewers are; F3 opened it.
  auto* close = new QShortcut(this);
  QList<QKeySequence> keys{QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W),
                           QKeySequence(Qt::Key_F3)};
  for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Close)) {
    if (!keys.contains(key)) keys << key;
  }
  close->setKeys(keys);
  connect(close, &QShortcut::activated, this, &QWidget::close);
}

int SectorView::FullBoxWidth() const {
  // A pane as wide as a line, its frame and a scroll bar; the box around it.
  const QFontMetrics metrics(written_->font());
  const int paneFrame =
      2 * written_->frameWidth() + 2 * static_cast<int>(written_->document()->documentMargin()) +
      written_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, written_);
  const QMargins box = writtenBox_->layout()->contentsMargins();
  return metrics.horizontalAdvance(QString(kTextColumn + kLineBytes + 2, 'M')) + paneFrame +
         box.left() + box.right();
}

QSize SectorView::FullSize() const {
  // Each pane as wide as a line and as high as the 32 lines; the panel
  // beside them as wide as its fields want.
  const QFontMetrics metrics(written_->font());
  const int paneHeight =
      metrics.lineSpacing() * kLines + 2 * written_->frameWidth() +
      2 * static_cast<int>(written_->document()->documentMargin()) +
      written_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, written_);
  const int boxExtra = writtenBox_->minimumSizeHint().height() - written_->minimumHeight();
  const int handles = 2 * panes_->handleWidth();
  const int bootWidth = QFontMetrics(font()).horizontalAdvance(QString(kBootColumns, 'M'));
  const QMargins outer = layout()->contentsMargins();
  const int spacing = layout()->spacing();
  const int texts = heading_->sizeHint().height() * 2 + legend_->sizeHint().height() +
                    status_->sizeHint().height();
  return {2 * FullBoxWidth() + bootWidth + handles + outer.left() + outer.right(),
          paneHeight + boxExtra + texts + 3 * spacing + outer.top() + outer.bottom()};
}

QRect SectorView::PlaceBeside(const QRect& mainFrame, const QRect& screen, const QSize& wanted,
                              const QSize& minimum, const QMargins& frame) {
  const int frameWidth = frame.left() + frame.right();
  const int frameHeight = frame.top() + frame.bottom();
  const int height =
      std::clamp(wanted.height() + frameHeight,
                 std::min(minimum.height() + frameHeight, screen.height()), screen.height());
  const int top = std::clamp(mainFrame.top(), screen.top(), screen.bottom() + 1 - height);
  const int fullWidth = std::min(wanted.width() + frameWidth, screen.width());
  const int leastWidth = std::min(minimum.width() + frameWidth, fullWidth);
  const int roomRight = screen.right() - mainFrame.right();
  const int roomLeft = mainFrame.left() - screen.left();
  if (roomRight >= leastWidth) {
    const int width = std::min(fullWidth, roomRight);
    return {screen.right() + 1 - roomRight, top, width, height};
  }
  if (roomLeft >= leastWidth) {
    const int width = std::min(fullWidth, roomLeft);
    return {mainFrame.left() - width, top, width, height};
  }
  // No room beside it: against the screen's edge on the roomier side,
  // where it covers the least of the main window.
  const int left = roomRight >= roomLeft ? screen.right() + 1 - fullWidth : screen.left();
  return {left, top, fullWidth, height};
}

void SectorView::OpenBeside(const QWidget& main) {
  const QRect mainFrame = main.frameGeometry();
  const QRect inner = main.geometry();
  // This window's frame is not known before it is shown: the window
  // manager gives it the main window's, and a resizable window may get a
  // grip along its foot as well.
  const QMargins frame(inner.left() - mainFrame.left(), inner.top() - mainFrame.top(),
                       mainFrame.right() - inner.right(),
                       mainFrame.bottom() - inner.bottom() + kGripAllowance);
  const QScreen* screen = main.screen();
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(QPoint(), FullSize());
  // At its least as it is on row 1, whose boot sector panel it may show
  // next.
  ensurePolished();
  layout()->activate();
  QSize least = minimumSizeHint().expandedTo(minimumSize());
  if (boot_->isHidden()) least.rwidth() += boot_->minimumWidth() + panes_->handleWidth();
  const QRect placed = PlaceBeside(mainFrame, area, FullSize(), least, frame);
  setGeometry(placed.marginsRemoved(frame));
  // The bytes first: whole lines where they fit, the panel the rest.
  const QMargins outer = layout()->contentsMargins();
  const int room = placed.width() - frame.left() - frame.right() - outer.left() - outer.right() -
                   2 * panes_->handleWidth();
  const int bootWidth = std::max(boot_->minimumWidth(), room - 2 * FullBoxWidth());
  const int boxWidth = std::max(writtenBox_->minimumWidth(), (room - bootWidth) / 2);
  panes_->setSizes({boxWidth, boxWidth, bootWidth});
}

bool SectorView::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) emit Activated();
  return QWidget::event(event);
}

void SectorView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Closed from the keyboard, the keyboard goes back to the map's window
  // rather than to whatever the window manager picks.
  if (!event->spontaneous() && parentWidget() != nullptr && parentWidget()->isVisible()) {
    parentWidget()->window()->activateWindow();
  }
}

void SectorView::Fill(QPlainTextEdit* pane, const uint8_t* bytes, int present) {
  const int64_t start = OffsetOfRow(shown_.Row);
  QStringList lines;
  for (int line = 0; line < kLines; ++line) {
    const int first = line * kLineBytes;
    bool changed = false;
    for (int i = first; i < first + kLineBytes; ++i) changed = changed || shown_.Changes(i);
    lines << LineText(start + first, bytes + first, std::clamp(present - first, 0, kLineBytes),
                      changed);
  }
  pane->setPlainText(lines.join(QLatin1Char('\n')));

  QTextCharFormat marked;
  marked.setFontWeight(QFont::Bold);
  marked.setFontUnderline(true);
  QColor tint = palette().color(QPalette::Highlight);
  tint.setAlpha(90);
  marked.setBackground(tint);
  QTextCursor cursor(pane->document());
  for (int at = 0; at < kBytesPerSector; ++at) {
    if (!shown_.Changes(at)) continue;
    const QTextBlock block = pane->document()->findBlockByNumber(at / kLineBytes);
    const int byte = at % kLineBytes;
    for (const auto& [column, length] :
         {std::pair{HexColumnOf(byte), 2}, std::pair{kTextColumn + byte, 1}}) {
      cursor.setPosition(block.position() + column);
      cursor.setPosition(block.position() + column + length, QTextCursor::KeepAnchor);
      cursor.mergeCharFormat(marked);
    }
  }
}

void SectorView::Show(const SectorBytes& bytes, const QString& occupant, const QString& image) {
  shown_ = bytes;
  const SectorAddress address = AddressOfRow(bytes.Format, bytes.Row).value_or(SectorAddress{});
  const int64_t offset = OffsetOfRow(bytes.Format, bytes.Row);
  heading_->setText(
      QStringLiteral("Row %1, H%2 C%3 S%4, byte %5 (0x%6)\n%7")
          .arg(bytes.Row)
          .arg(address.Head)
          .arg(address.Cylinder)
          .arg(address.Sector)
          .arg(Grouped(offset))
          .arg(offset, 0, 16)
          .arg(occupant.isEmpty() ? QStringLiteral("Free: no file is placed here.") : occupant));
  setWindowTitle(QStringLiteral("Sector view: row %1").arg(bytes.Row));

  if (bytes.Problem) {
    written_->setPlainText(QStringLiteral("Create would write nothing:\n") +
                           QString::fromStdString(*bytes.Problem));
  } else {
    Fill(written_, bytes.Written.data(), bytes.WrittenLength);
  }
  if (bytes.ImageExists) {
    Fill(now_, bytes.Now.data(), bytes.NowLength);
  } else if (image.isEmpty()) {
    now_->setPlainText(QStringLiteral("No output file is chosen: Create writes nothing."));
  } else {
    now_->setPlainText(QStringLiteral("No image is there yet: Create makes it."));
  }
  nowBox_->setTitle(image.isEmpty() ? QStringLiteral("The image now")
                                    : QStringLiteral("The image now: %1").arg(image));

  if (bytes.Row == 1 && (!bytes.Problem || bytes.ImageExists)) {
    boot_->Show(bytes.Problem ? bytes.NowBytes() : bytes.WrittenBytes(), bytes.Format);
    boot_->show();
  } else {
    boot_->hide();
  }

  QString status;
  if (bytes.Problem) {
    status = QString::fromStdString(*bytes.Problem);
  } else if (bytes.WrittenLength == 0) {
    status = QStringLiteral("Create leaves no byte here: the image would end before this row.");
  } else if (const int changes = bytes.ChangeCount(); changes == 0) {
    status = QStringLiteral("Create would change none of these bytes.");
  } else {
    status = QStringLiteral("Create would change %1 of these %2 bytes.")
                 .arg(changes)
                 .arg(bytes.WrittenLength);
  }
  status_->setText(status);
}

}  // namespace sectorsmith
