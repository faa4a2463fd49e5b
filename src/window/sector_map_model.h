#pragma once

// The sector map as Qt's views see it: one row per sector (model row r is
// map row r + 1) and the six cells of each. It holds no cells of its own;
// every answer is read from the Layout. Changes go through it so that the
// views hear of exactly the rows they touched.

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QPalette>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "layout/input_check.h"
#include "layout/layout.h"
#include "layout/run_shades.h"

namespace sectorsmith {

class SectorMapModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The model reads and changes `layout`, which must outlive it.
  explicit SectorMapModel(Layout& layout, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Layout::AddFile; the rows it fills are signalled as changed.
  PlaceResult AddFile(const std::string& file, const std::string& fileName, int32_t head,
                      int32_t cylinder, int32_t sector);
  // Layout::RemoveFile; the rows it frees are signalled as changed. A free
  // row that carries the mark of a file placed while empty, which has bytes
  // now, removes that file.
  RowRange RemoveFile(std::optional<int> selectedRow);
  // Any change to the whole layout (a fresh map, a loaded one): the views
  // are reset around it.
  void Rebuild(const std::function<void(Layout&)>& change);
  // Looks at every placed input again (one probe each, nothing read) and
  // signals the rows of those whose mark changed.
  void RecheckInputs();
  // The palette the map is drawn with, whose base and text colours the
  // runs' tints are picked for (at first the application's). Tints that
  // change are signalled for every row.
  void SetPalette(const QPalette& palette);

  // Map row (from 1) of a model index, and the index of a map row's cell.
  static int MapRow(const QModelIndex& index) { return index.row() + 1; }
  QModelIndex Cell(int mapRow, MapColumn column) const {
    return index(mapRow - 1, static_cast<int>(column));
  }

 private:
  void RowsChanged(const RowRange& rows, const QList<int>& roles);
  QVariant Display(const QModelIndex& index) const;
  QVariant Background(int slot) const;
  QVariant ToolTip(int slot) const;
  std::string RunTip(int slot) const;
  QVariant StaleIcon(int slot) const;
  const QIcon& WarningIcon() const;
  // The marks of files with no run placed at `row`, and their texts.
  const std::vector<int>* StaleWithoutRunAt(int row) const;
  QVariant StaleWithoutRunToolTip(const std::vector<int>& marked, int occupant) const;

  Layout& layout_;
  std::string groupSeparator_;  // the user's digit grouping, read once
  RunShades shades_;
  std::array<QColor, kShadeCount> tints_;  // by shade, for the palette last set
  InputWatch inputs_;
  // Files placed while empty that have bytes now, by the row they were
  // placed at: they have no run to carry their mark, so that row does.
  std::map<int, std::vector<int>> staleWithoutRun_;
  mutable QIcon staleIcon_;  // made when first shown
};

}  // namespace sectorsmith
