/*
 * Decodes a boot sector through DescribeBootSector, shows the report as a tree of three branches,
 * and picks the fixed-pitch font its values are drawn in. The constructor sets up the columns once
 * and ends in Show, which rebuilds the rows from nothing on each call, so no item pointer may be
 * kept across calls.
 */
#include "window/boot/boot_sector_panel.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QHeaderView>
#include <QLocale>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>

#include "files/disk/boot_sector.h"
#include "layout/base/text.h"

namespace sectorsmith {
namespace {

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), text.size()); }

// kColumns stays last so that it equals the number of columns, 3; a column added before it also
// needs a header label in the constructor.
enum Column { kName, kValue, kMeaning, kColumns };

}  // namespace

// QFontInfo tells of the font actually matched, not the one asked for, so a family that is not
// installed fails the check and the next is tried.
QFont FixedPitchFont(const QFont& system) {
  if (QFontInfo(system).fixedPitch()) return system;
  // By name first: the style hints alone lead fontconfig to a sans font on
  // some systems.
  for (const auto& [family, hint] : {std::pair{"DejaVu Sans Mono", QFont::Monospace},
                                     std::pair{"Liberation Mono", QFont::Monospace},
                                     std::pair{"monospace", QFont::TypeWriter}}) {
    QFont font(QString::fromLatin1(family));
    font.setStyleHint(hint);
    font.setFixedPitch(true);
    // A QFont sized in pixels reports a point size of -1, and the reverse, so whichever unit
    // `system` was set in is the one copied.
    if (system.pixelSize() > 0) {
      font.setPixelSize(system.pixelSize());
    } else if (system.pointSizeF() > 0) {
      font.setPointSizeF(system.pointSizeF());
    }
    if (QFontInfo(font).fixedPitch()) return font;
  }
  return system;
}

QFont FixedPitchFont() {
  return FixedPitchFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

BootSectorPanel::BootSectorPanel(QWidget* parent)
    : QWidget(parent), fields_(new QTreeWidget(this)) {
  setAccessibleName(tr("Boot sector"));
  fields_->setObjectName(QStringLiteral("bootSectorFields"));
  fields_->setAccessibleName(tr("Boot sector fields"));
  fields_->setColumnCount(kColumns);
  fields_->setHeaderLabels({tr("Field"), tr("Value"), tr("Meaning")});
  fields_->setRootIsDecorated(true);
  fields_->setUniformRowHeights(true);
  fields_->setSelectionMode(QAbstractItemView::SingleSelection);
  fields_->header()->setStretchLastSection(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(fields_);
  // Puts the three branches in place before any sector is given; DescribeBootSector must therefore
  // accept an empty span.
  Show({});
}

void BootSectorPanel::Show(std::span<const uint8_t> sector) {
  const BootSectorReport report =
      DescribeBootSector(sector, QLocale::system().groupSeparator().toStdString());
  const QFont fixed = FixedPitchFont();
  fields_->clear();
  const auto branch = [&](const QString& name) {
    // Made with the tree as parent, the item is owned by it and freed by clear(). Spanning takes
    // effect only on an item already in a tree.
    auto* item = new QTreeWidgetItem(fields_, {name});
    item->setFirstColumnSpanned(true);
    return item;
  };
  const auto row = [&](QTreeWidgetItem* parent, const std::string& name, const std::string& value,
                       const std::string& meaning) {
    auto* item = new QTreeWidgetItem(parent, {FromUtf8(name), FromUtf8(value), FromUtf8(meaning)});
    item->setFont(kValue, fixed);
    return item;
  };

  QTreeWidgetItem* fields = branch(tr("Fields"));
  for (const BootField& field : report.Fields) {
    QTreeWidgetItem* item = row(fields, field.Name, field.Value, field.Meaning);
    item->setToolTip(kName, FromUtf8("Byte " + std::to_string(field.Offset) + ", " +
                                     CountText(field.Size, "byte")));
  }
  QTreeWidgetItem* areas = branch(tr("Areas"));
  if (report.Areas.empty()) {
    new QTreeWidgetItem(areas, {tr("The fields give no areas on this disk.")});
  }
  for (const BootArea& area : report.Areas) {
    row(areas, area.Name, RowsText(area.Rows), CountText(area.Rows.Count(), "sector"));
  }
  QTreeWidgetItem* problems = branch(tr("Problems"));
  if (report.Problems.empty()) new QTreeWidgetItem(problems, {tr("None")});
  for (const std::string& problem : report.Problems) {
    auto* item = new QTreeWidgetItem(problems, {FromUtf8(problem)});
    item->setFirstColumnSpanned(true);
    // Repeats the whole text, since the row may be cut off in a narrow panel.
    item->setToolTip(kName, FromUtf8(problem));
  }
  // Expanded before the columns are sized, because rows under a closed branch are not measured.
  fields_->expandAll();
  fields_->resizeColumnToContents(kName);
  fields_->resizeColumnToContents(kValue);
}

}  // namespace sectorsmith
