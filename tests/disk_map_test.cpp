// What the map shows of the file system the output image already holds,
// and what it warns of before Create: real floppies made by mkfs.fat and
// filled by mtools, read on the window's own events.

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTextDocumentFragment>
#include <filesystem>

#include "fat_tools.h"
#include "files/disk/disk_checks.h"
#include "files/image/image_writer.h"
#include "files/store/layout_file.h"
#include "layout/map_notes.h"
#include "looks.h"
#include "window/map/file_system_shades.h"
#include "window/map/run_colours.h"
#include "window_harness.h"

Q_DECLARE_METATYPE(sectorsmith::DamageAnswer)
Q_DECLARE_METATYPE(sectorsmith::FileSystemArea)

namespace sectorsmith {
namespace {

const QString kSep = QLocale::system().groupSeparator();

QColor BackgroundAt(Harness& h, int row, MapColumn column = MapColumn::Position) {
  const QVariant value = h.window.Map().Cell(row, column).data(Qt::BackgroundRole);
  return value.isValid() ? value.value<QBrush>().color() : QColor();
}

QString HeadingTip(Harness& h) {
  return h.window.Map()
      .headerData(static_cast<int>(MapColumn::Filename), Qt::Horizontal, Qt::ToolTipRole)
      .toString();
}

// 1457664 as "1,457,664" in the user's grouping.
QString Grouped(int64_t number) {
  QString digits = QString::number(number);
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, kSep);
  return digits;
}

void ComeBack(Harness& h) {
  QWidget other;
  other.show();
  other.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&other));
  h.window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&h.window));
}

// Names the output image as the user does: typed, then the pause until the
// window reads it, shortened (anEditIsReadOncePaused keeps the real one).
void TypeOutput(Harness& h, const std::string& image) {
  h.window.SetOutputPause(kShortPauseMs);
  Harness::Type(h.window.txtFile, Q(image));
  QTRY_VERIFY(!h.window.OutputPauseRunning());
}

// A floppy as users make one: mkfs.fat, a 5000-byte /KERNEL.SYS (ten
// clusters), a folder /BOOT and a 700-byte /BOOT/LOADER.BIN in it.
struct Floppy {
  std::string Image;
  PeerShape Shape;
  std::vector<int> Kernel, Boot, Loader;  // their clusters
};

Floppy MakeFloppy(const TempDir& dir, const std::string& name = "floppy.img") {
  Floppy floppy{dir.Path(name), {}, {}, {}, {}};
  MakeFat(floppy.Image, {"-i", "87654321"});
  CopyIn(floppy.Image, dir.Write("kernel.sys", 5000), "/KERNEL.SYS");
  MakeFolderOn(floppy.Image, "/BOOT");
  CopyIn(floppy.Image, dir.Write("loader.bin", 700), "/BOOT/LOADER.BIN");
  floppy.Shape = ShapeOf(floppy.Image);
  floppy.Kernel = ChainOf(floppy.Image, "/KERNEL.SYS");
  floppy.Boot = ChainOf(floppy.Image, "/BOOT");
  floppy.Loader = ChainOf(floppy.Image, "/BOOT/LOADER.BIN");
  return floppy;
}

// The rows the file system uses, and what each is told as.
std::map<int, QString> UsedRows(const Floppy& floppy) {
  const PeerShape& shape = floppy.Shape;
  std::map<int, QString> rows{{1, "Boot sector of the disk's file system"}};
  for (int copy = 1; copy <= shape.Fats; ++copy) {
    for (int row = shape.FatFirst(copy); row < shape.FatFirst(copy + 1); ++row) {
      rows[row] = QStringLiteral("FAT %1 of the disk's file system").arg(copy);
    }
  }
  for (int row = shape.RootFirst(); row < shape.DataFirst(); ++row) {
    rows[row] = "Root folder of the disk's file system";
  }
  const auto chain = [&](const std::vector<int>& clusters, const QString& name) {
    for (size_t i = 0; i < clusters.size(); ++i) {
      for (int sector = 0; sector < shape.SectorsPerCluster; ++sector) {
        rows[shape.ClusterRow(clusters[i]) + sector] =
            QStringLiteral("%1, cluster %2 of %3").arg(name).arg(i + 1).arg(clusters.size());
      }
    }
  };
  chain(floppy.Kernel, "/KERNEL.SYS");
  chain(floppy.Boot, "Folder /BOOT");
  chain(floppy.Loader, "/BOOT/LOADER.BIN");
  return rows;
}

// The rows of each area the map shades apart, as the floppy's shape and
// chains place them.
std::map<int, FileSystemArea> AreaRows(const Floppy& floppy) {
  const PeerShape& shape = floppy.Shape;
  std::map<int, FileSystemArea> rows;
  for (int row = 1; row < shape.FatFirst(1); ++row) rows[row] = FileSystemArea::BootSector;
  for (int row = shape.FatFirst(1); row < shape.RootFirst(); ++row) {
    rows[row] = FileSystemArea::Fats;
  }
  for (int row = shape.RootFirst(); row < shape.DataFirst(); ++row) {
    rows[row] = FileSystemArea::RootFolder;
  }
  for (const std::vector<int>* chain : {&floppy.Kernel, &floppy.Boot, &floppy.Loader}) {
    for (const int cluster : *chain) {
      for (int sector = 0; sector < shape.SectorsPerCluster; ++sector) {
        rows[shape.ClusterRow(cluster) + sector] = FileSystemArea::Data;
      }
    }
  }
  return rows;
}

const QString kLegend = QStringLiteral(
    "Boot sector: grey-blue\nFATs: grey-green\nRoot folder: grey-amber\nFile and folder data: "
    "grey-violet");

// The first `size` bytes of a boot sector: `fill` throughout, with 55 AA
// at bytes 510 and 511 when `withSignature` and there are that many.
std::vector<char> BootBytes(size_t size, char fill, bool withSignature) {
  std::vector<char> bytes(size, fill);
  if (withSignature && size >= kBytesPerSector) {
    bytes[kBootSignatureAt] = static_cast<char>(0x55);
    bytes[kBootSignatureAt + 1] = static_cast<char>(0xAA);
  }
  return bytes;
}

std::vector<char> SectorOf(const std::string& image) {
  const std::vector<uint8_t> bytes = ReadBytes(image);
  return {bytes.begin(), bytes.begin() + kBytesPerSector};
}

const QString kNoSignature = QStringLiteral(
    "A BIOS will not start from this disk: its first sector does not end with the boot signature "
    "55 AA.");
const QString kReplaced = QStringLiteral(
    "The disk's file system will no longer be readable: this boot sector replaces its parameter "
    "block.");
const QString kKeptOverCode = QStringLiteral(
    "The disk will not start: this boot sector does not begin with a jump over bytes 3 to 61, so "
    "the parameter block kept there overwrites its code.");
const QString kSerialAndLabel = QStringLiteral(
    "The disk will take this boot sector's serial number and label: its files stay readable, but "
    "a system that knows the disk by those may not recognise it.");

}  // namespace

class DiskMapTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanup();
  void theFileSystemShowsOnItsFreeRows();
  void theShadeReads_data();
  void theShadeReads();
  void badAndLostClustersKeepTheGrey_data();
  void badAndLostClustersKeepTheGrey();
  void aRunOverTheFileSystemIsWarned();
  void longNamesNameTheirRows();
  void damageIsToldOnItsRowsAndOverTheMap_data();
  void damageIsToldOnItsRowsAndOverTheMap();
  void bootSectorWarnings_data();
  void bootSectorWarnings();
  void marksTellHowGrave_data();
  void marksTellHowGrave();
  void theQuestionBeforeDamage_data();
  void theQuestionBeforeDamage();
  void theWriteAsChosenIsJudged_data();
  void theWriteAsChosenIsJudged();
  void theMarksFollowTheChoices();
  void nothingAskedWithoutDamage_data();
  void nothingAskedWithoutDamage();
  void aDamagedImageShowsNothing_data();
  void aDamagedImageShowsNothing();
  void anEditIsReadOncePaused();
  void paintingReadsNothing();
  void loadUndoAndCreateReadAgain();
};

void DiskMapTest::initTestCase() {
  if (const std::string missing = MissingTool(); !missing.empty()) {
    QFAIL(qPrintable(Q(missing + " not found; scripts/install-deps installs it")));
  }
}

void DiskMapTest::cleanup() { QApplication::setPalette(QApplication::style()->standardPalette()); }

void DiskMapTest::theFileSystemShowsOnItsFreeRows() {
  Harness h;
  QAbstractItemModelTester tester(&h.window.Map(),
                                  QAbstractItemModelTester::FailureReportingMode::QtTest);
  const Floppy floppy = MakeFloppy(h.dir);
  const QString freeOfLayout = HeadingTip(h);
  TypeOutput(h, floppy.Image);
  QVERIFY(h.window.Map().FileSystem());

  const std::map<int, QString> used = UsedRows(floppy);
  const std::map<int, FileSystemArea> areas = AreaRows(floppy);
  QCOMPARE(areas.size(), used.size());
  for (int row = 1; row <= kSectorsOnDisk; ++row) {
    const auto found = used.find(row);
    const QString why = QStringLiteral("row %1").arg(row);
    if (found == used.end()) {
      QVERIFY2(!BackgroundAt(h, row).isValid(), qPrintable(why));
      QVERIFY2(TipAt(h, row).isEmpty(), qPrintable(why));
      continue;
    }
    const QColor shade = FileSystemAreaColour(areas.at(row), h.window.lstFiles->palette());
    for (const MapColumn column : {MapColumn::Position, MapColumn::Filename, MapColumn::S}) {
      QCOMPARE(BackgroundAt(h, row, column), shade);
      QCOMPARE(TipAt(h, row, column), found->second);
    }
    QVERIFY2(MarkAt(h, row).isEmpty(), qPrintable(why));
  }
  // The rows stay free for placement: no name in them.
  QCOMPARE(h.OccupiedRows(), QList<int>{});

  const int64_t free = BytesFree(floppy.Image);
  const int64_t clusterBytes = int64_t{floppy.Shape.SectorsPerCluster} * kBytesPerSector;
  QCOMPARE(HeadingTip(h), freeOfLayout + "\nFree in the disk's file system: " + Grouped(free) +
                              " bytes in " + QString::number(free / clusterBytes) +
                              " clusters.\n\n" + kLegend);
}

void DiskMapTest::theShadeReads_data() {
  QTest::addColumn<bool>("dark");
  QTest::addColumn<FileSystemArea>("area");
  for (const bool dark : {false, true}) {
    const char* palette = dark ? "dark palette" : "light palette";
    QTest::addRow("boot sector, %s", palette) << dark << FileSystemArea::BootSector;
    QTest::addRow("FATs, %s", palette) << dark << FileSystemArea::Fats;
    QTest::addRow("root folder, %s", palette) << dark << FileSystemArea::RootFolder;
    QTest::addRow("file and folder data, %s", palette) << dark << FileSystemArea::Data;
  }
}

// Each area's rows wear one shade of their own, which keeps the map's
// text readable, stays on its base's side, is a grey with little hue, is
// far from the other areas' shades and from every placed run's tint, and
// is what the map paints.
void DiskMapTest::theShadeReads() {
  QFETCH(bool, dark);
  QFETCH(FileSystemArea, area);
  QApplication::setPalette(dark ? DarkPalette() : QApplication::style()->standardPalette());
  Harness h;
  const Floppy floppy = MakeFloppy(h.dir);
  // A placed file, to hold the areas against a shade the map really gives.
  h.PickInput(h.File("placed.bin", kBytesPerSector));
  h.AddAt(1, 79, 18);
  TypeOutput(h, floppy.Image);
  const QPalette palette = h.window.lstFiles->palette();

  std::map<FileSystemArea, QColor> shades;  // each area's, as its first row wears it
  int row = 0;
  for (const auto& [at, itsArea] : AreaRows(floppy)) {
    const QColor here = BackgroundAt(h, at);
    QVERIFY2(here.isValid(), qPrintable(QString::number(at)));
    const auto [found, first] = shades.emplace(itsArea, here);
    QVERIFY2(found->second == here, qPrintable(QString::number(at)));
    if (itsArea == area && row == 0) row = at;
  }
  QCOMPARE(shades.size(), size_t{4});
  const QColor shade = shades.at(area);
  QVERIFY2(Contrast(shade, palette.color(QPalette::Text)) >= 4.5, qPrintable(shade.name()));
  QCOMPARE(shade.lightness() < 128, dark);
  QVERIFY(ColourDistance(shade, palette.color(QPalette::Base)) >= 30);
  QVERIFY2(shade.hslSaturation() <= 80, qPrintable(shade.name()));
  for (const auto& [other, otherShade] : shades) {
    if (other == area) continue;
    QVERIFY2(ColourDistance(shade, otherShade) >= 30,
             qPrintable(shade.name() + " and " + otherShade.name()));
  }
  // Bad and lost clusters keep the plain grey, which differs too.
  QVERIFY(ColourDistance(shade, FileSystemColour(palette)) >= 30);
  for (int tint = 0; tint < kShadeCount; ++tint) {
    QVERIFY2(ColourDistance(shade, RunColour(tint, palette)) >= 30, qPrintable(shade.name()));
  }
  const QColor placed = BackgroundAt(h, kSectorsOnDisk);
  QCOMPARE(placed, RunColour(0, palette));
  QVERIFY2(ColourDistance(shade, placed) >= 30, qPrintable(shade.name()));

  const QModelIndex cell = h.window.Map().Cell(row, MapColumn::Offset);
  h.window.lstFiles->scrollTo(cell);
  const QRect rect = h.window.lstFiles->visualRect(cell);
  const QImage painted = h.window.lstFiles->viewport()->grab().toImage();
  const QColor seen = PixelAt(painted, {rect.right() - 2, rect.center().y()});
  QVERIFY2(ColourDistance(seen, shade) <= 6, qPrintable(seen.name() + " for " + shade.name()));
}

// Bad and lost clusters are shaded as before, in the plain grey, and the
// legend names it only on a disk that has some; free clusters stay plain.
void DiskMapTest::badAndLostClustersKeepTheGrey_data() {
  QTest::addColumn<uint16_t>("entry");  // the FAT entry given to a free cluster
  QTest::addColumn<QString>("shade");   // "grey", or "none" for a plain row
  QTest::newRow("bad") << uint16_t{0xFF7} << "grey";
  QTest::newRow("lost") << uint16_t{0xFFF} << "grey";
  QTest::newRow("free") << uint16_t{0} << "none";
}

void DiskMapTest::badAndLostClustersKeepTheGrey() {
  QFETCH(uint16_t, entry);
  QFETCH(QString, shade);
  Harness h;
  const Floppy floppy = MakeFloppy(h.dir);
  constexpr int kCluster = 1000;
  std::vector<uint8_t> bytes = ReadBytes(floppy.Image);
  SetFatEntries(bytes, floppy.Shape, kCluster, entry);
  WriteBytes(floppy.Image, bytes);
  TypeOutput(h, floppy.Image);
  QVERIFY(h.window.Map().FileSystem());
  const int row = floppy.Shape.ClusterRow(kCluster);
  const QString legend = HeadingTip(h).section(QStringLiteral("\n\n"), 1);
  if (shade == "none") {
    QVERIFY(!BackgroundAt(h, row).isValid());
    QCOMPARE(legend, kLegend);
  } else {
    QCOMPARE(BackgroundAt(h, row), FileSystemColour(h.window.lstFiles->palette()));
    QCOMPARE(legend, kLegend + "\nBad and lost clusters: grey");
  }
}

// Damage the reading meets: on the rows it touches, in their tooltips,
// and over the map, as `map` and `info` tell it.
void DiskMapTest::damageIsToldOnItsRowsAndOverTheMap_data() {
  QTest::addColumn<bool>("crossLinked");  // else FAT 2 differs
  QTest::newRow("two files share clusters") << true;
  QTest::newRow("the FATs differ") << false;
}

void DiskMapTest::damageIsToldOnItsRowsAndOverTheMap() {
  QFETCH(bool, crossLinked);
  Harness h;
  const Floppy floppy = MakeFloppy(h.dir);
  CopyIn(floppy.Image, h.dir.Write("host-other", 1024), "/OTHER.BIN");
  const std::vector<int> other = ChainOf(floppy.Image, "/OTHER.BIN");
  QCOMPARE(other.size(), size_t{2});
  const PeerShape& shape = floppy.Shape;
  std::vector<uint8_t> bytes = ReadBytes(floppy.Image);
  QString note;
  std::map<int, QString> tips;
  if (crossLinked) {
    // /OTHER.BIN's second cluster leads into /KERNEL.SYS's last two.
    const size_t kernel = floppy.Kernel.size();
    SetFatEntries(bytes, shape, other[0], static_cast<uint16_t>(floppy.Kernel[kernel - 2]));
    note = QStringLiteral(
               "/KERNEL.SYS and /OTHER.BIN share clusters: the chain of /OTHER.BIN runs into "
               "cluster %1, which /KERNEL.SYS holds, after 1 cluster; its own ends there.")
               .arg(floppy.Kernel[kernel - 2]);
    for (size_t i = kernel - 2; i < kernel; ++i) {
      tips[shape.ClusterRow(floppy.Kernel[i])] =
          QStringLiteral("/KERNEL.SYS, cluster %1 of %2, shared with /OTHER.BIN (the two share "
                         "clusters)")
              .arg(i + 1)
              .arg(kernel);
    }
    tips[shape.ClusterRow(floppy.Kernel[0])] =
        QStringLiteral("/KERNEL.SYS, cluster 1 of %1").arg(kernel);
  } else {
    SetFatEntry(bytes, shape, 2, other[1], 0);
    note = QStringLiteral(
               "The FATs differ: FAT 2 differs from FAT 1 in 1 entry, that of cluster %1; the "
               "clusters are read from FAT 1.")
               .arg(other[1]);
    tips[shape.FatFirst(2)] =
        "FAT 2 of the disk's file system, which differs from FAT 1 (the FATs differ)";
    tips[shape.FatFirst(1)] = "FAT 1 of the disk's file system";
  }
  WriteBytes(floppy.Image, bytes);
  TypeOutput(h, floppy.Image);
  QVERIFY(h.window.Map().FileSystem());
  for (const auto& [row, tip] : tips) QCOMPARE(TipAt(h, row), tip);
  // After the legend, which names the lost cluster /OTHER.BIN leaves.
  QVERIFY2(HeadingTip(h).endsWith("clusters: grey\n\nDamage:\n" + note) == crossLinked &&
               HeadingTip(h).endsWith("\n\nDamage:\n" + note),
           qPrintable(HeadingTip(h)));
}

// A run laid over a file and the root folder: the warning mark (the file
// system is ruined) on each of its rows and what it overwrites in its tooltip; a changed input on
// top shows the warning icon with both texts; removed, the rows are the file system's again.
// A file and a folder with long names: their rows' tooltips, and the
// warning of a run over the file, name them by the long names, the 8.3
// ones beside.
void DiskMapTest::longNamesNameTheirRows() {
  Harness h;
  const Floppy floppy = MakeFloppy(h.dir);
  MakeFolderOn(floppy.Image, "/Long Folder");
  CopyIn(floppy.Image, h.dir.Write("host-long", 1500), "/Long Folder/a long name.txt");
  const std::vector<int> folder = ChainOf(floppy.Image, "/Long Folder");
  const std::vector<int> file = ChainOf(floppy.Image, "/Long Folder/a long name.txt");
  QCOMPARE(file.size(), size_t{3});
  TypeOutput(h, floppy.Image);
  const PeerShape& shape = floppy.Shape;
  QCOMPARE(TipAt(h, shape.ClusterRow(folder[0])),
           QStringLiteral("Folder /Long Folder (/LONGFO~1), cluster 1 of 1"));
  const QString named = QStringLiteral("/Long Folder/a long name.txt (/LONGFO~1/ALONGN~1.TXT)");
  for (size_t i = 0; i < file.size(); ++i) {
    QCOMPARE(TipAt(h, shape.ClusterRow(file[i])),
             named + QStringLiteral(", cluster %1 of 3").arg(i + 1));
  }

  const int first = shape.ClusterRow(file[0]);
  h.PickInput(h.File("over.bin", 2 * kBytesPerSector));
  const SectorAddress at = AddressOfRow(first);
  h.AddAt(at.Head, at.Cylinder, at.Sector);
  const QString tip = TipAt(h, first);
  QVERIFY2(tip.endsWith(QStringLiteral("\nCreate will overwrite /Long Folder/a long name.txt "
                                       "(/LONGFO~1/ALONGN~1.TXT, rows %1 to %2).")
                            .arg(first)
                            .arg(first + 1)),
           qPrintable(tip));
}

void DiskMapTest::aRunOverTheFileSystemIsWarned() {
  Harness h;
  QAbstractItemModelTester tester(&h.window.Map(),
                                  QAbstractItemModelTester::FailureReportingMode::QtTest);
  const Floppy floppy = MakeFloppy(h.dir);
  const std::map<int, QString> used = UsedRows(floppy);
  TypeOutput(h, floppy.Image);
  const int kernelFirst = floppy.Shape.ClusterRow(floppy.Kernel.front());
  QCOMPARE(kernelFirst, floppy.Shape.DataFirst());  // the first file on a new disk
  const int first = kernelFirst - 2;                // the root folder's last two rows
  const QString input = h.File("over.bin", 5 * kBytesPerSector);
  h.PickInput(input);
  const SectorAddress at = AddressOfRow(first);
  h.AddAt(at.Head, at.Cylinder, at.Sector);
  QCOMPARE(h.OccupiedRows(), Rows(first, first + 4));

  const QString overwrite =
      QStringLiteral(
          "Create will overwrite /KERNEL.SYS (rows %1 to %2) and the root folder of the disk's "
          "file system.")
          .arg(kernelFirst)
          .arg(first + 4);
  const QString details = Q(RunText(h.window.CurrentLayout(), 1, kSep.toStdString()));
  for (int row = first; row <= first + 4; ++row) {
    QCOMPARE(MarkAt(h, row), QStringLiteral("warning"));
    QCOMPARE(TipAt(h, row), details + "\n" + overwrite);
    QVERIFY(BackgroundAt(h, row) != FileSystemColour(h.window.lstFiles->palette()));
  }
  QCOMPARE(TipAt(h, first + 5), used.at(first + 5));

  std::filesystem::resize_file(input.toStdString(), 6 * kBytesPerSector);
  ComeBack(h);
  QCOMPARE(MarkAt(h, first), QStringLiteral("warning"));
  const QString tip = TipAt(h, first + 2);
  QVERIFY2(tip.startsWith(QStringLiteral("Changed since it was placed")), qPrintable(tip));
  QVERIFY2(tip.endsWith("\n" + overwrite), qPrintable(tip));

  h.ClickRow(first);
  QTest::mouseClick(h.window.cmbRem, Qt::LeftButton);
  QCOMPARE(h.OccupiedRows(), QList<int>{});
  for (int row = first; row <= first + 4; ++row) {
    QCOMPARE(TipAt(h, row), used.at(row));
    QCOMPARE(MarkAt(h, row), QString());
  }
}

void DiskMapTest::bootSectorWarnings_data() {
  QTest::addColumn<QString>("placed");   // what the file at row 1 holds
  QTest::addColumn<bool>("fileSystem");  // the output is the floppy, else a new image
  QTest::addColumn<QStringList>("warnings");
  // The map's mark on row 1: the warning sign where the file system is
  // ruined, else the information mark.
  QTest::addColumn<QString>("mark");
  // What the question before Create lists; none: nothing is asked.
  QTest::addColumn<QStringList>("asked");
  const QString info = QStringLiteral("information");
  const QString warning = QStringLiteral("warning");
  QTest::newRow("no signature, a new image")
      << "blank" << false << QStringList{kNoSignature} << info << QStringList{};
  QTest::newRow("shorter than a sector")
      << "short" << false << QStringList{kNoSignature} << info << QStringList{};
  QTest::newRow("signed, a new image")
      << "signed" << false << QStringList{} << QString() << QStringList{};
  QTest::newRow("the image's own boot sector")
      << "own" << true << QStringList{} << QString() << QStringList{};
  // Another floppy of the same shape keeps every field that places
  // something: only its serial number is its own, which is told all the
  // same, as a note that is asked about never.
  QTest::newRow("another floppy's boot sector")
      << "other" << true << QStringList{kSerialAndLabel} << info << QStringList{};
  QTest::newRow("another floppy of another shape")
      << "other shape" << true << QStringList{kReplaced} << warning << QStringList{kReplaced};
  // Zeros from byte 0 on: no jump, so keeping the block would break the
  // code, which the question says beside the answer that keeps it.
  const QString keptOverCode =
      QStringLiteral("With the parameter block kept: boot.bin (row 1): ") + kKeptOverCode;
  QTest::newRow("signed, a blank parameter block")
      << "signed" << true << QStringList{kReplaced} << warning
      << QStringList{kReplaced, keptOverCode};
  QTest::newRow("no signature and a blank parameter block")
      << "blank" << true << QStringList{kNoSignature, kReplaced} << warning
      << QStringList{kNoSignature, kReplaced, keptOverCode};
  QTest::newRow("a file of 11 bytes leaves the block")
      << "tiny" << true << QStringList{kNoSignature} << info << QStringList{kNoSignature};
}

void DiskMapTest::bootSectorWarnings() {
  QFETCH(QString, placed);
  QFETCH(bool, fileSystem);
  QFETCH(QStringList, warnings);
  QFETCH(QString, mark);
  QFETCH(QStringList, asked);
  Harness h;
  const Floppy floppy = MakeFloppy(h.dir);
  const std::string other = h.dir.Path("other.img");
  MakeFat(other, {"-i", "12345678"});
  const std::string otherShape = h.dir.Path("other-shape.img");
  MakeFat(otherShape, {"-i", "12345678", "-r", "112"});
  // Read before Create patches the floppy.
  const std::vector<char> own = SectorOf(floppy.Image);
  std::vector<char> bytes;
  if (placed == "blank") bytes = BootBytes(kBytesPerSector, 0, false);
  if (placed == "short") bytes = BootBytes(300, 0, false);
  if (placed == "tiny") bytes = std::vector<char>(own.begin(), own.begin() + 11);
  if (placed == "signed") bytes = BootBytes(kBytesPerSector, 0, true);
  if (placed == "own") bytes = own;
  if (placed == "other") bytes = SectorOf(other);
  if (placed == "other shape") bytes = SectorOf(otherShape);
  const QString boot = Q(h.dir.Write("boot.bin", bytes));
  TypeOutput(h, fileSystem ? floppy.Image : h.dir.Path("new.img"));
  QCOMPARE(h.window.Map().FileSystem().has_value(), fileSystem);

  h.PickInput(boot);
  h.AddAt(0, 0, 1);
  QCOMPARE(h.NameAt(1), QStringLiteral("boot.bin"));
  QCOMPARE(MarkAt(h, 1), mark);
  const QString details = Q(RunText(h.window.CurrentLayout(), 1, kSep.toStdString()));
  const QString expected = warnings.isEmpty() ? details : details + "\n" + warnings.join("\n");
  QCOMPARE(TipAt(h, 1), expected);

  // Warnings refuse nothing: Create writes the file, once the user says so
  // where it does damage.
  QTest::mouseClick(h.window.cmbCreate, Qt::LeftButton);
  std::vector<FakeDialogs::DamageQuestion> questions;
  if (!asked.isEmpty()) {
    for (QString& line : asked) {
      if (!line.startsWith(QStringLiteral("With ")))
        line.prepend(QStringLiteral("boot.bin (row 1): "));
    }
    questions.push_back({asked.join(QLatin1Char('\n')),
                         asked.contains(QStringLiteral("boot.bin (row 1): ") + kReplaced)});
  }
  QCOMPARE(h.dialogs.DamageQuestions, questions);
  QCOMPARE(h.dialogs.Messages.back().Text, std::string(kImageCreatedText));

  // A signed sector of the file's own, read on coming back, takes the
  // signature warning away.
  if (!warnings.contains(kNoSignature)) return;
  h.dir.Write("boot.bin", fileSystem ? own : BootBytes(kBytesPerSector, 0, true));
  ComeBack(h);
  QCOMPARE(MarkAt(h, 1), QString());
  QCOMPARE(TipAt(h, 1), Q(RunText(h.window.CurrentLayout(), 1, kSep.toStdString())));
}

void DiskMapTest::marksTellHowGrave_data() {
  QTest::addColumn<QString>("over");  // what of the floppy the two-sector run starts on
  QTest::addColumn<QString>("mark");
  const QString info = QStringLiteral("information");
  const QString warning = QStringLiteral("warning");
  QTest::newRow("a file") << "file" << info;
  QTest::newRow("a folder") << "folder" << info;
  QTest::newRow("FAT 1") << "fat 1" << warning;
  QTest::newRow("FAT 2") << "fat 2" << warning;
  QTest::newRow("the root folder") << "root" << warning;
}

// A run that only overwrites files (a folder's clusters among them) keeps
// the milder mark; one over a FAT or the root folder ruins the file system
// and wears the warning sign, on each of its rows.
void DiskMapTest::marksTellHowGrave() {
  QFETCH(QString, over);
  QFETCH(QString, mark);
  Harness h;
  const Floppy floppy = MakeFloppy(h.dir);
  TypeOutput(h, floppy.Image);
  const PeerShape& shape = floppy.Shape;
  int first = 0;
  if (over == "file") first = shape.ClusterRow(floppy.Kernel[2]);
  if (over == "folder") first = shape.ClusterRow(floppy.Boot.front());
  if (over == "fat 1") first = shape.FatFirst(1) + 1;
  if (over == "fat 2") first = shape.FatFirst(2) + 1;
  if (over == "root") first = shape.RootFirst() + 1;
  QVERIFY(first > 1);
  h.PickInput(h.File("over.bin", 2 * kBytesPerSector));
  const SectorAddress at = AddressOfRow(first);
  h.AddAt(at.Head, at.Cylinder, at.Sector);
  QCOMPARE(h.OccupiedRows(), Rows(first, first + 1));
  QCOMPARE(MarkAt(h, first), mark);
  QCOMPARE(MarkAt(h, first + 1), mark);
}

void DiskMapTest::theQuestionBeforeDamage_data() {
  QTest::addColumn<QString>("image");  // "floppy", or "raw": no file system, signed sector 1
  QTest::addColumn<bool>("boot");      // a boot sector at row 1
  QTest::addColumn<bool>("over");      // a run over the root folder and /KERNEL.SYS
  QTest::addColumn<DamageAnswer>("answer");
  using A = DamageAnswer;
  QTest::newRow("cancel, a boot sector") << "floppy" << true << false << A::Cancel;
  QTest::newRow("cancel, boot and overwrite") << "floppy" << true << true << A::Cancel;
  QTest::newRow("create anyway, boot and overwrite") << "floppy" << true << true << A::CreateAnyway;
  QTest::newRow("keep the block") << "floppy" << true << false << A::KeepParameterBlock;
  QTest::newRow("keep the block, overwrite too")
      << "floppy" << true << true << A::KeepParameterBlock;
  QTest::newRow("overwrite only: no block to keep") << "floppy" << false << true << A::CreateAnyway;
  QTest::newRow("the signature taken away, cancel") << "raw" << true << false << A::Cancel;
  QTest::newRow("the signature taken away, create anyway")
      << "raw" << true << false << A::CreateAnyway;
}

// Before Create writes what the marks tell of, it asks once, listing each
// damage as the tooltips say it, and with the image still untouched; each
// answer does what it says.
void DiskMapTest::theQuestionBeforeDamage() {
  QFETCH(QString, image);
  QFETCH(bool, boot);
  QFETCH(bool, over);
  QFETCH(DamageAnswer, answer);
  Harness h;
  const bool floppy = image == "floppy";
  const Floppy disk = MakeFloppy(h.dir);
  std::string output = disk.Image;
  if (!floppy) {
    std::vector<uint8_t> raw(kDiskBytes, 0);
    raw[kBootSignatureAt] = 0x55;
    raw[kBootSignatureAt + 1] = 0xAA;
    output = h.dir.Path("raw.img");
    WriteBytes(output, raw);
  }
  const std::vector<uint8_t> before = ReadBytes(output);
  TypeOutput(h, output);
  QCOMPARE(h.window.Map().FileSystem().has_value(), floppy);

  // On the floppy a signed sector with a blank block, which replaces the
  // floppy's; on the raw image an unsigned one.
  std::vector<char> bootBytes = BootBytes(kBytesPerSector, 0x41, floppy);
  if (floppy) std::fill(bootBytes.begin() + 3, bootBytes.begin() + kParameterBlockEnd, 0);
  bootBytes[0] = static_cast<char>(0xEB);
  bootBytes[1] = 0x3C;
  bootBytes[2] = static_cast<char>(0x90);
  QStringList lines;
  if (boot) {
    h.PickInput(Q(h.dir.Write("boot.bin", bootBytes)));
    h.AddAt(0, 0, 1);
    lines << QStringLiteral("boot.bin (row 1): ") + (floppy ? kReplaced : kNoSignature);
  }
  const int kernelFirst = disk.Shape.ClusterRow(disk.Kernel.front());
  const int first = kernelFirst - 2;  // the root folder's last two rows
  const std::string overPath = h.dir.Write("over.bin", 5 * kBytesPerSector);
  if (over) {
    h.PickInput(Q(overPath));
    const SectorAddress at = AddressOfRow(first);
    h.AddAt(at.Head, at.Cylinder, at.Sector);
    lines << QStringLiteral(
                 "over.bin (rows %1 to %2): Create will overwrite /KERNEL.SYS (rows %3 to %2) "
                 "and the root folder of the disk's file system.")
                 .arg(first)
                 .arg(first + 4)
                 .arg(kernelFirst);
  }
  QVERIFY(h.dialogs.Messages.empty());

  bool untouchedWhenAsked = false;
  h.dialogs.OnDamageQuestion = [&] { untouchedWhenAsked = ReadBytes(output) == before; };
  h.dialogs.AnswerDamage(answer);
  QTest::mouseClick(h.window.cmbCreate, Qt::LeftButton);

  const bool canKeep = floppy && boot;
  QCOMPARE(h.dialogs.DamageQuestions,
           (std::vector<FakeDialogs::DamageQuestion>{{lines.join(QLatin1Char('\n')), canKeep}}));
  QVERIFY(untouchedWhenAsked);
  const std::vector<uint8_t> after = ReadBytes(output);
  if (answer == DamageAnswer::Cancel) {
    QVERIFY(after == before);
    QVERIFY(h.dialogs.Messages.empty());
    return;
  }
  QCOMPARE(h.dialogs.Messages.back().Text, std::string(kImageCreatedText));
  QCOMPARE(after.size(), before.size());
  if (over) {
    const std::vector<uint8_t> overBytes = ReadBytes(overPath);
    QVERIFY(std::equal(overBytes.begin(), overBytes.end(),
                       after.begin() + static_cast<ptrdiff_t>(first - 1) * kBytesPerSector));
  }
  for (size_t at = 0; at < kBytesPerSector; ++at) {
    const bool kept = !boot || (answer == DamageAnswer::KeepParameterBlock && at >= kKeptFirst &&
                                at < kParameterBlockEnd);
    const uint8_t expected = kept ? before[at] : static_cast<uint8_t>(bootBytes[at]);
    QVERIFY2(after[at] == expected, qPrintable(QStringLiteral("byte %1").arg(at)));
  }
  if (answer == DamageAnswer::KeepParameterBlock && !over) {
    const ToolRun check = RunTool("fsck.fat", {"-n", output});
    QVERIFY2(check.Status == 0, check.Output.c_str());
  }
}

void DiskMapTest::theWriteAsChosenIsJudged_data() {
  QTest::addColumn<QString>("image");  // "floppy", "raw" (bytes, no file system), "blank" or "new"
  QTest::addColumn<QString>("boot");   // at row 1: "none", "loader" (a jump) or "code" (none)
  QTest::addColumn<bool>("fresh");
  QTest::addColumn<bool>("keep");  // "Keep the disk's parameter block"
  QTest::addColumn<DamageAnswer>("answer");
  QTest::addColumn<QString>("mark");       // on row 1
  QTest::addColumn<QString>("heading");    // the Filename heading's mark
  QTest::addColumn<QStringList>("asked");  // none: nothing is asked
  QTest::addColumn<bool>("canKeep");
  using A = DamageAnswer;
  const QString info = QStringLiteral("information");
  const QString warning = QStringLiteral("warning");
  const QString boot = QStringLiteral("boot.bin (row 1): ");
  const QString emptied = QStringLiteral(
      "Create will empty the disk: a fresh image keeps nothing of the old one, so its file system "
      "and the 2 files and 1 folder on it will be gone.");
  const QString rawEmptied = QStringLiteral(
      "Create will empty the disk: a fresh image keeps nothing of the old one, so what the image "
      "holds where no file is written (from row 2) will be gone.");
  QTest::newRow("fresh over the floppy, cancel")
      << "floppy"
      << "none" << true << false << A::Cancel << QString() << warning << QStringList{emptied}
      << false;
  QTest::newRow("fresh over the floppy, create anyway")
      << "floppy"
      << "loader" << true << false << A::CreateAnyway << QString() << warning
      << QStringList{emptied} << false;
  QTest::newRow("fresh over bytes outside the runs")
      << "raw"
      << "loader" << true << false << A::CreateAnyway << QString() << QString()
      << QStringList{rawEmptied} << false;
  QTest::newRow("fresh over a blank image")
      << "blank"
      << "loader" << true << false << A::Cancel << QString() << QString() << QStringList{} << false;
  QTest::newRow("fresh, no image yet")
      << "new"
      << "loader" << true << false << A::Cancel << QString() << QString() << QStringList{} << false;
  QTest::newRow("the block kept under a loader")
      << "floppy"
      << "loader" << false << true << A::Cancel << QString() << QString() << QStringList{} << false;
  QTest::newRow("the block kept over code, cancel")
      << "floppy"
      << "code" << false << true << A::Cancel << info << QString()
      << QStringList{boot + kKeptOverCode} << false;
  QTest::newRow("the block kept over code, create anyway")
      << "floppy"
      << "code" << false << true << A::CreateAnyway << info << QString()
      << QStringList{boot + kKeptOverCode} << false;
  QTest::newRow("code replaces the block: keeping it is told")
      << "floppy"
      << "code" << false << false << A::KeepParameterBlock << warning << QString()
      << QStringList{boot + kReplaced,
                     QStringLiteral("With the parameter block kept: ") + boot + kKeptOverCode}
      << true;
  QTest::newRow("a loader replaces the block, kept")
      << "floppy"
      << "loader" << false << false << A::KeepParameterBlock << warning << QString()
      << QStringList{boot + kReplaced} << true;
}

// The marks, the question and the bytes follow the write as the choices
// make it: a fresh image over what the image holds is asked about, a kept
// block is no replaced one, and keeping it over code that starts at byte 0
// is told, wherever it is chosen.
void DiskMapTest::theWriteAsChosenIsJudged() {
  QFETCH(QString, image);
  QFETCH(QString, boot);
  QFETCH(bool, fresh);
  QFETCH(bool, keep);
  QFETCH(DamageAnswer, answer);
  QFETCH(QString, mark);
  QFETCH(QString, heading);
  QFETCH(QStringList, asked);
  QFETCH(bool, canKeep);
  Harness h;
  const Floppy floppy = MakeFloppy(h.dir);
  std::string output = floppy.Image;
  if (image == "raw") {
    output = h.dir.Path("raw.img");
    std::vector<uint8_t> raw(kDiskBytes, 0);
    raw[OffsetOfRow(2) + 100] = 7;
    WriteBytes(output, raw);
  } else if (image == "blank") {
    output = h.dir.Path("blank.img");
    WriteBytes(output, std::vector<uint8_t>(kDiskBytes, 0));
  } else if (image == "new") {
    output = h.dir.Path("new.img");
  }
  const bool existed = std::filesystem::exists(output);
  const std::vector<uint8_t> before = existed ? ReadBytes(output) : std::vector<uint8_t>{};
  h.window.SetCreateChoices({false, fresh, keep});
  TypeOutput(h, output);

  // A loader: a jump past the block, a blank block, code, 55 AA; code:
  // the same from byte 0 on, no jump.
  std::vector<uint8_t> bootBytes = Noise(5, kBytesPerSector);
  bootBytes[kBootSignatureAt] = 0x55;
  bootBytes[kBootSignatureAt + 1] = 0xAA;
  if (boot == "loader") {
    bootBytes[0] = 0xEB, bootBytes[1] = 0x3C, bootBytes[2] = 0x90;
    std::fill(bootBytes.begin() + 3, bootBytes.begin() + kParameterBlockEnd, 0);
  } else if (bootBytes[0] == 0xEB || bootBytes[0] == 0xE9) {
    bootBytes[0] = 0xFA;
  }
  if (boot != "none") {
    h.PickInput(Q(h.dir.Write("boot.bin", std::vector<char>(bootBytes.begin(), bootBytes.end()))));
    h.AddAt(0, 0, 1);
  }
  const std::string dataPath = h.dir.Write("data.bin", kBytesPerSector);
  h.PickInput(Q(dataPath));
  h.AddAt(1, 79, 18);
  if (boot != "none") QCOMPARE(MarkAt(h, 1), mark);
  const QVariant headingIcon = h.window.Map().headerData(static_cast<int>(MapColumn::Filename),
                                                         Qt::Horizontal, Qt::DecorationRole);
  QCOMPARE(headingIcon.isValid(), !heading.isEmpty());
  if (!heading.isEmpty())
    QVERIFY2(HeadingTip(h).endsWith(asked.first()), qPrintable(HeadingTip(h)));
  const QString tip = boot == "none" ? QString() : TipAt(h, 1);
  QCOMPARE(tip.contains(kReplaced), mark == QStringLiteral("warning"));
  QCOMPARE(tip.contains(kKeptOverCode), keep && boot == "code");

  h.dialogs.AnswerDamage(answer);
  QTest::mouseClick(h.window.cmbCreate, Qt::LeftButton);
  std::vector<FakeDialogs::DamageQuestion> questions;
  if (!asked.isEmpty()) questions.push_back({asked.join(QLatin1Char('\n')), canKeep});
  QCOMPARE(h.dialogs.DamageQuestions, questions);
  if (!asked.isEmpty() && answer == DamageAnswer::Cancel) {
    QCOMPARE(ReadBytes(output), before);
    return;
  }

  // The image as written, from an independent reference: the old one (or
  // zeros, fresh or new) with each file at its offset, and the block kept
  // from the old sector 1 where chosen or answered.
  std::vector<uint8_t> expected = fresh || !existed ? std::vector<uint8_t>(kDiskBytes, 0) : before;
  if (boot != "none") {
    std::copy(bootBytes.begin(), bootBytes.end(), expected.begin());
    const bool kept = (keep || answer == DamageAnswer::KeepParameterBlock) && image == "floppy";
    if (kept)
      std::copy(before.begin() + 3, before.begin() + kParameterBlockEnd, expected.begin() + 3);
  }
  const std::vector<uint8_t> data = ReadBytes(dataPath);
  std::copy(data.begin(), data.end(), expected.end() - kBytesPerSector);
  QCOMPARE(ReadBytes(output), expected);
  QCOMPARE(h.dialogs.Messages.back().Text, std::string(kImageCreatedText));
}

// Turning a choice on or off in the Image menu judges the marks again at
// once, and tells the views: the map never shows the write before.
void DiskMapTest::theMarksFollowTheChoices() {
  Harness h;
  QAbstractItemModelTester tester(&h.window.Map(),
                                  QAbstractItemModelTester::FailureReportingMode::QtTest);
  const Floppy floppy = MakeFloppy(h.dir);
  TypeOutput(h, floppy.Image);
  std::vector<char> code(kBytesPerSector, 0x41);  // no jump: code from byte 0
  code[kBootSignatureAt] = static_cast<char>(0x55);
  code[kBootSignatureAt + 1] = static_cast<char>(0xAA);
  h.PickInput(Q(h.dir.Write("boot.bin", code)));
  h.AddAt(0, 0, 1);
  const auto headingMarked = [&] {
    return h.window.Map()
        .headerData(static_cast<int>(MapColumn::Filename), Qt::Horizontal, Qt::DecorationRole)
        .isValid();
  };
  const struct {
    const char* Name;
    WriteChoices Choices;
    QString Mark, Warning;
    bool Heading;
  } steps[] = {
      {"none", {}, QStringLiteral("warning"), kReplaced, false},
      {"the block kept", {false, false, true}, QStringLiteral("information"), kKeptOverCode, false},
      {"fresh", {false, true, false}, QString(), QString(), true},
      {"none again", {}, QStringLiteral("warning"), kReplaced, false},
  };
  for (const auto& step : steps) {
    QSignalSpy cells(&h.window.Map(), &QAbstractItemModel::dataChanged);
    QSignalSpy heading(&h.window.Map(), &QAbstractItemModel::headerDataChanged);
    h.window.SetCreateChoices(step.Choices);
    QVERIFY2(MarkAt(h, 1) == step.Mark, step.Name);
    const QString tip = TipAt(h, 1);
    QVERIFY2(step.Warning.isEmpty() ? !tip.contains(QStringLiteral("parameter block"))
                                    : tip.endsWith(step.Warning),
             qPrintable(tip));
    QVERIFY2(headingMarked() == step.Heading, step.Name);
    if (&step != &steps[0]) {
      QVERIFY2(!cells.isEmpty() && cells.first().at(0).value<QModelIndex>().row() == 0, step.Name);
      QVERIFY2(!heading.isEmpty(), step.Name);
    }
  }
}

void DiskMapTest::nothingAskedWithoutDamage_data() {
  QTest::addColumn<QString>("image");   // "floppy", "fresh" (none there) or "blank" (zeros)
  QTest::addColumn<QString>("placed");  // "data" at the last row, "unsigned" or "note" at row 1
  QTest::newRow("a clean layout on the floppy") << "floppy"
                                                << "data";
  QTest::newRow("a fresh image, an unsigned first sector") << "fresh"
                                                           << "unsigned";
  QTest::newRow("a blank image, an unsigned first sector") << "blank"
                                                           << "unsigned";
  QTest::newRow("a note only: another floppy's serial number") << "floppy"
                                                               << "note";
}

// Where nothing of the disk would be lost, Create asks nothing and writes.
void DiskMapTest::nothingAskedWithoutDamage() {
  QFETCH(QString, image);
  QFETCH(QString, placed);
  Harness h;
  const Floppy disk = MakeFloppy(h.dir);
  std::string output = disk.Image;
  if (image == "fresh") output = h.dir.Path("new.img");
  if (image == "blank") {
    output = h.dir.Path("blank.img");
    WriteBytes(output, std::vector<uint8_t>(kDiskBytes, 0));
  }
  TypeOutput(h, output);
  if (placed == "data") {
    h.PickInput(h.File("data.bin", kBytesPerSector));
    h.AddAt(1, 79, 18);
  } else if (placed == "unsigned") {
    h.PickInput(Q(h.dir.Write("boot.bin", BootBytes(kBytesPerSector, 0x41, false))));
    h.AddAt(0, 0, 1);
    // Told on the map all the same.
    QCOMPARE(MarkAt(h, 1), QStringLiteral("information"));
  } else {
    const std::string other = h.dir.Path("other.img");
    MakeFat(other, {"-i", "12345678"});
    h.PickInput(Q(h.dir.Write("boot.bin", SectorOf(other))));
    h.AddAt(0, 0, 1);
    QCOMPARE(TipAt(h, 1).endsWith(kSerialAndLabel), true);
  }

  QTest::mouseClick(h.window.cmbCreate, Qt::LeftButton);

  QCOMPARE(h.dialogs.DamageQuestions, std::vector<FakeDialogs::DamageQuestion>{});
  QCOMPARE(h.dialogs.Messages.back().Text, std::string(kImageCreatedText));
  QVERIFY(std::filesystem::exists(output));
}

void DiskMapTest::aDamagedImageShowsNothing_data() {
  QTest::addColumn<QString>("damage");
  QTest::newRow("noise") << "noise";
  QTest::newRow("sector 1 blank") << "blank";
  QTest::newRow("a 720 KB floppy") << "720";
  QTest::newRow("sectors of 1024 bytes") << "1024";
  QTest::newRow("a folder") << "folder";
}

void DiskMapTest::aDamagedImageShowsNothing() {
  QFETCH(QString, damage);
  Harness h;
  const Floppy floppy = MakeFloppy(h.dir);
  std::vector<uint8_t> bytes = ReadBytes(floppy.Image);
  const std::string image = h.dir.Path("damaged.img");
  if (damage == "noise") bytes = Noise(7, kDiskBytes);
  if (damage == "blank") std::fill(bytes.begin(), bytes.begin() + kBytesPerSector, 0);
  if (damage == "1024") bytes[12] = 4;  // bytes per sector, high byte
  if (damage == "720") {
    MustRun("mkfs.fat", {"-C", image, "720"});
  } else if (damage == "folder") {
    std::filesystem::create_directory(image);
  } else {
    WriteBytes(image, bytes);
  }
  const QString freeOfLayout = HeadingTip(h);
  TypeOutput(h, image);
  QVERIFY(!h.window.Map().FileSystem());
  for (int row = 1; row <= kSectorsOnDisk; ++row) {
    QVERIFY2(!BackgroundAt(h, row).isValid(), qPrintable(QString::number(row)));
    QVERIFY2(TipAt(h, row).isEmpty(), qPrintable(QString::number(row)));
  }
  QCOMPARE(HeadingTip(h), freeOfLayout);
}

// Typing the path reads nothing per key: only once the typing pauses.
void DiskMapTest::anEditIsReadOncePaused() {
  Harness h;
  const Floppy floppy = MakeFloppy(h.dir);
  Harness::Type(h.window.txtFile, Q(floppy.Image));
  QVERIFY(!h.window.Map().FileSystem());
  QVERIFY(!BackgroundAt(h, 2).isValid());
  QTRY_VERIFY_WITH_TIMEOUT(BackgroundAt(h, 2).isValid(), kOutputPauseMs * 20);
  QVERIFY(h.window.Map().FileSystem());

  // A path that names nothing, once paused, shows nothing.
  QTest::keyClick(h.window.txtFile, Qt::Key_Backspace);
  QVERIFY(BackgroundAt(h, 2).isValid());
  QTRY_VERIFY_WITH_TIMEOUT(!BackgroundAt(h, 2).isValid(), kOutputPauseMs * 20);
}

// The map answers from what was read: with the image gone it still paints
// the file system, until the window is activated and reads again.
void DiskMapTest::paintingReadsNothing() {
  Harness h;
  const Floppy floppy = MakeFloppy(h.dir);
  TypeOutput(h, floppy.Image);
  const int row = floppy.Shape.RootFirst();
  const QColor shade = BackgroundAt(h, row);
  QVERIFY(shade.isValid());
  QVERIFY(std::filesystem::remove(floppy.Image));

  const QModelIndex cell = h.window.Map().Cell(row, MapColumn::Offset);
  h.window.lstFiles->scrollTo(cell);
  h.window.lstFiles->viewport()->repaint();
  const QRect rect = h.window.lstFiles->visualRect(cell);
  const QImage painted = h.window.lstFiles->viewport()->grab().toImage();
  QVERIFY(ColourDistance(PixelAt(painted, {rect.right() - 2, rect.center().y()}), shade) <= 6);
  QCOMPARE(TipAt(h, row), QStringLiteral("Root folder of the disk's file system"));
  QVERIFY(h.window.Map().FileSystem());

  ComeBack(h);
  QVERIFY(!h.window.Map().FileSystem());
  QVERIFY(!BackgroundAt(h, row).isValid());
}

// A Load that names the floppy as its output shows its file system at once,
// its undo takes it away again, and Create's own image is read once
// written.
void DiskMapTest::loadUndoAndCreateReadAgain() {
  Harness h;
  const Floppy floppy = MakeFloppy(h.dir);
  const EncodedLayout encoded = EncodeLayoutFile({floppy.Image, {}});
  QVERIFY(!encoded.Error);
  const std::string layout =
      h.dir.Write("floppy.dlf", std::vector<char>(encoded.Bytes.begin(), encoded.Bytes.end()));
  h.dialogs.Pick({Q(layout), QStringLiteral("floppy.dlf")});
  QTest::mouseClick(h.window.cmbLoad, Qt::LeftButton);
  QCOMPARE(h.window.txtFile->text(), Q(floppy.Image));
  QVERIFY(h.window.Map().FileSystem());
  QVERIFY(BackgroundAt(h, 2).isValid());
  h.window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&h.window));
  h.window.lstFiles->setFocus();
  QTest::keyClick(h.window.lstFiles, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(h.window.txtFile->text(), QString());
  QVERIFY(!h.window.Map().FileSystem());
  QTest::keyClick(h.window.lstFiles, Qt::Key_Y, Qt::ControlModifier);
  QVERIFY(h.window.Map().FileSystem());

  // The floppy's system area placed on a new image: once Create has
  // written it, the map shows the file it names on the rows after it.
  std::vector<uint8_t> system = ReadBytes(floppy.Image);
  system.resize(static_cast<size_t>(OffsetOfRow(floppy.Shape.DataFirst())));
  const QString systemFile =
      Q(h.dir.Write("system.bin", std::vector<char>(system.begin(), system.end())));
  TypeOutput(h, h.dir.Path("composed.img"));
  QVERIFY(!h.window.Map().FileSystem());
  h.PickInput(systemFile);
  h.AddAt(0, 0, 1);
  const int kernel = floppy.Shape.ClusterRow(floppy.Kernel.front());
  QVERIFY(!BackgroundAt(h, kernel).isValid());
  QTest::mouseClick(h.window.cmbCreate, Qt::LeftButton);
  QCOMPARE(h.dialogs.Messages.back().Text, std::string(kImageCreatedText));
  QVERIFY(h.window.Map().FileSystem());
  QCOMPARE(TipAt(h, kernel), QStringLiteral("/KERNEL.SYS, cluster 1 of 10"));
  QCOMPARE(h.NameAt(kernel), QString());
}

}  // namespace sectorsmith

QTEST_MAIN(sectorsmith::DiskMapTest)
#include "disk_map_test.moc"
