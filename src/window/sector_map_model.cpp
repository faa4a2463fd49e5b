#include "window/sector_map_model.h"

#include <QApplication>
#include <QLocale>
#include <QPalette>
#include <QStyle>

#include "layout/map_notes.h"
#include "window/run_colours.h"

namespace sectorsmith {
namespace {

constexpr int kColumns = static_cast<int>(MapColumn::Count);

const char* const kHeadings[kColumns] = {"Position", "Offset ( bytes )", "Filename", "H", "C", "S"};

// What an added or removed run changes in its rows.
const QList<int> kRunRoles = {Qt::DisplayRole, Qt::BackgroundRole, Qt::ToolTipRole,
                              Qt::DecorationRole};
// What a new look at an input changes.
const QList<int> kMarkRoles = {Qt::ToolTipRole, Qt::DecorationRole};

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

// `text` with each line break in it (CR LF, CR, LF, VT, FF, NEL, LS, PS)
// made one LF.
QString OneKindOfLineBreak(QString text) {
  for (qsizetype at = 0; at < text.size(); ++at) {
    switch (text[at].unicode()) {
      case '\r':
        if (at + 1 < text.size() && text[at + 1] == QLatin1Char('\n')) text.remove(at + 1, 1);
        [[fallthrough]];
      case '\v':
      case '\f':
      case 0x0085:  // next line
      case 0x2028:  // line separator
      case 0x2029:  // paragraph separator
        text[at] = QLatin1Char('\n');
        break;
      default:
        break;
    }
  }
  return text;
}

// A line break in a name would make its row taller, and with rows of one
// height every row of the map: there each break shows as this mark, which
// the window's font and its stand-ins all have.
constexpr QChar kLineBreakMark(0x00B6);  // pilcrow

QString OnOneLine(const QString& text) {
  return OneKindOfLineBreak(text).replace(QLatin1Char('\n'), kLineBreakMark);
}

// As rich text with every character escaped: a path may hold "<b>", which
// a plain tooltip would take for markup. Lines break only where the text
// does, at any kind of line break, as in a plain tooltip.
QVariant RichTip(const std::string& text) {
  return QStringLiteral("<p style='white-space:pre'>%1</p>")
      .arg(OneKindOfLineBreak(FromUtf8(text))
               .toHtmlEscaped()
               .replace(QLatin1Char('\n'), QStringLiteral("<br>")));
}

}  // namespace

SectorMapModel::SectorMapModel(Layout& layout, QObject* parent)
    : QAbstractTableModel(parent),
      layout_(layout),
      groupSeparator_(QLocale::system().groupSeparator().toStdString()) {
  SetPalette(QGuiApplication::palette());
}

int SectorMapModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kSectorsOnDisk;
}

int SectorMapModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant SectorMapModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  const auto column = static_cast<MapColumn>(index.column());
  if (role == Qt::DisplayRole) return Display(index);
  // The rest describes the run a row belongs to; free rows stay plain.
  const int slot = layout_.OccupantAt(MapRow(index));
  if (const std::vector<int>* stale = StaleWithoutRunAt(MapRow(index))) {
    if (role == Qt::ToolTipRole) return StaleWithoutRunToolTip(*stale, slot);
    if (role == Qt::DecorationRole && column == MapColumn::Filename) return WarningIcon();
  }
  if (slot == 0) return {};
  switch (role) {
    case Qt::BackgroundRole:
      return Background(slot);
    case Qt::ToolTipRole:
      return ToolTip(slot);
    case Qt::DecorationRole:
      return column == MapColumn::Filename ? StaleIcon(slot) : QVariant();
    default:
      return {};
  }
}

QVariant SectorMapModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (section < 0 || section >= kColumns) return {};
  if (role == Qt::DisplayRole) return QString::fromLatin1(kHeadings[section]);
  // Worked out only when asked: one pass over the rows.
  if (role == Qt::ToolTipRole && section == static_cast<int>(MapColumn::Filename)) {
    return FromUtf8(FreeSpaceText(FindFreeSpace(layout_)));
  }
  return {};
}

Qt::ItemFlags SectorMapModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

PlaceResult SectorMapModel::AddFile(const std::string& file, const std::string& fileName,
                                    int32_t head, int32_t cylinder, int32_t sector) {
  PlaceResult result = layout_.AddFile(file, fileName, head, cylinder, sector);
  if (result.Placed()) {
    shades_.Assign(layout_, result.Slot);
    RowsChanged(result.Rows, kRunRoles);
  }
  return result;
}

RowRange SectorMapModel::RemoveFile(std::optional<int> selectedRow) {
  if (selectedRow && layout_.IsFree(*selectedRow)) {
    if (const auto stale = staleWithoutRun_.find(*selectedRow); stale != staleWithoutRun_.end()) {
      for (const int slot : stale->second) layout_.RemoveSlot(slot);
      staleWithoutRun_.erase(stale);
      RowsChanged({*selectedRow, *selectedRow}, kMarkRoles);
      return {};
    }
  }
  const RowRange freed = layout_.RemoveFile(selectedRow);
  RowsChanged(freed, kRunRoles);
  return freed;
}

void SectorMapModel::Rebuild(const std::function<void(Layout&)>& change) {
  beginResetModel();
  change(layout_);
  // The slots now name other files: their marks and shades start afresh.
  inputs_.Clear();
  staleWithoutRun_.clear();
  shades_.AssignAll(layout_);
  endResetModel();
}

void SectorMapModel::RecheckInputs() {
  for (const int slot : inputs_.Refresh(layout_)) {
    if (const RowRange run = layout_.RunOf(slot); !run.Empty()) {
      RowsChanged(run, kMarkRoles);
      continue;
    }
    const int row = *RowOfAddress(layout_.Entry(slot).Start());
    std::vector<int>& marked = staleWithoutRun_[row];
    std::erase(marked, slot);
    if (inputs_.Last(slot).Stale()) marked.push_back(slot);
    if (marked.empty()) staleWithoutRun_.erase(row);
    RowsChanged({row, row}, kMarkRoles);
  }
}

const std::vector<int>* SectorMapModel::StaleWithoutRunAt(int row) const {
  const auto found = staleWithoutRun_.find(row);
  return found == staleWithoutRun_.end() ? nullptr : &found->second;
}

QVariant SectorMapModel::StaleWithoutRunToolTip(const std::vector<int>& marked,
                                                int occupant) const {
  std::string text;
  for (const int slot : marked) {
    const FileEntry& entry = layout_.Entry(slot);
    if (!text.empty()) text += "\n\n";
    text += ChangeText(entry, inputs_.Last(slot), groupSeparator_) + "\n" +
            layout_.InputPath(slot) + "\nPlaced while empty at " + AddressText(entry.Start()) +
            ", with no sector reserved";
  }
  if (occupant != 0) text += "\n\n" + RunTip(occupant);
  return RichTip(text);
}

void SectorMapModel::SetPalette(const QPalette& palette) {
  std::array<QColor, kShadeCount> tints;
  for (int shade = 0; shade < kShadeCount; ++shade) {
    tints[static_cast<size_t>(shade)] = RunColour(shade, palette);
  }
  if (tints == tints_) return;
  tints_ = tints;
  RowsChanged({1, kSectorsOnDisk}, {Qt::BackgroundRole});
}

QVariant SectorMapModel::Display(const QModelIndex& index) const {
  const auto column = static_cast<MapColumn>(index.column());
  QString text = FromUtf8(layout_.CellText(MapRow(index), column, groupSeparator_));
  if (column == MapColumn::Filename) return OnOneLine(std::move(text));
  return text;
}

void SectorMapModel::RowsChanged(const RowRange& rows, const QList<int>& roles) {
  if (rows.Empty()) return;
  // Every cell of a row wears its run's background and tooltip.
  emit dataChanged(Cell(rows.First, MapColumn::Position), Cell(rows.Last, MapColumn::S), roles);
}

QVariant SectorMapModel::Background(int slot) const {
  const int shade = shades_.Of(slot);
  if (shade < 0) return {};
  return QBrush(tints_[static_cast<size_t>(shade)]);
}

std::string SectorMapModel::RunTip(int slot) const {
  std::string text = ChangeText(layout_.Entry(slot), inputs_.Last(slot), groupSeparator_);
  if (!text.empty()) text += "\n";
  return text + RunText(layout_, slot, groupSeparator_);
}

QVariant SectorMapModel::ToolTip(int slot) const { return RichTip(RunTip(slot)); }

QVariant SectorMapModel::StaleIcon(int slot) const {
  if (!inputs_.Last(slot).Stale()) return {};
  return WarningIcon();
}

const QIcon& SectorMapModel::WarningIcon() const {
  if (staleIcon_.isNull()) {
    staleIcon_ = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
  }
  return staleIcon_;
}

}  // namespace sectorsmith
