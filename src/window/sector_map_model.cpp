#include "window/sector_map_model.h"

#include <QLocale>

namespace sectorsmith {
namespace {

constexpr int kColumns = static_cast<int>(MapColumn::Count);

const char* const kHeadings[kColumns] = {"Position", "Offset ( bytes )", "Filename", "H", "C", "S"};

}  // namespace

SectorMapModel::SectorMapModel(Layout& layout, QObject* parent)
    : QAbstractTableModel(parent),
      layout_(layout),
      groupSeparator_(QLocale::system().groupSeparator().toStdString()) {}

int SectorMapModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kSectorsOnDisk;
}

int SectorMapModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant SectorMapModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  if (role != Qt::DisplayRole) return {};
  return QString::fromStdString(
      layout_.CellText(MapRow(index), static_cast<MapColumn>(index.column()), groupSeparator_));
}

QVariant SectorMapModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section < 0 || section >= kColumns) return {};
  return QString::fromLatin1(kHeadings[section]);
}

Qt::ItemFlags SectorMapModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

PlaceResult SectorMapModel::AddFile(const std::string& file, const std::string& fileName,
                                    int32_t head, int32_t cylinder, int32_t sector) {
  PlaceResult result = layout_.AddFile(file, fileName, head, cylinder, sector);
  if (result.Placed()) RowsChanged(result.Rows);
  return result;
}

RowRange SectorMapModel::RemoveFile(std::optional<int> selectedRow) {
  const RowRange freed = layout_.RemoveFile(selectedRow);
  RowsChanged(freed);
  return freed;
}

void SectorMapModel::Rebuild(const std::function<void(Layout&)>& change) {
  beginResetModel();
  change(layout_);
  endResetModel();
}

void SectorMapModel::RowsChanged(const RowRange& rows) {
  if (rows.Empty()) return;
  // Position and Offset belong to the sector and never change.
  emit dataChanged(Cell(rows.First, MapColumn::Filename), Cell(rows.Last, MapColumn::S),
                   {Qt::DisplayRole});
}

}  // namespace sectorsmith
