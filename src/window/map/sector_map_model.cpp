#include "window/map/sector_map_model.h"

#include <QApplication>
#include <QLocale>
#include <QPalette>
#include <QStyle>
#include <QTextDocumentFragment>
#include <algorithm>

#include "files/disk/disk_reads.h"
#include "files/io/file_io.h"
#include "layout/map_notes.h"
#include "window/map/file_system_shades.h"
#include "window/map/run_colours.h"

namespace sectorsmith {
namespace {

constexpr int kColumns = static_cast<int>(MapColumn::Count);

const char* const kHeadings[kColumns] = {"Position", "Offset ( bytes )", "Filename", "H", "C", "S"};

// What an added or removed run changes in its rows.
const QList<int> kRunRoles = {Qt::DisplayRole, Qt::AccessibleTextRole,        Qt::BackgroundRole,
                              Qt::ToolTipRole, Qt::AccessibleDescriptionRole, Qt::DecorationRole};
// What a new look at an input or at the boot sector changes.
const QList<int> kMarkRoles = {Qt::ToolTipRole, Qt::AccessibleDescriptionRole, Qt::DecorationRole};
// What a new file system changes: the free rows' shade and every tooltip
// and mark that speaks of it.
const QList<int> kFileSystemRoles = {Qt::BackgroundRole, Qt::ToolTipRole,
                                     Qt::AccessibleDescriptionRole, Qt::DecorationRole};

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

// A tooltip as a screen reader tells it: its words, with no markup, one
// line break between lines.
QString SpokenTip(const QVariant& tip) {
  QString text = QTextDocumentFragment::fromHtml(tip.toString()).toPlainText();
  return text.replace(QChar::LineSeparator, QLatin1Char('\n'))
      .replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

}  // namespace

SectorMapModel::SectorMapModel(Layout& layout, QObject* parent)
    : QAbstractTableModel(parent),
      layout_(layout),
      groupSeparator_(QLocale::system().groupSeparator().toStdString()) {
  SetPalette(QGuiApplication::palette());
}

int SectorMapModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : layout_.RowCount();
}

int SectorMapModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant SectorMapModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  const auto column = static_cast<MapColumn>(index.column());
  if (role == Qt::DisplayRole) return Display(index);
  if (role == Qt::AccessibleTextRole) return SpokenCell(index);
  // What the tooltip and the colours and marks say, for those who do not
  // see them.
  if (role == Qt::AccessibleDescriptionRole) {
    const QVariant tip = data(index, Qt::ToolTipRole);
    return tip.isValid() ? QVariant(SpokenTip(tip)) : QVariant();
  }
  // The rest describes the run a row belongs to; a free row shows what the
  // image's file system keeps there, if anything, and is otherwise plain.
  const int row = MapRow(index);
  const int slot = layout_.OccupantAt(row);
  if (slot == 0) {
    if (!ShadedForFileSystem(row)) return {};
    if (role == Qt::BackgroundRole) {
      return QBrush(fileSystemTints_[static_cast<size_t>(*AreaOf(UseUnder(*FileSystem(), row).Use))]);
    }
    if (role == Qt::ToolTipRole) return RichTip(FileSystemTip(row));
    return {};
  }
  switch (role) {
    case Qt::BackgroundRole:
      return Background(slot);
    case Qt::ToolTipRole:
      return ToolTip(slot);
    case Qt::DecorationRole:
      return column == MapColumn::Filename ? MarkIcon(slot) : QVariant();
    default:
      return {};
  }
}

QVariant SectorMapModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (section < 0 || section >= kColumns) return {};
  if (role == Qt::DisplayRole) return QString::fromLatin1(kHeadings[section]);
  if (section != static_cast<int>(MapColumn::Filename)) return {};
  // Worked out only when asked: one pass over the rows. A screen reader
  // is told it as the heading's description.
  if (role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole) {
    std::string text = FreeSpaceText(FindFreeSpace(layout_), layout_.Format());
    if (const std::optional<DiskFileSystem>& fileSystem = FileSystem()) {
      text += "\n" + FileSystemFreeText(*fileSystem, groupSeparator_) + "\n\n" +
              FileSystemLegend(*fileSystem);
      // What `map` and `info` tell of its damage, told here too.
      if (const std::vector<std::string> damage = DamageLines(*fileSystem); !damage.empty()) {
        text += "\n\nDamage:";
        for (const std::string& line : damage) text += "\n" + line;
      }
    }
    // What no run stands for: the whole disk emptied.
    if (!damage_.Cleared.empty()) text += "\n\n" + damage_.Cleared;
    return FromUtf8(text);
  }
  if (role == Qt::DecorationRole && !damage_.Cleared.empty()) return WarningIcon();
  return {};
}

QVariant SectorMapModel::SpokenCell(const QModelIndex& index) const {
  const int row = MapRow(index);
  if (!layout_.IsFree(row)) return Display(index);
  // A free row shows only its number and offset; read out, it says what
  // an occupied one says, its address included, and that it is free.
  const SectorAddress at = AddressOfRow(layout_.Format(), row).value_or(SectorAddress{});
  switch (static_cast<MapColumn>(index.column())) {
    case MapColumn::Filename:
      return QString::fromLatin1(kFreeCellText);
    case MapColumn::H:
      return QString::number(at.Head);
    case MapColumn::C:
      return QString::number(at.Cylinder);
    case MapColumn::S:
      return QString::number(at.Sector);
    default:
      return Display(index);
  }
}

Qt::ItemFlags SectorMapModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

PlaceResult SectorMapModel::AddFile(const std::string& file, const std::string& fileName,
                                    int32_t head, int32_t cylinder, int32_t sector) {
  PlaceResult result = sectorsmith::AddFile(layout_, file, fileName, head, cylinder, sector);
  ShowPlaced(result);
  return result;
}

PlaceResult SectorMapModel::PlaceHeld(size_t index, const std::string& file) {
  PlaceResult result = layout_.PlaceHeld(index, file, ProbeFile(layout_.Resolve(file)));
  ShowPlaced(result);
  return result;
}

void SectorMapModel::ShowPlaced(const PlaceResult& result) {
  if (!result.Placed()) return;
  ++version_;
  shades_.Assign(layout_, result.Slot);
  JudgeDamage();
  RowsChanged(result.Rows, kRunRoles);
  if (result.Rows.First == 1) RecheckBootSector();
}

void SectorMapModel::DropHeld(size_t index) {
  layout_.DropHeld(index);
  // A step's snapshot of the map holds the held records too.
  ++version_;
}

RowRange SectorMapModel::RemoveFile(std::optional<int> selectedRow) {
  const RowRange freed = layout_.RemoveFile(selectedRow);
  if (freed.Empty()) return freed;
  ++version_;
  JudgeDamage();
  RowsChanged(freed, kRunRoles);
  if (freed.First == 1) RecheckBootSector();
  return freed;
}

void SectorMapModel::SetFileSystem(LayoutFileSystem fileSystem) {
  layout_.SetFileSystem(std::move(fileSystem));
  ++version_;
}

void SectorMapModel::SetFileSystemClaims(std::vector<FileSystemClaim> claims) {
  if (claims == layout_.FileSystemClaims()) return;
  layout_.SetFileSystemClaims(std::move(claims));
  ++version_;
}

void SectorMapModel::Rebuild(const std::function<void(Layout&)>& change) {
  beginResetModel();
  ++version_;
  change(layout_);
  // The slots now name other files: their marks and shades start afresh.
  inputs_.Clear();
  shades_.AssignAll(layout_);
  JudgeDamage();
  endResetModel();
  RecheckBootSector();
}

void SectorMapModel::RecheckInputs() {
  bool bootInputChanged = false;
  for (const int slot : inputs_.Refresh(layout_)) {
    ++version_;
    bootInputChanged = bootInputChanged || slot == bootSlot_;
    RowsChanged(layout_.RunOf(slot), kMarkRoles);
  }
  // Its first sector may say something else now, or nothing; its rows
  // are signalled already.
  if (bootInputChanged) JudgeBootSector();
}

void SectorMapModel::Restore(const MapState& state) {
  // Another format has other rows: the view starts afresh on them.
  if (state.Content.Format() != layout_.Format()) {
    Rebuild([&](Layout& layout) { layout = state.Content; });
    shades_ = state.Shades;
    inputs_ = state.Inputs;
    return;
  }
  const RowRange differ = RowsThatDiffer(state);
  layout_ = state.Content;
  shades_ = state.Shades;
  inputs_ = state.Inputs;
  ++version_;
  JudgeDamage();
  RowsChanged(differ, {});
  RecheckBootSectorIfMoved();
  // The free space told over the Filename heading.
  const int filename = static_cast<int>(MapColumn::Filename);
  emit headerDataChanged(Qt::Horizontal, filename, filename);
}

RowRange SectorMapModel::RowsThatDiffer(const MapState& state) const {
  const Layout& other = state.Content;
  // Tooltips name each input as resolved against the layout's folder.
  const bool sameFolder = layout_.Folder() == other.Folder();
  const auto sameSlot = [&](int slot) {
    return sameFolder && slot <= other.FileCount() && layout_.Entry(slot) == other.Entry(slot) &&
           inputs_.Last(slot) == state.Inputs.Last(slot);
  };
  const auto sameRow = [&](int row) {
    const int slot = layout_.OccupantAt(row);
    if (slot != other.OccupantAt(row)) return false;
    return slot == 0 || (sameSlot(slot) && shades_.Of(slot) == state.Shades.Of(slot));
  };
  RowRange differ{layout_.RowCount() + 1, 0};
  for (int row = 1; row <= layout_.RowCount(); ++row) {
    if (sameRow(row)) continue;
    differ.First = std::min(differ.First, row);
    differ.Last = row;
  }
  return differ;
}

void SectorMapModel::SetPalette(const QPalette& palette) {
  std::array<QColor, kShadeCount> tints;
  for (int shade = 0; shade < kShadeCount; ++shade) {
    tints[static_cast<size_t>(shade)] = RunColour(shade, palette);
  }
  std::array<QColor, kFileSystemAreas> fileSystemTints;
  for (int area = 0; area < kFileSystemAreas; ++area) {
    fileSystemTints[static_cast<size_t>(area)] =
        FileSystemAreaColour(static_cast<FileSystemArea>(area), palette);
  }
  if (tints == tints_ && fileSystemTints == fileSystemTints_) return;
  tints_ = tints;
  fileSystemTints_ = fileSystemTints;
  RowsChanged({1, layout_.RowCount()}, {Qt::BackgroundRole});
}

QVariant SectorMapModel::Display(const QModelIndex& index) const {
  const auto column = static_cast<MapColumn>(index.column());
  QString text = FromUtf8(CellText(layout_, MapRow(index), column, groupSeparator_));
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
  text += RunText(layout_, slot, groupSeparator_);
  // Never found elsewhere without a word.
  if (const std::string& found = layout_.Entry(slot).FoundNote; !found.empty()) {
    text += "\nFound: " + found;
  }
  if (const std::string warnings = DiskWarnings(slot); !warnings.empty()) text += "\n" + warnings;
  return text;
}

QVariant SectorMapModel::ToolTip(int slot) const { return RichTip(RunTip(slot)); }

QVariant SectorMapModel::MarkIcon(int slot) const {
  // A changed input is what Create refuses, so its mark wins over the
  // warnings', which Create only tells.
  // A ruined file system is as grave: every file on it is lost at once.
  if (inputs_.Last(slot).Stale() || RuinsFileSystem(slot)) return WarningIcon();
  if (overwrites_.contains(slot) || (slot == bootSlot_ && !damage_.Boot.empty())) {
    return InformationIcon();
  }
  return {};
}

bool SectorMapModel::RuinsFileSystem(int slot) const {
  if (slot == bootSlot_ &&
      std::ranges::find(damage_.Boot, BootWarning::ReplacesParameterBlock) != damage_.Boot.end()) {
    return true;
  }
  const auto found = overwrites_.find(slot);
  if (found == overwrites_.end()) return false;
  return std::ranges::any_of(found->second.Parts, [](const OverwrittenPart& part) {
    return part.Use == DiskUse::Fat || part.Use == DiskUse::RootFolder;
  });
}

const QIcon& SectorMapModel::WarningIcon() const {
  if (staleIcon_.isNull()) {
    staleIcon_ = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
  }
  return staleIcon_;
}

const QIcon& SectorMapModel::InformationIcon() const {
  if (informationIcon_.isNull()) {
    informationIcon_ = QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
  }
  return informationIcon_;
}

std::string SectorMapModel::DiskWarnings(int slot) const {
  std::string text;
  const auto line = [&](std::string_view warning) {
    if (!text.empty()) text += "\n";
    text += warning;
  };
  if (slot == bootSlot_) {
    for (const BootWarning warning : damage_.Boot) line(BootWarningText(warning));
  }
  if (const auto found = overwrites_.find(slot); found != overwrites_.end()) {
    line(found->second.Text);
  }
  return text;
}

bool SectorMapModel::ShadedForFileSystem(int row) const {
  return FileSystem() && UsedByFileSystem(UseUnder(*FileSystem(), row).Use);
}

std::string SectorMapModel::FileSystemTip(int row) const {
  return RowUseText(*FileSystem(), DiskRowUnder(*FileSystem(), row).value_or(0));
}

bool SectorMapModel::JudgeDamage() {
  WriteDamage damage = WriteDamageOf(layout_, placed_, disk_, choices_);
  const bool same = damage.BootSlot == damage_.BootSlot && damage.Boot == damage_.Boot &&
                    damage.Cleared == damage_.Cleared;
  damage_ = std::move(damage);
  overwrites_.clear();
  for (const RunOverwrite& overwrite : damage_.Overwrites)
    overwrites_.emplace(overwrite.Slot, overwrite);
  return !same;
}

void SectorMapModel::SetDisk(DiskNow disk) {
  const bool same = disk.Read.FileSystem == disk_.Read.FileSystem;
  const std::string cleared = damage_.Cleared;
  disk_ = std::move(disk);
  if (!same) {
    JudgeDamage();
    RowsChanged({1, layout_.RowCount()}, kFileSystemRoles);
  }
  // The placed boot sector is held against the image's own, and may have
  // changed on the disk since it was last read.
  RecheckBootSector();
  if (!same || damage_.Cleared != cleared) {
    const int filename = static_cast<int>(MapColumn::Filename);
    emit headerDataChanged(Qt::Horizontal, filename, filename);
  }
}

void SectorMapModel::SetChoices(const WriteChoices& choices) {
  if (choices == choices_) return;
  choices_ = choices;
  JudgeDamage();
  // A fresh image takes every run's overwrite away at once.
  RowsChanged({1, layout_.RowCount()}, kMarkRoles);
  const int filename = static_cast<int>(MapColumn::Filename);
  emit headerDataChanged(Qt::Horizontal, filename, filename);
}

void SectorMapModel::RecheckBootSector() {
  const int before = bootSlot_;
  if (!JudgeBootSector()) return;
  if (before != 0 && before != bootSlot_ && before <= layout_.FileCount()) {
    RowsChanged(layout_.RunOf(before), kMarkRoles);
  }
  if (bootSlot_ != 0) RowsChanged(layout_.RunOf(bootSlot_), kMarkRoles);
}

bool SectorMapModel::JudgeBootSector() {
  const int before = bootSlot_;
  const std::vector<BootWarning> warnings = damage_.Boot;
  placed_ = ReadPlacedFirstSector(layout_);
  JudgeDamage();
  bootSlot_ = placed_.Slot;
  bootEntry_.reset();
  bootInput_.clear();
  if (bootSlot_ != 0) {
    bootEntry_ = layout_.Entry(bootSlot_);
    bootInput_ = layout_.InputPath(bootSlot_);
  }
  return bootSlot_ != before || damage_.Boot != warnings;
}

void SectorMapModel::RecheckBootSectorIfMoved() {
  const int slot = layout_.OccupantAt(1);
  if (slot == bootSlot_ &&
      (slot == 0 || (bootEntry_ == layout_.Entry(slot) && bootInput_ == layout_.InputPath(slot)))) {
    return;
  }
  RecheckBootSector();
}

}  // namespace sectorsmith
