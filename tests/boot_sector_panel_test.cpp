// The decoded boot sector as the sector view shows it beside row 1's
// bytes: the core's fields, areas and problems in a tree, values in the
// fixed-width font, replaced whole by each Show.

#include "window/boot/boot_sector_panel.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QTest>
#include <QTreeWidget>

#include "fat_tools.h"
#include "files/disk/boot_sector.h"
#include "files/disk/disk_checks.h"
#include "test_files.h"

namespace sectorsmith {

// Qt Test runs each private slot as a test, except init(), which it calls before each of them. The
// tests therefore share only floppy_, made anew each time, and can run alone or in another order.
class BootSectorPanelTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void showsTheFieldsAreasAndProblemsOfAFloppy();
  void eachShowReplacesWhatWasShown();
  void sitsInItsParentAndIsNamed();

 private:
  std::vector<uint8_t> floppy_;
};

namespace {

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), text.size()); }

// Looks at the top-level rows alone, by the text of their first column. Two branches of one name
// give null just as a missing one does, so a Show that added to the tree instead of replacing it
// would be noticed.
QTreeWidgetItem* Branch(const BootSectorPanel& panel, const QString& name) {
  const QList<QTreeWidgetItem*> found = panel.Tree()->findItems(name, Qt::MatchExactly);
  return found.size() == 1 ? found.front() : nullptr;
}

QStringList Column(const QTreeWidgetItem* branch, int column) {
  QStringList texts;
  for (int i = 0; i < branch->childCount(); ++i) texts << branch->child(i)->text(column);
  return texts;
}

}  // namespace

void BootSectorPanelTest::init() {
  if (FindTool("mkfs.fat").empty()) {
    QSKIP("mkfs.fat not found: scripts/install-deps installs dosfstools");
  }
  TempDir dir;
  // The serial number and the label are fixed because a test below expects their texts; left to
  // itself, mkfs.fat makes a serial number from the clock.
  MakeFat(dir.Path("floppy.img"), {"-F", "12", "-n", "PANEL", "-i", "0BADF00D"});
  floppy_ = ReadBytes(dir.Path("floppy.img"));
  floppy_.resize(kBytesPerSector);
}

void BootSectorPanelTest::showsTheFieldsAreasAndProblemsOfAFloppy() {
  BootSectorPanel panel;
  panel.Show(floppy_);
  const QTreeWidget* tree = panel.Tree();
  QCOMPARE(tree->topLevelItemCount(), 3);
  QCOMPARE(tree->headerItem()->text(0), QStringLiteral("Field"));
  QCOMPARE(tree->headerItem()->text(1), QStringLiteral("Value"));
  QCOMPARE(tree->headerItem()->text(2), QStringLiteral("Meaning"));

  const BootSectorReport report = DescribeBootSector(floppy_);
  const QTreeWidgetItem* fields = Branch(panel, QStringLiteral("Fields"));
  // QVERIFY leaves the test when it fails, so a null branch is not followed below. The count
  // checked next does the same for the loop, whose index must stay inside report.Fields.
  QVERIFY(fields && fields->isExpanded());
  QCOMPARE(fields->childCount(), static_cast<int>(report.Fields.size()));
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  for (int i = 0; i < fields->childCount(); ++i) {
    const BootField& field = report.Fields[static_cast<size_t>(i)];
    const QTreeWidgetItem* item = fields->child(i);
    QCOMPARE(item->text(0), FromUtf8(field.Name));
    QCOMPARE(item->text(1), FromUtf8(field.Value));
    QCOMPARE(item->text(2), FromUtf8(field.Meaning));
    QCOMPARE(item->font(1).family(), fixed.family());
  }
  QCOMPARE(Column(fields, 1).at(Column(fields, 0).indexOf("Serial number")),
           QStringLiteral("0BAD-F00D"));
  // The label field is eleven bytes wide and padded with spaces, which the panel keeps: five
  // letters and six spaces.
  QCOMPARE(Column(fields, 1).at(Column(fields, 0).indexOf("Label")),
           QStringLiteral("\"PANEL      \""));

  const QTreeWidgetItem* areas = Branch(panel, QStringLiteral("Areas"));
  QVERIFY(areas && areas->isExpanded());
  QCOMPARE(Column(areas, 0), (QStringList{"FAT 1", "FAT 2", "Root folder", "Data"}));
  // One reserved sector is row 1, so FAT 1 takes rows 2 to 10, its copy 11 to 19, and the 14
  // sectors of the root folder 20 to 33. The data has the rest: 2880 - 34 + 1 = 2847 sectors.
  QCOMPARE(Column(areas, 1),
           (QStringList{"rows 2 to 10", "rows 11 to 19", "rows 20 to 33", "rows 34 to 2880"}));
  QCOMPARE(Column(areas, 2), (QStringList{"9 sectors", "9 sectors", "14 sectors", "2847 sectors"}));

  const QTreeWidgetItem* problems = Branch(panel, QStringLiteral("Problems"));
  QVERIFY(problems);
  QCOMPARE(Column(problems, 0), QStringList{"None"});
}

void BootSectorPanelTest::eachShowReplacesWhatWasShown() {
  BootSectorPanel panel;
  panel.Show(floppy_);
  std::vector<uint8_t> unsigned_ = floppy_;
  // Byte 511 held the AA of the 55 AA signature. Losing it adds one problem and removes no field,
  // so the tree must keep its counts while "None" gives way to the problem's text.
  unsigned_[511] = 0;
  panel.Show(unsigned_);
  QCOMPARE(panel.Tree()->topLevelItemCount(), 3);
  QCOMPARE(Branch(panel, "Fields")->childCount(),
           static_cast<int>(DescribeBootSector(floppy_).Fields.size()));
  QCOMPARE(Column(Branch(panel, "Problems"), 0),
           QStringList{FromUtf8(std::string(kNoBootSignatureText))});

  // Zeros: no areas, and every problem the core finds, in its order.
  panel.Show({});
  QCOMPARE(Column(Branch(panel, "Areas"), 0),
           QStringList{"The fields give no areas on this disk."});
  QStringList problems;
  for (const std::string& problem : DescribeBootSector({}).Problems) problems << FromUtf8(problem);
  QCOMPARE(Column(Branch(panel, "Problems"), 0), problems);
  // With a single problem the comparison above would say nothing about their order.
  QVERIFY(problems.size() > 1);
}

void BootSectorPanelTest::sitsInItsParentAndIsNamed() {
  QWidget view;
  auto* layout = new QHBoxLayout(&view);
  auto* bytes = new QWidget(&view);
  auto* panel = new BootSectorPanel(&view);
  layout->addWidget(bytes);
  layout->addWidget(panel);
  panel->Show(floppy_);
  view.resize(900, 500);
  view.show();
  // The layout places the children once the window is shown, so their geometry means something
  // only after this wait.
  QVERIFY(QTest::qWaitForWindowExposed(&view));
  QVERIFY(!panel->isWindow());
  QVERIFY(panel->isVisible());
  QCOMPARE(panel->accessibleName(), QStringLiteral("Boot sector"));
  QCOMPARE(panel->Tree()->accessibleName(), QStringLiteral("Boot sector fields"));
  // Beside the bytes, not over them.
  QVERIFY(panel->geometry().left() >= bytes->geometry().right());
}

}  // namespace sectorsmith

// The panel is a widget and needs the application object this macro makes. The class is declared
// in a .cpp file, so its moc code has to be included after it.
QTEST_MAIN(sectorsmith::BootSectorPanelTest)
#include "boot_sector_panel_test.moc"
