// The main window driven through its own controls, with scripted dialogs.

#include "files/io/inputs.h"
#include "window/form/frm_main.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFileInfo>
#include <QFontInfo>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "looks.h"
#include "test_files.h"
#include "window_harness.h"

namespace sectorsmith {

namespace {

// Each entry is a label and its pattern joined by a bar, and a further bar parts one entry from
// the next. The filter must match what the window passes to the dialog character for character, as
// cancels() compares the whole string.
const QString kImageFilterText =
    QStringLiteral("Raw IMG File (*.IMG)|*.img|Raw BIN File (*.BIN)|*.bin");
const QString kInputFilterText = QStringLiteral("Any file (*.*)|*.*");

// The map rows (from 1) that one dataChanged signal covered.
QPair<int, int> SignalledRows(const QList<QVariant>& arguments) {
  // dataChanged carries the top left and bottom right index first. Model rows count from 0 and map
  // rows from 1, hence the added one on both ends.
  return {arguments[0].toModelIndex().row() + 1, arguments[1].toModelIndex().row() + 1};
}

QString Offset(int row) {
  // A row's offset is where its sector starts, so row 1 is at 0 and row 36 at 35 * 512 = 17920.
  return QLocale::system().toString((row - 1) * kBytesPerSector);  // grouped the user's way
}

// Reddish: well more red than green or blue, as the antialiased edges of
// dark red text on a grey ground are.
bool Reddish(QRgb pixel) {
  // A grey pixel has three equal channels and fails both tests. Pure dark red (128, 0, 0) passes,
  // and so does an edge pixel half blended into light grey, such as (184, 120, 120).
  return qRed(pixel) > qGreen(pixel) + 40 && qRed(pixel) > qBlue(pixel) + 40;
}

// Where the style draws a frame's caption.
QRect CaptionRect(const QGroupBox* frame) {
  QStyleOptionGroupBox option;
  // initFrom() copies only what every widget has, such as its rectangle, state and font metrics.
  // The title and the wanted parts must be set by hand, or the style would lay out a frame without
  // a caption.
  option.initFrom(frame);
  option.text = frame->title();
  option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
  return frame->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel,
                                        frame);
}

// The pixels of `image`, grabbed from a widget, that pass `test` in the
// widget's `area`.
int CountPixels(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& test) {
  // QRect's bottom() and right() are the last pixels inside the rectangle, so both loops run up to
  // and including them. An empty area gives a count of 0.
  const QRect pixels = DeviceRect(image, area);
  int count = 0;
  for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
    for (int x = pixels.left(); x <= pixels.right(); ++x) count += test(image.pixel(x, y)) ? 1 : 0;
  }
  return count;
}

// Family and pixel size of the font a widget is drawn with.
QString Shown(const QFont& font) {
  // QFont holds what was asked for, while QFontInfo tells which font was really found. Comparing
  // the latter catches a widget that asks for the same font but is drawn with another.
  const QFontInfo info(font);
  return QStringLiteral("%1 %2px").arg(info.family()).arg(info.pixelSize());
}

void TurnPalette(const QString& palette) {
  // Any name but "dark" gives the style's standard palette, the same one cleanup() goes back to.
  QApplication::setPalette(palette == "dark" ? DarkPalette()
                                             : QApplication::style()->standardPalette());
}

}  // namespace

// Qt Test runs the private slots in the order declared. A slot whose name ends in _data fills the
// table for the test of the same name, which then runs once per row. The tests that need a window
// build a fresh Harness for each run, so what carries over between runs is the state of the
// application object, and cleanup() resets its style sheet and palette.
class FrmMainTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup();
  void startUp();
  void controls_data();
  void controls();
  void mapHeadings();
  void textsAreWhole_data();
  void textsAreWhole();
  void captionColours_data();
  void captionColours();
  void pickAddRemove();
  void placements_data();
  void placements();
  void addRefusesWhatIsNoFile_data();
  void addRefusesWhatIsNoFile();
  void cancels_data();
  void cancels();
  void displayName_data();
  void displayName();
  void refusalsOtherThanOverlapAreShown();
  void fileExists_data();
  void fileExists();
};

// Qt Test calls a slot of this name after each run, also after a failed one. A failing QCOMPARE
// returns from the test at once, so a reset at the end of the test itself would be skipped and the
// next run would start with a foreign sheet or palette.
void FrmMainTest::cleanup() {
  qApp->setStyleSheet(QString());
  QApplication::setPalette(QApplication::style()->standardPalette());
}

void FrmMainTest::startUp() {
  Harness h;
  frmMain& w = h.window;

  QCOMPARE(w.windowTitle(), QStringLiteral("Sectorsmith"));
  // The size equals both the minimum and the maximum, so the window can't be resized, which is
  // also why it offers no maximise button below.
  QCOMPARE(w.size(), QSize(475, 391));
  QCOMPARE(w.minimumSize(), QSize(475, 391));
  QCOMPARE(w.maximumSize(), QSize(475, 391));
  QVERIFY(w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(!w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  QVERIFY(!w.windowIcon().isNull());
  QVERIFY(!w.windowIcon().pixmap(32, 32).isNull());
  {
    // Given the application's icon, as the program does, a window shows that one.
    QApplication::setWindowIcon(QIcon(QPixmap(16, 16)));
    Harness again;
    // Copies of one icon share a cache key, so equal keys show that the window took over the
    // application's icon and not one that merely looks alike.
    QCOMPARE(again.window.windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
    // cleanup() doesn't touch the icon, so it is cleared here, before other tests build their
    // windows.
    QApplication::setWindowIcon(QIcon());
  }

  // Heads and cylinders count from 0 but sectors from 1. The ranges multiply to 2 * 80 * 18 =
  // 2880, the number of rows on the map.
  const struct {
    QComboBox* List;
    int First, Last;
    QString Selected;
  } lists[] = {{w.cboHead, 0, 1, "0"}, {w.cboCyl, 0, 79, "0"}, {w.cboSector, 1, 18, "1"}};
  for (const auto& list : lists) {
    QStringList expected;
    for (int item = list.First; item <= list.Last; ++item) expected << QString::number(item);
    QStringList items;
    for (int i = 0; i < list.List->count(); ++i) items << list.List->itemText(i);
    QCOMPARE(items, expected);
    QCOMPARE(list.List->currentText(), list.Selected);
    QVERIFY2(!list.List->isEditable(), qPrintable(list.List->objectName()));
  }

  QCOMPARE(w.Map().rowCount(), kSectorsOnDisk);
  QCOMPARE(w.Map().columnCount(), 6);
  QCOMPARE(h.Row(1), (QStringList{"1", "0", "", "", "", ""}));
  QCOMPARE(h.Row(2), (QStringList{"2", "512", "", "", "", ""}));
  // The expected text is put together with the system's own separator so that the test holds in
  // any locale that groups by thousands. Row 2880 starts at 2879 * 512 = 1474048.
  const QString sep = QLocale::system().groupSeparator();
  QCOMPARE(h.Row(2880), (QStringList{"2880", "1" + sep + "474" + sep + "048", "", "", "", ""}));
  // The run in a German locale means something only if the system says so.
  if (qEnvironmentVariableIsSet("SECTORSMITH_GERMAN")) {
    QCOMPARE(QLocale::system().name(), QStringLiteral("de_DE"));
    QCOMPARE(h.Row(2880)[1], QStringLiteral("1.474.048"));
  }
  QCOMPARE(h.OccupiedRows(), QList<int>{});
  QCOMPARE(w.CurrentLayout().FileCount(), 0);

  QCOMPARE(w.pb->value(), w.pb->minimum());
  // A progress bar whose minimum and maximum are both 0 shows an endless busy animation, so a real
  // range is needed for it to rest empty.
  QVERIFY(w.pb->maximum() > w.pb->minimum());
  QVERIFY(w.txtFile->text().isEmpty());
  QVERIFY(w.txtImage->text().isEmpty());
  QVERIFY(w.FileTitle().isEmpty());
  QCOMPARE(w.lstFiles->selectionModel()->selectedRows().size(), 0);
  QVERIFY(h.dialogs.Requests.empty());
  QVERIFY(h.dialogs.Messages.empty());

  // Being disabled is what makes the label take its colour from the palette's disabled group;
  // captionColours() checks how that colour reads.
  QVERIFY(!w.Label5->isEnabled());
  QVERIFY(w.Label5->text().startsWith(QStringLiteral("Sectorsmith")));
  // The label is 195 / 15 = 13 pixels high, room for a single line, so a line break or wrapping
  // would cut the text off.
  QVERIFY(!w.Label5->text().contains(QLatin1Char('\n')));
  QVERIFY(!w.Label5->wordWrap());
}

// The row's name is also the control's object name, by which controls() finds it. Positions and
// sizes are in twips, 15 to the pixel, and are measured from the container named in the last
// column.
void FrmMainTest::controls_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QRect>("twips");
  QTest::addColumn<QString>("container");

  const auto row = [](const char* name, const char* kind, const char* text, int left, int top,
                      int width, int height, const char* container) {
    QTest::newRow(name) << QString(kind) << QString(text) << QRect(left, top, width, height)
                        << QString(container);
  };
  row("Frame1", "QGroupBox", "Output file", 60, 60, 6975, 795, "frmMain");
  row("txtFile", "QLineEdit", "", 180, 300, 6195, 315, "Frame1");
  // This button and the others listed under "frmMain" lie over a frame's area but are measured
  // from the window. Here 6480 and 360 twips put it 432 pixels across and 24 down in the window,
  // which is inside Frame1's bounds.
  row("cmbFile", "QPushButton", "...", 6480, 360, 375, 315, "frmMain");
  row("Frame2", "QGroupBox", "Image format", 60, 900, 6975, 4755, "frmMain");
  row("Label1", "QLabel", "Select a file to add to the raw image:", 180, 300, 2775, 195, "Frame2");
  row("txtImage", "QLineEdit", "", 180, 540, 6195, 315, "Frame2");
  row("cmbImage", "QPushButton", "...", 6480, 1440, 375, 315, "frmMain");
  row("Label4", "QLabel", "Head:", 180, 960, 675, 195, "Frame2");
  row("Label3", "QLabel", "Cylinder:", 1680, 960, 675, 195, "Frame2");
  row("Label2", "QLabel", "Sector:", 3180, 960, 675, 195, "Frame2");
  row("cboHead", "QComboBox", "0", 180, 1200, 1395, 315, "Frame2");
  row("cboCyl", "QComboBox", "0", 1680, 1200, 1395, 315, "Frame2");
  row("cboSector", "QComboBox", "1", 3180, 1200, 1395, 315, "Frame2");
  row("cmbRem", "QPushButton", "Remove", 4740, 2100, 1035, 315, "frmMain");
  row("cmbAdd", "QPushButton", "Add", 5820, 2100, 1035, 315, "frmMain");
  row("lstFiles", "QTreeView", "", 180, 1740, 6615, 2235, "Frame2");
  row("cmbLoad", "QPushButton", "Load...", 240, 4920, 1335, 375, "frmMain");
  row("cmbSave", "QPushButton", "Save...", 1620, 4920, 1335, 375, "frmMain");
  row("cmbCreate", "QPushButton", "Create file!", 5520, 4920, 1335, 375, "frmMain");
  // The empty text means that the label's wording isn't compared here; startUp() checks how it
  // begins.
  row("Label5", "QLabel", "", 180, 4440, 5655, 195, "Frame2");
  row("pb", "QProgressBar", "", 60, 5700, 6975, 135, "frmMain");
}

void FrmMainTest::controls() {
  QFETCH(QString, kind);
  QFETCH(QString, text);
  QFETCH(QRect, twips);
  QFETCH(QString, container);
  Harness h;

  auto* control = h.window.findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
  QVERIFY(control != nullptr);
  // inherits() also accepts subclasses, so a control may be of a class derived from the one in the
  // table.
  QVERIFY2(control->inherits(kind.toLatin1()), control->metaObject()->className());
  // Placed in its frame or the window, whatever holds it there.
  QWidget* holder = control->parentWidget();
  while (holder != nullptr && holder->objectName() != container) holder = holder->parentWidget();
  QVERIFY2(holder != nullptr, qPrintable(control->parentWidget()->objectName()));
  // mapTo() adds up the offsets of any widgets between the control and its holder, so an extra
  // layer in between does no harm. The table's values are all multiples of 15, so the divisions
  // are exact: txtFile's 180, 300, 6195, 315 become 12, 20, 413, 21.
  QCOMPARE(QRect(control->mapTo(holder, QPoint()), control->size()),
           QRect(twips.left() / 15, twips.top() / 15, twips.width() / 15, twips.height() / 15));
  if (auto* box = qobject_cast<QGroupBox*>(control)) QCOMPARE(box->title(), text);
  if (auto* label = qobject_cast<QLabel*>(control); label && !text.isEmpty()) {
    QCOMPARE(label->text(), text);
  }
  if (auto* button = qobject_cast<QPushButton*>(control)) QCOMPARE(button->text(), text);
  if (auto* list = qobject_cast<QComboBox*>(control)) QCOMPARE(list->currentText(), text);

  // Seen, not covered: the control (or a part of it) is what sits at its centre.
  const QPoint centre = control->mapTo(&h.window, control->rect().center());
  // childAt() returns the innermost widget at the point, which for the list is its viewport and
  // not the list itself. Climbing the parents leads back to the control, or ends at null when
  // something else covers it or it is hidden.
  QWidget* hit = h.window.childAt(centre);
  while (hit != nullptr && hit != control) hit = hit->parentWidget();
  QCOMPARE(hit, control);
}

void FrmMainTest::mapHeadings() {
  Harness h;
  // The run with only the DejaVu fonts means something only if one of them
  // stands in.
  if (qEnvironmentVariableIsSet("SECTORSMITH_WITHOUT_LIBERATION")) {
    const QFontInfo shown(h.window.font());
    qInfo("%s stands in, %d pixels high", qPrintable(shown.family()), shown.pixelSize());
    QVERIFY2(shown.family() != QLatin1String("Liberation Sans"), "Liberation Sans was found");
  }
  // Widths in twips, rounded to the nearest pixel: 800 / 15 = 53.3 gives 53, while 400 / 15 = 26.7
  // gives 27 where an integer division would give 26. The six add up to 417 pixels in a list 441
  // wide, and the remainder has to hold its border and the upright scroll bar.
  const struct {
    const char* Heading;
    int Twips;
  } columns[] = {{"Position", 800},  {"Offset ( bytes )", 1500},
                 {"Filename", 2750}, {"H", 400},
                 {"C", 400},         {"S", 400}};
  // Every column in view, whatever font stands in: no scroll bar across the map.
  QCOMPARE(h.window.lstFiles->horizontalScrollBar()->maximum(), 0);
  const QHeaderView* header = h.window.lstFiles->header();
  QCOMPARE(header->count(), 6);
  for (int i = 0; i < 6; ++i) {
    QCOMPARE(h.window.Map().headerData(i, Qt::Horizontal).toString(), QString(columns[i].Heading));
    QCOMPARE(header->sectionSize(i), qRound(columns[i].Twips / 15.0));
  }
  // The longest offset, grouped the user's way, is whole in its column.
  const int margin = h.window.lstFiles->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr,
                                                             h.window.lstFiles) +
                     1;
  // Offsets grow with the row, so the last row has the most digits and separators. The margin
  // counts twice because the view keeps it free on both sides of the text.
  const QString longest = h.Row(kSectorsOnDisk)[static_cast<int>(MapColumn::Offset)];
  QVERIFY2(h.window.lstFiles->fontMetrics().horizontalAdvance(longest) + 2 * margin <=
               header->sectionSize(static_cast<int>(MapColumn::Offset)),
           qPrintable(longest));
  // Remove works from the selected row, so at most one may be selected, and a click in any column
  // must select the row as a whole.
  QCOMPARE(h.window.lstFiles->selectionMode(), QAbstractItemView::SingleSelection);
  QCOMPARE(h.window.lstFiles->selectionBehavior(), QAbstractItemView::SelectRows);
}

void FrmMainTest::textsAreWhole_data() {
  QTest::addColumn<QString>("sheet");
  QTest::newRow("no style sheet") << QString();
  QTest::newRow("a style sheet that pads") << kPaddingSheet;
  QTest::newRow("a dark style sheet") << kDarkSheet;
}

// Every text whole, and drawn in the font fitted for the window: a style
// sheet that names no font leaves it as it is without one.
void FrmMainTest::textsAreWhole() {
  QFETCH(QString, sheet);
  QString fitted;
  {
    // The reference window is built while no sheet is set, which cleanup() makes sure of, and is
    // gone before the sheet goes on. It yields the fitted font that all widgets are then held to.
    Harness plain;
    fitted = Shown(plain.window.font());
  }
  qApp->setStyleSheet(sheet);
  Harness h;
  QCOMPARE(Shown(h.window.font()), fitted);
  // The search goes through all levels, so it also reaches the parts Qt creates itself, such as
  // viewports and the map's header, where a style sheet could easily swap the font unnoticed.
  for (const QWidget* control : h.window.findChildren<QWidget*>()) {
    QVERIFY2(Shown(control->font()) == fitted,
             qPrintable(QStringLiteral("%1 (%2): %3")
                            .arg(control->objectName(), control->metaObject()->className(),
                                 Shown(control->font()))));
  }
  for (const QLabel* label : h.window.findChildren<QLabel*>()) {
    // contentsRect() is what remains after borders and the sheet's padding, so a sheet that pads
    // too much fails here although the label keeps its size.
    const QFontMetrics metrics = label->fontMetrics();
    QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->contentsRect().width(),
             qPrintable(label->objectName()));
    QVERIFY2(metrics.height() <= label->contentsRect().height(), qPrintable(label->objectName()));
  }
  for (const QPushButton* button : h.window.findChildren<QPushButton*>()) {
    // A button has no such rectangle that follows the style, so the style is asked where it would
    // draw the text. As with the frames, initFrom() leaves the text out.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect contents =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) <= contents.width(),
             qPrintable(button->objectName()));
  }
  for (const QGroupBox* frame : {h.window.Frame1, h.window.Frame2}) {
    // The style places the caption, so it could stick out of the frame or be narrower than its
    // text; both are checked, as either would clip it.
    const QRect title = CaptionRect(frame);
    QVERIFY2(frame->rect().contains(title), qPrintable(frame->objectName()));
    QVERIFY2(frame->fontMetrics().horizontalAdvance(frame->title()) <= title.width(),
             qPrintable(frame->objectName()));
  }
  const QHeaderView* header = h.window.lstFiles->header();
  for (int i = 0; i < header->count(); ++i) {
    // The size hint is the width the heading needs with its margins in the current style. It may
    // not exceed the fixed width that mapHeadings() demands.
    QVERIFY2(header->sectionSizeHint(i) <= header->sectionSize(i),
             qPrintable(h.window.Map().headerData(i, Qt::Horizontal).toString()));
  }
}

void FrmMainTest::captionColours_data() {
  QTest::addColumn<QString>("before");  // the palette the window is built with
  QTest::addColumn<QString>("after");   // the palette the desktop turns to while it is open
  QTest::newRow("light palette") << "light"
                                 << "";
  QTest::newRow("dark palette") << "dark"
                                << "";
  QTest::newRow("turned dark while open") << "light"
                                          << "dark";
  QTest::newRow("turned light while open") << "dark"
                                           << "light";
}

// The captions are dark red where that reads on the window, and a red
// that reads on a dark one; the frames' labels wear the palette's own text
// colour, Label5 its grey.
void FrmMainTest::captionColours() {
  QFETCH(QString, before);
  QFETCH(QString, after);
  // What counts is the palette at the end: "light" turned "dark" is judged as dark, and an empty
  // second column leaves the first in force.
  const bool dark = (after.isEmpty() ? before : after) == "dark";
  // The first palette must be set before the Harness is built and the second after it. Only so do
  // the rows cover both a window that starts in a palette and one that has to follow a change.
  TurnPalette(before);
  Harness h;
  if (!after.isEmpty()) TurnPalette(after);
  // A new palette reaches the widgets through posted events.
  QTRY_COMPARE(h.window.palette().color(QPalette::Window).lightness() < 128, dark);
  // Copied only after the wait above, so the comparisons below use the palette the window ended up
  // with and not the one it was built in.
  const QPalette window = h.window.palette();

  for (QGroupBox* frame : {h.window.Frame1, h.window.Frame2}) {
    const QColor caption = frame->palette().color(QPalette::Active, QPalette::WindowText);
    // The exact shade is fixed for a light window only. On a dark one any red will do that passes
    // the contrast and hue checks below.
    if (!dark) QCOMPARE(caption, QColor(128, 0, 0));
    // Without the same colour in the inactive group the captions would change whenever the window
    // loses the focus.
    QCOMPARE(frame->palette().color(QPalette::Inactive, QPalette::WindowText), caption);
    const double contrast = Contrast(caption, window.color(QPalette::Window));
    QVERIFY2(contrast >= 4.5,
             qPrintable(QStringLiteral("%1 on %2: contrast %3")
                            .arg(caption.name(), window.color(QPalette::Window).name())
                            .arg(contrast)));
    // Equal green and blue rule out a tint towards orange or purple, and the gap of 100 rules out
    // a pale pink. Dark red passes with 128 against 0.
    QVERIFY2(caption.red() >= caption.green() + 100 && caption.green() == caption.blue(),
             qPrintable(caption.name()));
    // The palette tells only what is asked for, and a style may paint something else. The grabbed
    // picture shows whether red pixels really land where the caption is.
    const QImage image = frame->grab().toImage();
    QVERIFY2(CountPixels(image, CaptionRect(frame), Reddish) > 10, qPrintable(frame->objectName()));
  }
  // The colour stays on the captions: the frame's own labels are not red.
  const QColor text = window.color(QPalette::Active, QPalette::WindowText);
  // Child widgets inherit their parent's palette, so a red set on a frame would spread to these
  // labels unless it is kept from them. The pixel counts check that nothing red is drawn and that
  // text in the palette's colour is.
  for (QLabel* label : {h.window.Label1, h.window.Label4, h.window.Label3, h.window.Label2}) {
    QCOMPARE(label->palette().color(QPalette::Active, QPalette::WindowText), text);
    const QImage image = label->grab().toImage();
    QCOMPARE(CountPixels(image, label->rect(), Reddish), 0);
    QVERIFY(CountPixels(image, label->rect(),
                        [&](QRgb p) { return ColourDistance(QColor(p), text) < 100; }) > 0);
  }
  // The version line is grey but readable (window_access_test checks how).
  const QColor grey = h.window.Label5->palette().color(h.window.Label5->foregroundRole());
  QVERIFY2(Contrast(grey, window.color(QPalette::Window)) >= 4.5, qPrintable(grey.name()));
  // Less contrast than the ordinary text keeps the line visibly grey, while the check above keeps
  // it readable.
  QVERIFY(Contrast(grey, window.color(QPalette::Window)) <
          Contrast(text, window.color(QPalette::Window)));
}

// Pick, add twice, remove one run by its selected row, and see each step
// on the map's rows and in the signals the views get.
void FrmMainTest::pickAddRemove() {
  Harness h;
  // The tester follows the model's signals and checks its indexes, parents and row counts
  // throughout the test, reporting any contradiction as a test failure.
  QAbstractItemModelTester tester(&h.window.Map(),
                                  QAbstractItemModelTester::FailureReportingMode::QtTest);
  QSignalSpy changed(&h.window.Map(), &QAbstractItemModel::dataChanged);
  // A model reset makes views drop their selection and scroll position, so adding and removing
  // must get by with dataChanged. The count is checked at the end.
  QSignalSpy reset(&h.window.Map(), &QAbstractItemModel::modelReset);
  const QString boot = h.File("boot.bin", 1300);  // three sectors

  h.PickInput(boot);
  QCOMPARE(h.dialogs.Requests,
           (std::vector<FakeDialogs::Request>{{FileForm::Open, kInputFilterText}}));
  QCOMPARE(h.window.txtImage->text(), boot);
  QCOMPARE(h.window.FileTitle(), QStringLiteral("boot.bin"));

  // The file runs over the edge of a cylinder. H1 C0 S18 is row (0 * 2 + 1) * 18 + 18 = 36, and
  // the next sector is H0 C1 S1, row 37: the head changes before the cylinder does.
  h.AddAt(1, 0, 18);
  QVERIFY(h.dialogs.Messages.empty());
  QCOMPARE(h.Row(36), (QStringList{"36", Offset(36), "boot.bin", "1", "0", "18"}));
  QCOMPARE(h.Row(37), (QStringList{"37", Offset(37), "boot.bin", "0", "1", "1"}));
  QCOMPARE(h.Row(38), (QStringList{"38", Offset(38), "boot.bin", "0", "1", "2"}));
  QCOMPARE(h.OccupiedRows(), Rows(36, 38));
  QCOMPARE(changed.count(), 1);
  // takeFirst() also empties the spy, so each later count covers just the step before it. The
  // signal has to span the changed run and no other rows.
  QCOMPARE(SignalledRows(changed.takeFirst()), qMakePair(36, 38));
  // The box, the lists and the name stay, ready to add the same file elsewhere.
  QCOMPARE(h.window.txtImage->text(), boot);
  QCOMPARE(h.window.cboSector->currentText(), QStringLiteral("18"));

  // H0 C2 S1 is row (2 * 2 + 0) * 18 + 1 = 73. The same file may be placed twice, and each
  // placement is an entry of its own.
  h.AddAt(0, 2, 1);
  QCOMPARE(h.OccupiedRows(), Rows(36, 38) + Rows(73, 75));
  QCOMPARE(h.window.CurrentLayout().FileCount(), 2);
  QCOMPARE(SignalledRows(changed.takeFirst()), qMakePair(73, 75));

  // The middle row of the run is clicked to show that any row of it will do and that the whole run
  // goes, rows 73 to 75.
  h.ClickRow(74);
  QCOMPARE(h.window.lstFiles->selectionModel()->selectedRows().size(), 1);
  QTest::mouseClick(h.window.cmbRem, Qt::LeftButton);
  QCOMPARE(h.OccupiedRows(), Rows(36, 38));
  QCOMPARE(changed.count(), 1);
  QCOMPARE(SignalledRows(changed.takeFirst()), qMakePair(73, 75));
  QCOMPARE(h.Row(74), (QStringList{"74", Offset(74), "", "", "", ""}));
  // The entries are numbered in the order they were added. Removing the second frees that number
  // and leaves the first where it was.
  QVERIFY(h.window.CurrentLayout().Entry(1).InUse);
  QVERIFY(!h.window.CurrentLayout().Entry(2).InUse);

  // A free row selected, then none: Remove changes nothing.
  const Layout before = h.window.CurrentLayout();
  h.ClickRow(1);
  QTest::mouseClick(h.window.cmbRem, Qt::LeftButton);
  h.window.lstFiles->clearSelection();
  QTest::mouseClick(h.window.cmbRem, Qt::LeftButton);
  QVERIFY(h.window.CurrentLayout() == before);
  QCOMPARE(changed.count(), 0);

  h.ClickRow(37);
  QTest::mouseClick(h.window.cmbRem, Qt::LeftButton);
  QCOMPARE(h.OccupiedRows(), QList<int>{});
  QCOMPARE(reset.count(), 0);
  QVERIFY(h.dialogs.Messages.empty());
}

// A three-sector file sits at rows 5 to 7; a second file is added next to
// it or over it.
void FrmMainTest::placements_data() {
  QTest::addColumn<int>("size");
  QTest::addColumn<int>("head");
  QTest::addColumn<int>("cylinder");
  QTest::addColumn<int>("sector");
  QTest::addColumn<QList<int>>("rows");  // the second file's rows; none when refused
  QTest::addColumn<QString>("why");      // the refusal's second line

  const QString none;
  // Sector 4 of H0 C0 is row 4, and 1024 bytes fill two sectors, so the file takes rows 4 and 5
  // and touches the first file by one row.
  QTest::newRow("ends on the first sector")
      << 1024 << 0 << 0 << 4 << QList<int>{}
      << QStringLiteral("Its rows 4 to 5 overlap \"first.bin\" at rows 5 to 7.");
  // A file of one sector gets the singular wording, "Its row 7 overlaps", so this row also covers
  // the other form of the message.
  QTest::newRow("starts on the last sector")
      << 512 << 0 << 0 << 7 << QList<int>{}
      << QStringLiteral("Its row 7 overlaps \"first.bin\" at rows 5 to 7.");
  // 5000 / 512 is 9.8, which rounds up to 10 sectors, rows 1 to 10. Neither end lies within the
  // first file, so a check of the end rows alone would miss this overlap.
  QTest::newRow("covers it whole")
      << 5000 << 0 << 0 << 1 << QList<int>{}
      << QStringLiteral("Its rows 1 to 10 overlap \"first.bin\" at rows 5 to 7.");
  // H1 C79 S18 is the last row, 2880, so the second of the two sectors would be row 2881. A file
  // of exactly one sector still fits there, as a later row shows.
  QTest::newRow("runs past the disk's end")
      << 1024 << 1 << 79 << 18 << QList<int>{}
      << QStringLiteral(
             "Its 2 sectors from H1 C79 S18 would run past the last sector of the disk.");
  // One byte over a sector takes a second one: 513 bytes fill rows 8 and 9. The next row shows the
  // opposite edge, where 2048 bytes are exactly four sectors and end at row 4.
  QTest::newRow("directly after") << 513 << 0 << 0 << 8 << Rows(8, 9) << none;
  QTest::newRow("directly before") << 2048 << 0 << 0 << 1 << Rows(1, 4) << none;
  QTest::newRow("on the last sector") << 512 << 1 << 79 << 18 << Rows(2880, 2880) << none;
  // No row could show it: refused in words of its own.
  QTest::newRow("empty file") << 0 << 0 << 1 << 1 << QList<int>{}
                              << QStringLiteral("it is empty: there is nothing to place");
}

void FrmMainTest::placements() {
  QFETCH(int, size);
  QFETCH(int, head);
  QFETCH(int, cylinder);
  QFETCH(int, sector);
  QFETCH(QList<int>, rows);
  QFETCH(QString, why);
  Harness h;
  h.PickInput(h.File("first.bin", 1300));
  h.AddAt(0, 0, 5);
  QCOMPARE(h.OccupiedRows(), Rows(5, 7));
  // The copy and the spy are both taken after the first file is in place, so the checks for a
  // refusal see only what the second add did.
  const Layout before = h.window.CurrentLayout();
  QSignalSpy changed(&h.window.Map(), &QAbstractItemModel::dataChanged);

  h.PickInput(h.File("second.bin", static_cast<size_t>(size)));
  h.AddAt(head, cylinder, sector);

  // An empty file is refused in a single line that names the file, not in the two-line form for
  // lack of space, so it is checked apart from the other refusals.
  if (size == 0) {
    QCOMPARE(h.dialogs.Messages,
             (std::vector<Message>{{"Cannot place \"second.bin\": " + why.toStdString() + ".",
                                    MessageIcon::Critical, "Error"}}));
    QVERIFY(h.window.CurrentLayout() == before);
    QCOMPARE(changed.count(), 0);
    return;
  }
  if (rows.isEmpty()) {
    // The system's own words first, then why.
    QCOMPARE(h.dialogs.Messages,
             (std::vector<Message>{{std::string(kNoSpaceText) + "\n" + why.toStdString(),
                                    MessageIcon::Critical, "Error"}}));
    QVERIFY(h.window.CurrentLayout() == before);
    QCOMPARE(changed.count(), 0);
    return;
  }
  QVERIFY(h.dialogs.Messages.empty());
  QCOMPARE(h.window.CurrentLayout().FileCount(), 2);
  // The second file may lie before the first, which would give 5, 6, 7, 1, 2, 3, 4; sorting brings
  // the rows into map order for the comparison.
  QList<int> expected = Rows(5, 7) + rows;
  std::sort(expected.begin(), expected.end());
  QCOMPARE(h.OccupiedRows(), expected);
  for (int row : rows) QCOMPARE(h.NameAt(row), QStringLiteral("second.bin"));
}

void FrmMainTest::addRefusesWhatIsNoFile_data() {
  QTest::addColumn<QString>("box");     // "$dir" is the test's folder
  QTest::addColumn<QString>("reason");  // empty: nothing is said; "errno N": the system's words
  QTest::newRow("empty box") << ""
                             << "";
  QTest::newRow("only spaces") << "   "
                               << "";
  QTest::newRow("folder") << "$dir"
                          << "it is a folder";
  // The table carries the error number and not its text, because the wording depends on the locale
  // the test runs in.
  const QString missing = QStringLiteral("errno %1").arg(ENOENT);
  QTest::newRow("missing file") << "$dir/missing.bin" << missing;
  QTest::newRow("under a missing folder") << "$dir/nowhere/boot.bin" << missing;
  QTest::newRow("device") << "/dev/null"
                          << "it is not a regular file";
  // Reading this device never reaches an end, so the refusal has to come from the kind of file and
  // not from an attempt to read it whole.
  QTest::newRow("endless device") << "/dev/zero"
                                  << "it is not a regular file";
  // Opening a FIFO for reading normally blocks until someone writes to it, so without a check of
  // the kind first the Add button could hang the window.
  QTest::newRow("FIFO") << "$dir/fifo"
                        << "it is not a regular file";
  QTest::newRow("unreadable") << "$dir/locked.bin" << QStringLiteral("errno %1").arg(EACCES);
  QTest::newRow("picked, then deleted") << "$dir/gone.bin" << missing;
}

// Nothing is placed, and the user is told why in the layout's own words,
// unless the box was left empty.
void FrmMainTest::addRefusesWhatIsNoFile() {
  QFETCH(QString, box);
  QFETCH(QString, reason);
  // In the user's language where the system has it ("No such file or directory").
  if (reason.startsWith(QStringLiteral("errno "))) {
    // mid(6) drops the six characters of "errno " and leaves the number.
    reason = QString::fromLocal8Bit(std::strerror(reason.mid(6).toInt()));
  }
  Harness h;
  const QString dir = Q(h.dir.Path(""));
  QVERIFY(::mkfifo(h.dir.Path("fifo").c_str(), 0600) == 0);
  h.dir.Write("locked.bin", 3);
  // With no permission bits left, even the file's owner can't read it. Root can all the same, so
  // that row is skipped for root.
  QVERIFY(::chmod(h.dir.Path("locked.bin").c_str(), 0) == 0);
  if (box.endsWith(QStringLiteral("locked.bin")) && ::geteuid() == 0) {
    QSKIP("root reads every file");
  }
  // dir ends in a slash. The first replacement takes that slash along with the folder, and the
  // second cuts it off for the row that is the bare folder.
  box.replace(QStringLiteral("$dir/"), dir).replace(QStringLiteral("$dir"), dir.chopped(1));
  // The file has to exist when it is picked and be gone when Add is clicked, which shows that the
  // click looks at the disk afresh and doesn't rely on the pick.
  if (box.endsWith(QStringLiteral("gone.bin"))) {
    h.PickInput(h.File("gone.bin", 100));
    QVERIFY(std::filesystem::remove(box.toStdString()));
  } else {
    Harness::Type(h.window.txtImage, box);
  }
  QCOMPARE(h.window.txtImage->text(), box);
  QSignalSpy changed(&h.window.Map(), &QAbstractItemModel::dataChanged);

  QTest::mouseClick(h.window.cmbAdd, Qt::LeftButton);

  if (reason.isEmpty()) {
    QVERIFY(h.dialogs.Messages.empty());
  } else {
    // The message quotes the path just as it stands in the box, whereas the refusal of an empty
    // file in placements() quotes the bare file name.
    QCOMPARE(h.dialogs.Messages,
             std::vector<Message>{ErrorMessage("Cannot place \"" + box.toStdString() +
                                               "\": " + reason.toStdString() + ".")});
  }
  QCOMPARE(changed.count(), 0);
  QCOMPARE(h.window.CurrentLayout().FileCount(), 0);
  QCOMPARE(h.OccupiedRows(), QList<int>{});
  QCOMPARE(h.window.txtImage->text(), box);
  // A refused add must not mark the layout as changed or leave an undo step behind that would undo
  // nothing.
  QVERIFY(!h.window.HasUnsavedChanges());
  QCOMPARE(h.window.UndoSteps().count(), 0);
}

void FrmMainTest::cancels_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("box");
  // The enum travels as an int, a type Qt Test columns take without registration, and is cast back
  // where the request is compared.
  QTest::addColumn<int>("form");
  QTest::addColumn<QString>("filter");
  QTest::newRow("output picker") << "cmbFile"
                                 << "txtFile" << int(FileForm::Save) << kImageFilterText;
  QTest::newRow("input picker") << "cmbImage"
                                << "txtImage" << int(FileForm::Open) << kInputFilterText;
}

// A cancel keeps what the box held, even a path typed after the last
// pick, and the last pick's name.
void FrmMainTest::cancels() {
  QFETCH(QString, button);
  QFETCH(QString, box);
  QFETCH(int, form);
  QFETCH(QString, filter);
  Harness h;
  auto* picker = h.window.findChild<QPushButton*>(button);
  auto* text = h.window.findChild<QLineEdit*>(box);
  const QString picked = h.File("first.img", 10);
  // The scripted answer has to be queued before the click, because the click opens the dialog and
  // handles its answer.
  h.dialogs.Pick({picked, QStringLiteral("first.img")});
  QTest::mouseClick(picker, Qt::LeftButton);
  QCOMPARE(text->text(), picked);
  const QString title = h.window.FileTitle();
  const QString typed = QStringLiteral("/somewhere/typed by hand.img");
  // The typed path differs from the picked one, so a cancel that put the last pick back, or
  // emptied the box, would show.
  Harness::Type(text, typed);

  h.dialogs.Cancel();
  QTest::mouseClick(picker, Qt::LeftButton);

  QCOMPARE(text->text(), typed);
  QCOMPARE(h.window.FileTitle(), title);
  // Two requests prove that the second click did open the picker; otherwise an unchanged box would
  // prove nothing.
  QCOMPARE(h.dialogs.Requests.size(), size_t{2});
  QCOMPARE(h.dialogs.Requests.back(), (FakeDialogs::Request{FileForm(form), filter}));
  QCOMPARE(h.dialogs.Unscripted, 0);
}

void FrmMainTest::displayName_data() {
  QTest::addColumn<QString>("picked");     // empty: nothing picked
  QTest::addColumn<QStringList>("typed");  // typed into the box after the pick, in turn
  QTest::addColumn<QString>("name");
  QTest::newRow("the picked path") << "a.bin" << QStringList{} << "a.bin";
  QTest::newRow("typed after the pick") << "a.bin" << QStringList{"b.bin"} << "b.bin";
  // The name of the pick must survive typing another path in between, and count again once the box
  // holds the picked path.
  QTest::newRow("typed back to the pick") << "a.bin" << QStringList{"b.bin", "a.bin"} << "a.bin";
  QTest::newRow("typed, nothing picked") << "" << QStringList{"c.bin"} << "c.bin";
}

// The run is named after the file it holds, whether picked or typed; the
// last pick's name is kept for when the box holds that pick again.
void FrmMainTest::displayName() {
  QFETCH(QString, picked);
  QFETCH(QStringList, typed);
  QFETCH(QString, name);
  Harness h;
  // All three files exist in each run, so no name can be right merely because another file is
  // missing. At 600 bytes each fills two sectors, rows 1 and 2.
  for (const char* file : {"a.bin", "b.bin", "c.bin"}) h.File(file, 600);
  const QString dir = Q(h.dir.Path(""));
  if (!picked.isEmpty()) h.PickInput(dir + picked);
  for (const QString& file : typed) Harness::Type(h.window.txtImage, dir + file);

  h.AddAt(0, 0, 1);

  QVERIFY(h.dialogs.Messages.empty());
  QCOMPARE(h.OccupiedRows(), Rows(1, 2));
  QCOMPARE(h.NameAt(1), name);
  QCOMPARE(h.NameAt(2), name);
  QCOMPARE(Q(h.window.CurrentLayout().Entry(1).DisplayName()), name);
  QCOMPARE(Q(h.window.CurrentLayout().Entry(1).Path()), dir + name);
  // FileTitle() follows the pick and not the box: in the row that types b.bin after picking a.bin
  // the run is named b.bin, while this still gives a.bin. It stays empty when nothing was picked.
  QCOMPARE(h.window.FileTitle(), picked);
}

// What the layout model refuses besides an overlap reaches the user as the
// model words it.
void FrmMainTest::refusalsOtherThanOverlapAreShown() {
  Harness h;
  // A path longer than the 256 characters a layout keeps.
  const std::string folder = h.dir.Path(std::string(120, 'a')) + "/" + std::string(120, 'b');
  // The length is spread over two nested folders because common file systems limit a single name
  // to 255 bytes. The two names, the slash between them and "/boot.bin" make 250 characters, and
  // the test folder's own path adds the rest.
  std::filesystem::create_directories(folder);
  const QString path = Q(folder + "/boot.bin");
  { std::ofstream(path.toStdString()) << "boot"; }
  // The file is really there, so a refusal can't be put down to a missing file.
  QVERIFY(FileExists(path));
  Layout scratch;
  // The expected message comes from the same call made on a scratch layout, so the test checks
  // that the window passes it on unaltered and needs no copy of the wording. The check below must
  // come before the report is dereferenced.
  const PlaceResult expected = AddFile(scratch, path.toStdString(), "boot.bin", 0, 0, 1);
  QVERIFY(expected.Report.has_value());

  h.PickInput(path);
  h.AddAt(0, 0, 1);

  QCOMPARE(h.dialogs.Messages, std::vector<Message>{*expected.Report});
  QCOMPARE(h.dialogs.Messages[0].Icon, MessageIcon::Critical);
  QCOMPARE(h.window.CurrentLayout().FileCount(), 0);
  QCOMPARE(h.OccupiedRows(), QList<int>{});
}

void FrmMainTest::fileExists_data() {
  QTest::addColumn<QString>("path");  // "$dir" is the test's folder
  QTest::addColumn<bool>("exists");
  QTest::newRow("regular file") << "$dir/file.bin" << true;
  // Being empty doesn't matter here; it is placing such a file that is refused, as placements()
  // shows.
  QTest::newRow("empty regular file") << "$dir/empty.bin" << true;
  // Letters outside ASCII show that the path survives the conversion between QString and the file
  // system's bytes.
  QTest::newRow("name with spaces and ü") << "$dir/ä file ü.bin" << true;
  QTest::newRow("empty path") << "" << false;
  QTest::newRow("folder") << "$dir" << false;
  QTest::newRow("missing") << "$dir/missing.bin" << false;
  QTest::newRow("device") << "/dev/null" << false;
  QTest::newRow("FIFO") << "$dir/fifo" << false;
  // The file is there and regular but counts as not existing, so a true result also means that it
  // can be read.
  QTest::newRow("unreadable") << "$dir/locked.bin" << false;
}

void FrmMainTest::fileExists() {
  QFETCH(QString, path);
  QFETCH(bool, exists);
  // Only a folder is needed here, as the function under test takes a path and no window is
  // involved.
  TempDir dir;
  dir.Write("file.bin", 700);
  dir.Write("empty.bin", 0);
  dir.Write("ä file ü.bin", 3);
  dir.Write("locked.bin", 3);
  ::chmod(dir.Path("locked.bin").c_str(), 0);
  QVERIFY(::mkfifo(dir.Path("fifo").c_str(), 0600) == 0);
  if (path.endsWith(QStringLiteral("locked.bin")) && ::geteuid() == 0) {
    QSKIP("root reads every file");
  }
  // The slash at the end of the folder is cut off because the paths in the table bring their own
  // after "$dir".
  path.replace(QStringLiteral("$dir"), Q(dir.Path("")).chopped(1));
  QCOMPARE(FileExists(path), exists);
}

}  // namespace sectorsmith

// The macro supplies main(), with the QApplication that widgets need. The moc file is included
// after it because a Q_OBJECT class declared in a source file, not a header, needs its generated
// code compiled along with it.
QTEST_MAIN(sectorsmith::FrmMainTest)
#include "frm_main_test.moc"
