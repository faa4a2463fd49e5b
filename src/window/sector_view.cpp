/*
 * Shows one disk sector as two hex dumps side by side, what Create would write and what the image
 * holds now, with the decoded boot sector next to them for row 1. Show is the way in: it stores
 * the sector in shown_, has Fill build each pane that has bytes, then sets the boot panel and the
 * status line. Fill joins the lines made by LineText and then marks the changed bytes by position.
 * The marks land right only while LineText and the column constants agree on every character's
 * place.
 */
#include "window/sector_view.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLocale>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVBoxLayout>

namespace sectorsmith {
namespace {

constexpr int kLineBytes = 16;
constexpr int kLines = kBytesPerSector / kLineBytes;
// Where a line's columns start: the mark and a space, the offset's eight
// digits and two spaces, then the hex; the text after " |".
constexpr int kHexColumn = 12;
// 12 + 16 * 3 + 3 = 63: the last 3 are the extra space before byte 8 and the " |" after the hex.
// With the closing bar a line is 80 characters long.
constexpr int kTextColumn = kHexColumn + kLineBytes * 3 + 3;

// Byte 7 starts at 12 + 21 = 33 and byte 8 at 12 + 24 + 1 = 37, past the extra space LineText puts
// between the two halves.
constexpr int HexColumnOf(int byte) { return kHexColumn + byte * 3 + (byte >= 8 ? 1 : 0); }

QString Grouped(int64_t value) { return QLocale().toString(static_cast<qlonglong>(value)); }

}  // namespace

// Bytes from `present` on are not read, but their cells are still filled, so each line keeps the
// same width and Fill can find a byte by column alone.
QString SectorView::LineText(int64_t offset, const uint8_t* bytes, int present, bool changed) {
  QString line(1, QLatin1Char(changed ? kChangedLineMark : ' '));
  line += QStringLiteral(" %1 ").arg(offset, 8, 16, QLatin1Char('0'));
  QString text;
  for (int i = 0; i < kLineBytes; ++i) {
    // Runs at byte 0, as the second space after the offset, and at byte 8, as the gap between the
    // halves that HexColumnOf counts.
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

// The panes are created inside their group boxes, so the boxes must stay declared before them in
// the class.
SectorView::SectorView(QWidget* parent)
    : QWidget(parent, Qt::Window),
      heading_(new QLabel(this)),
      legend_(new QLabel(this)),
      status_(new QLabel(this)),
      writtenBox_(new QGroupBox(QStringLiteral("What Create would write"), this)),
      nowBox_(new QGroupBox(QStringLiteral("The image now"), this)),
      written_(new QPlainTextEdit(writtenBox_)),
      now_(new QPlainTextEdit(nowBox_)),
      boot_(new BootSectorPanel(this)) {
  setObjectName(QStringLiteral("sectorView"));
  setWindowTitle(QStringLiteral("Sector view"));
  heading_->setObjectName(QStringLiteral("sectorHeading"));
  heading_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  legend_->setObjectName(QStringLiteral("sectorLegend"));
  status_->setObjectName(QStringLiteral("sectorStatus"));
  status_->setWordWrap(true);
  written_->setObjectName(QStringLiteral("writtenBytes"));
  now_->setObjectName(QStringLiteral("imageBytes"));
  written_->setAccessibleName(QStringLiteral("Bytes Create would write"));
  now_->setAccessibleName(QStringLiteral("Bytes of the image now"));
  boot_->setObjectName(QStringLiteral("bootSectorPanel"));
  boot_->setMinimumWidth(QFontMetrics(font()).horizontalAdvance(QString(48, QLatin1Char('M'))));
  // Hidden until Show is given row 1 with bytes to decode.
  boot_->hide();

  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  for (QPlainTextEdit* pane : {written_, now_}) {
    pane->setReadOnly(true);
    pane->setFont(fixed);
    pane->setLineWrapMode(QPlainTextEdit::NoWrap);
    pane->setUndoRedoEnabled(false);
    // Wide and high enough for the 32 lines of a sector, and no more.
    const QFontMetrics metrics(fixed);
    const int frame =
        2 * pane->frameWidth() + 2 * static_cast<int>(pane->document()->documentMargin());
    // 63 + 16 + 2 = 81 characters, one more than a line holds.
    pane->setMinimumSize(
        metrics.horizontalAdvance(QString(kTextColumn + kLineBytes + 2, 'M')) + frame,
        metrics.lineSpacing() * kLines + frame + 4);
  }
  for (const auto& [box, pane] : {std::pair{writtenBox_, written_}, std::pair{nowBox_, now_}}) {
    auto* inside = new QVBoxLayout(box);
    inside->addWidget(pane);
  }
  legend_->setText(
      QStringLiteral("Bold, underlined and tinted: the bytes Create would change; a line that "
                     "holds any starts with %1. -- : no byte there, the image ends before it.")
          .arg(QLatin1Char(kChangedLineMark)));
  legend_->setWordWrap(true);

  auto* panes = new QHBoxLayout;
  panes->addWidget(writtenBox_);
  panes->addWidget(nowBox_);
  panes->addWidget(boot_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading_);
  layout->addLayout(panes, 1);
  layout->addWidget(legend_);
  layout->addWidget(status_);
}

bool SectorView::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) emit Activated();
  return QWidget::event(event);
}

// Takes the changes from shown_, not from its arguments, so shown_ must be set first. `bytes` must
// span a whole sector, even where `present` is less.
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
  // Has to come before the marking: it replaces the text, and each line becomes the block looked
  // up by number below.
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
      // The first call drops the old selection, the second stretches a new one over the cell.
      cursor.setPosition(block.position() + column);
      cursor.setPosition(block.position() + column + length, QTextCursor::KeepAnchor);
      cursor.mergeCharFormat(marked);
    }
  }
}

void SectorView::Show(const SectorBytes& bytes, const QString& occupant, const QString& image) {
  // Stored before anything else, as Fill reads the row and the changes from it.
  shown_ = bytes;
  const SectorAddress address = AddressOfRow(bytes.Row);
  const int64_t offset = OffsetOfRow(bytes.Row);
  // The occupant is filled in last, so that a "%1" in its text is not taken for a place still to
  // fill.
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

  // What Create would write comes first; the image's own sector stands in when there is a problem.
  // With neither, the panel is hidden even on row 1.
  if (bytes.Row == 1 && (!bytes.Problem || bytes.ImageExists)) {
    boot_->Show(bytes.Problem ? bytes.NowBytes() : bytes.WrittenBytes());
    boot_->show();
    // Opened elsewhere, the window was sized without the panel.
    if (const int wide = sizeHint().width(); isVisible() && width() < wide) resize(wide, height());
  } else {
    boot_->hide();
  }

  QString status;
  // The order matters: a problem outranks any count, and a length of 0 is told apart from bytes
  // that merely stay the same.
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
