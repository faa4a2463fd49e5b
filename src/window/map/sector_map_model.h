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
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "files/disk/disk_checks.h"
#include "files/disk/fat12.h"
#include "files/io/inputs.h"
#include "layout/layout.h"
#include "layout/map_cells.h"
#include "layout/run_shades.h"
#include "window/map/file_system_shades.h"

namespace sectorsmith {

// What a free row's Filename cell reads as to a screen reader.
inline constexpr char kFreeCellText[] = "Free";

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
  // Layout::PlaceHeld for held record `index`, from the file at `file`
  // as it is now (against the layout's folder when relative); the rows it
  // fills are signalled as changed.
  PlaceResult PlaceHeld(size_t index, const std::string& file);
  // Layout::DropHeld: nothing on the map changes, but what Save keeps does.
  void DropHeld(size_t index);
  // Layout::RemoveFile; the rows it frees are signalled as changed.
  RowRange RemoveFile(std::optional<int> selectedRow);
  // Layout::SetFileSystem and Layout::SetFileSystemClaims: nothing on the
  // map changes until the planned disk is shown (SetDisk), but what an
  // undo step keeps does.
  void SetFileSystem(LayoutFileSystem fileSystem);
  void SetFileSystemClaims(std::vector<FileSystemClaim> claims);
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

  // The image Create writes, as last read (its file system: nullopt, none
  // known), which the map shows on the free rows it uses and holds the
  // runs against; the boot sector is judged again with it. Read by the
  // caller on the events that may change it, never while painting.
  void SetDisk(DiskNow disk);
  const std::optional<DiskFileSystem>& FileSystem() const { return disk_.Read.FileSystem; }
  // Create's choices, which the damage is judged with. All off at first.
  void SetChoices(const WriteChoices& choices);
  // Reads the first sector of the file placed at row 1 again and judges
  // it; the rows of the runs whose warnings change are signalled. Placing
  // or removing the run at row 1 and a new disk do this themselves.
  void RecheckBootSector();
  // What the map marks of the damage Create would do, as last worked out
  // (WriteDamageOf, with the image as last read and not surveyed): the
  // runs that overwrite some of FileSystem(), by slot, and the warnings
  // on the run at row 1 (BootSlot(), 0 when none is placed).
  const WriteDamage& Damage() const { return damage_; }
  const std::map<int, RunOverwrite>& Overwrites() const { return overwrites_; }
  const std::vector<BootWarning>& BootWarnings() const { return damage_.Boot; }
  int BootSlot() const { return bootSlot_; }

  // All that the map shows: the layout, the shade of each run and the
  // marks of changed inputs. A copy is an undo step's before or after.
  struct MapState {
    Layout Content;
    RunShades Shades;
    InputWatch Inputs;
  };
  MapState Snapshot() const { return {layout_, shades_, inputs_}; }
  // Puts `state` back as it was, colours and marks included, without
  // measuring an input again; the views hear of exactly the rows that look
  // different now.
  void Restore(const MapState& state);
  // Goes up with every change to what the map shows, so that a snapshot
  // can be known to be still current.
  uint64_t Version() const { return version_; }

  // Map row (from 1) of a model index, and the index of a map row's cell.
  static int MapRow(const QModelIndex& index) { return index.row() + 1; }
  QModelIndex Cell(int mapRow, MapColumn column) const {
    return index(mapRow - 1, static_cast<int>(column));
  }

 private:
  void RowsChanged(const RowRange& rows, const QList<int>& roles);
  // A run just placed, by Add or from a held record: its shade, what it
  // overwrites, its rows and, at row 1, the boot sector judged again.
  void ShowPlaced(const PlaceResult& result);
  QVariant Display(const QModelIndex& index) const;
  // The cell as a screen reader reads it (Qt::AccessibleTextRole).
  QVariant SpokenCell(const QModelIndex& index) const;
  QVariant Background(int slot) const;
  QVariant ToolTip(int slot) const;
  std::string RunTip(int slot) const;
  QVariant MarkIcon(int slot) const;
  // Whether the run of `slot` leaves the file system unreadable: it
  // overwrites a FAT or the root folder, or replaces the parameter block.
  bool RuinsFileSystem(int slot) const;
  const QIcon& WarningIcon() const;
  const QIcon& InformationIcon() const;
  // What Create would do to the disk with the run of `slot`: the boot
  // sector's warnings and what it overwrites, one text a line; empty for
  // none.
  std::string DiskWarnings(int slot) const;
  // The file system's use of a free row: its shade and its text.
  bool ShadedForFileSystem(int row) const;
  std::string FileSystemTip(int row) const;
  // The damage judged again from what was last read; true when the boot
  // sector's warnings or the disk-wide damage changed.
  bool JudgeDamage();
  // RecheckBootSector without signalling: true when the warnings or the
  // run they are on changed.
  bool JudgeBootSector();
  // RecheckBootSector, unless nothing at row 1 changed since it last ran.
  void RecheckBootSectorIfMoved();
  // The first and last rows that `state` would show differently.
  RowRange RowsThatDiffer(const MapState& state) const;

  Layout& layout_;
  std::string groupSeparator_;  // the user's digit grouping, read once
  RunShades shades_;
  std::array<QColor, kShadeCount> tints_;  // by shade, for the palette last set
  InputWatch inputs_;
  mutable QIcon staleIcon_;  // made when first shown
  mutable QIcon informationIcon_;
  std::array<QColor, kFileSystemAreas> fileSystemTints_;  // by area, for the palette last set
  DiskNow disk_;
  WriteChoices choices_;
  // The first sector of the run at row 1 as last read, and the damage as
  // last judged.
  PlacedFirstSector placed_;
  WriteDamage damage_;
  // The runs that overwrite some of the file system, by slot.
  std::map<int, RunOverwrite> overwrites_;
  // The run at row 1 as last judged.
  int bootSlot_ = 0;
  std::optional<FileEntry> bootEntry_;
  std::string bootInput_;  // its input, resolved
  uint64_t version_ = 0;
};

}  // namespace sectorsmith
