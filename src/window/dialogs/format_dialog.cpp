/*
 * Lets the user choose a disk format by picking a named one or typing its shape. The text line
 * holds the answer: picking another row writes that row's shape into it, and accept reads nothing
 * else. A shape that cannot be parsed keeps the dialog open with the reason shown; a good one is
 * stored for Chosen and the dialog closes.
 */
#include "window/dialogs/format_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace sectorsmith {
namespace {

// Has to stay in the form ParseDiskFormat reads, since this text goes into the line that accept
// parses.
QString ShapeText(const DiskFormat& format) {
  return QStringLiteral("%1/%2/%3")
      .arg(format.Cylinders)
      .arg(format.Heads)
      .arg(format.SectorsPerTrack);
}

QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QString FormatLine(const NamedFormat& named) {
  QString name = Text(named.Name);
  if (!named.Alias.empty()) name += QStringLiteral(" (%1)").arg(Text(named.Alias));
  // The English locale groups the digits with commas whatever the system's language, so 80/2/9
  // reads "737,280 bytes" everywhere.
  return QStringLiteral("%1   %2   %3 bytes")
      .arg(name, ShapeText(named.Format), QLocale(QLocale::English).toString(named.Format.Bytes()));
}

FormatDialog::FormatDialog(const DiskFormat& current, QWidget* parent)
    : QDialog(parent),
      formats_(new QListWidget(this)),
      shape_(new QLineEdit(this)),
      problem_(new QLabel(this)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
  setWindowTitle(QStringLiteral("Disk format"));
  auto* intro = new QLabel(
      QStringLiteral("The disk of a new layout. The layout now shown goes, as with New."), this);
  intro->setWordWrap(true);
  auto* listLabel = new QLabel(QStringLiteral("&Formats:"), this);
  listLabel->setBuddy(formats_);
  formats_->setObjectName(QStringLiteral("lstFormats"));
  formats_->setAccessibleName(QStringLiteral("Disk formats"));
  // Rows are added in the order of DiskFormats, so a row number is also an index into it; the row
  // handler below relies on that. A current format that matches no named one selects no row here.
  for (const NamedFormat& named : DiskFormats()) {
    formats_->addItem(FormatLine(named));
    if (named.Format == current) formats_->setCurrentRow(formats_->count() - 1);
  }
  auto* shapeLabel = new QLabel(QStringLiteral("&Cylinders/heads/sectors:"), this);
  shapeLabel->setBuddy(shape_);
  shape_->setObjectName(QStringLiteral("txtShape"));
  shape_->setAccessibleName(QStringLiteral("Cylinders/heads/sectors"));
  shape_->setText(ShapeText(current));
  problem_->setObjectName(QStringLiteral("lblShapeProblem"));
  problem_->setTextFormat(Qt::PlainText);
  problem_->setWordWrap(true);
  problem_->hide();

  // A row picked writes its shape in the line, which alone is read on OK.
  connect(formats_, &QListWidget::currentRowChanged, this, [this](int row) {
    // The list reports row -1 when it has no current item, which would be out of range as an
    // index.
    if (row < 0 || row >= static_cast<int>(DiskFormats().size())) return;
    shape_->setText(ShapeText(DiskFormats()[static_cast<size_t>(row)].Format));
  });
  connect(formats_, &QListWidget::itemActivated, this, [this] { accept(); });
  connect(shape_, &QLineEdit::textEdited, this, [this] { problem_->hide(); });
  connect(buttons_, &QDialogButtonBox::accepted, this, &FormatDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &FormatDialog::reject);

  auto* column = new QVBoxLayout(this);
  column->addWidget(intro);
  column->addWidget(listLabel);
  column->addWidget(formats_);
  column->addWidget(shapeLabel);
  column->addWidget(shape_);
  column->addWidget(problem_);
  column->addWidget(buttons_);
}

// Reached from the OK button and from activating a row. On a refused shape it returns without
// calling QDialog::accept, which is what keeps the dialog open, and leaves chosen_ as it was.
void FormatDialog::accept() {
  const ParsedFormat parsed = ParseDiskFormat(shape_->text().trimmed().toStdString());
  if (!parsed.Format) {
    problem_->setText(QString::fromStdString(parsed.Error));
    problem_->show();
    shape_->setFocus();
    return;
  }
  // Stored before the base call, which ends the dialog, so that Chosen is already set for whoever
  // is told of the acceptance.
  chosen_ = parsed.Format;
  QDialog::accept();
}

}  // namespace sectorsmith
