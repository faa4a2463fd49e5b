#include "window/form/frm_main.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPalette>
#include <QSessionManager>
#include <QShortcut>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "files/image/sector_bytes.h"
#include "files/io/file_io.h"
#include "files/store/layout_file.h"
#include "files/store/relink.h"
#include "files/store/stored_paths.h"
#include "files/store/text_layout.h"
#include "layout/base/text.h"
#include "layout/map_notes.h"
#include "window/dialogs/add_refusal.h"
#include "window/dialogs/create_damage.h"
#include "window/form/map_follow.h"
#include "window/form/picker_folders.h"
#include "window/form/step_keys.h"
#include "window/form/window_access.h"
#include "window/map/run_colours.h"

#ifndef SECTORSMITH_VERSION
#error "SECTORSMITH_VERSION must be defined by the build"
#endif

namespace sectorsmith {
namespace {

// Positions and sizes are given in twips; 15 make a pixel at 96 DPI.
constexpr int kTwipsPerPixel = 15;

constexpr int Px(int twips) { return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel; }

constexpr QRect Twips(int left, int top, int width, int height) {
  return {Px(left), Px(top), Px(width), Px(height)};
}

constexpr int kClientWidth = 7125;
constexpr int kClientHeight = 5865;

// The map's columns and their widths in twips, in MapColumn order.
constexpr int kColumnTwips[] = {800, 1500, 2750, 400, 400, 400};
static_assert(std::size(kColumnTwips) == static_cast<size_t>(MapColumn::Count));

// The boxes were drawn for an 8-point dialog font at 96 DPI, 11 pixels
// high, and Liberation Sans has that font's widths. Where it is missing
// and a wider font stands in, the size goes down until every text fits.
constexpr int kFontPixels = 11;
constexpr int kSmallestFontPixels = 8;

QFont DialogFont(int pixels) {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixels);
  return font;
}

template <typename Control>
Control* Make(QWidget* container, const char* name, const QRect& geometry,
              const QString& text = {}) {
  auto* control = new Control(container);
  control->setObjectName(QLatin1String(name));
  control->setGeometry(geometry);
  if constexpr (requires { control->setText(text); }) {
    if (!text.isEmpty()) control->setText(text);
  }
  return control;
}

QComboBox* MakeList(QWidget* container, const char* name, const QRect& geometry, int first,
                    int last) {
  QStringList items;
  for (int item = first; item <= last; ++item) items << QString::number(item);
  auto* list = Make<QComboBox>(container, name, geometry);
  list->addItems(items);  // one insertion, not one per item
  return list;
}

// The path of the one local file that a drag carries; nothing for several
// files, a folder, or anything that is not a local file.
std::optional<QString> DraggedFile(const QMimeData* mime) {
  if (mime == nullptr || !mime->hasUrls()) return std::nullopt;
  const QList<QUrl> urls = mime->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
  const QString path = urls.front().toLocalFile();
  if (path.isEmpty() || QFileInfo(path).isDir()) return std::nullopt;
  return path;
}

bool IsLayoutFile(const QString& path) {
  return QFileInfo(path).suffix().compare(QStringLiteral("dlf"), Qt::CaseInsensitive) == 0 ||
         IsTextLayoutPath(QFile::encodeName(path).toStdString());
}

// The map's cells, as high as their text: the mark on a run (its icon) is
// drawn in the row's height, so that a marked first row, which the view
// measures for all, leaves every row of the map as high as before.
class MapCellDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QSize full = QStyledItemDelegate::sizeHint(option, index);
    QStyleOptionViewItem plain = option;
    initStyleOption(&plain, index);
    plain.features &= ~QStyleOptionViewItem::HasDecoration;
    plain.icon = QIcon();
    const QStyle* style = plain.widget ? plain.widget->style() : QApplication::style();
    const QSize text = style->sizeFromContents(QStyle::CT_ItemViewItem, &plain, {}, plain.widget);
    return {full.width(), text.height()};
  }
};

}  // namespace

// Any .toml is offered: "disk.floppy.toml", the name the desktop knows
// as a text layout, among them.
QString LayoutFileFilter() {
  return QString::fromUtf8(kLayoutFilter.data(), static_cast<qsizetype>(kLayoutFilter.size())) +
         QStringLiteral("|Text layouts (*.toml)|*") +
         QString::fromUtf8(kTextLayoutExtension.data(),
                           static_cast<qsizetype>(kTextLayoutExtension.size()));
}

QIcon ProgramIcon() { return QIcon(QStringLiteral(":/sectorsmith/sectorsmith.svg")); }

bool FileExists(const QString& strFile) {
  return ProbeFile(QFile::encodeName(strFile).toStdString()).Ok();
}

frmMain::frmMain(Dialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      cmd(dialogs),
      outputPause_(new QTimer(this)),
      viewRefresh_(new QTimer(this)) {
  viewRefresh_->setSingleShot(true);
  viewRefresh_->setInterval(0);
  outputPause_->setSingleShot(true);
  outputPause_->setInterval(kOutputPauseMs);
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("Sectorsmith"));
  // The program gives the application its icon once at start-up, and every
  // window shows it; reading the drawing again here would cost a second parse.
  if (QGuiApplication::windowIcon().isNull()) setWindowIcon(ProgramIcon());
  setFixedSize(Px(kClientWidth), Px(kClientHeight));
  // Set before the controls exist, so that they are made with it: told of a
  // new font afterwards, each list box would build its drop-down to pass it on.
  setFont(DialogFont(kFontPixels));
  BuildControls();
  NameControls();
  ColourCaptions();
  FitFont();
  // The mark on a changed file fits its row, which the font decides.
  const int icon = lstFiles->fontMetrics().height() - 2;
  lstFiles->setIconSize(QSize(icon, icon));
  // The runs' tints follow the palette the map is drawn with, which a
  // style sheet may give the map alone.
  Map().SetPalette(lstFiles->palette());
  lstFiles->installEventFilter(this);
  Form_Load();

  connect(cmbFile, &QPushButton::clicked, this, &frmMain::cmbFile_Click);
  connect(cmbImage, &QPushButton::clicked, this, &frmMain::cmbImage_Click);
  connect(cmbAdd, &QPushButton::clicked, this, &frmMain::cmbAdd_Click);
  connect(cmbRem, &QPushButton::clicked, this, &frmMain::cmbRem_Click);
  connect(cmbCreate, &QPushButton::clicked, this, &frmMain::cmbCreate_Click);
  connect(cmbSave, &QPushButton::clicked, this, &frmMain::cmbSave_Click);
  connect(cmbLoad, &QPushButton::clicked, this, &frmMain::cmbLoad_Click);
  connect(lstFiles, &QAbstractItemView::doubleClicked, this, &frmMain::lstFiles_DblClick);
  // The user's own choice only: a double-click on the map sets the lists
  // from a row that shows already.
  for (QComboBox* list : {cboHead, cboCyl, cboSector}) {
    connect(list, &QComboBox::activated, this, &frmMain::ShowChosenAddress);
  }
  // Only the user's own edits wait for a pause; a path set by a picker, a
  // Load or an undo is read at once where it is set.
  connect(txtFile, &QLineEdit::textEdited, outputPause_, qOverload<>(&QTimer::start));
  connect(txtFile, &QLineEdit::textChanged, &document_, &LayoutDocument::SetOutput);
  connect(&document_, &LayoutDocument::OutputChanged, this, &frmMain::ShowOutput);
  connect(outputPause_, &QTimer::timeout, &document_, &LayoutDocument::ReadOutputImage);
  // Read for any reason, the image needs no read pending from the typing before.
  connect(&document_, &LayoutDocument::OutputRead, outputPause_, &QTimer::stop);
  // The sector view follows the map's current row and whatever changes
  // the bytes there: the files placed, the output image, its reading.
  mapMenu_ = std::make_unique<QMenu>();
  mapMenu_->setObjectName(QStringLiteral("mapMenu"));
  connect(mapMenu_->addAction(QStringLiteral("&Sector view")), &QAction::triggered, this,
          &frmMain::ShowSectorView);
  lstFiles->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lstFiles, &QWidget::customContextMenuRequested, this, &frmMain::OpenMapMenu);
  connect(lstFiles->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &frmMain::RefreshSectorView);
  connect(&Map(), &QAbstractItemModel::dataChanged, this, &frmMain::RefreshSectorView);
  connect(&Map(), &QAbstractItemModel::modelReset, this, &frmMain::RefreshSectorView);
  connect(&document_, &LayoutDocument::OutputRead, this, &frmMain::RefreshSectorView);
  connect(viewRefresh_, &QTimer::timeout, this, &frmMain::FillSectorView);
  connect(&document_, &LayoutDocument::Changed, this, [this] {
    ShowFormat();
    emit HeldRecordsChanged(HeldCount());
  });
  BindKeys();
  BindStepKeys();
#if QT_CONFIG(sessionmanager)
  connect(qGuiApp, &QGuiApplication::commitDataRequest, this, &frmMain::CommitSessionData);
#endif

  setAcceptDrops(true);
  // The path boxes take dropped text themselves; a dropped file goes to
  // the window instead of landing there as a URL.
  txtFile->installEventFilter(this);
  txtImage->installEventFilter(this);
}

void frmMain::SetOutputPause(int ms) { outputPause_->setInterval(ms); }

bool frmMain::OutputPauseRunning() const { return outputPause_->isActive(); }

void frmMain::BuildControls() {
  // Frames first, so that the buttons standing in the window are drawn over them.
  Frame1 = Make<QGroupBox>(this, "Frame1", Twips(60, 60, 6975, 795));
  Frame1->setTitle(QStringLiteral("Output file"));
  txtFile = Make<QLineEdit>(Frame1, "txtFile", Twips(180, 300, 6195, 315));

  Frame2 = Make<QGroupBox>(this, "Frame2", Twips(60, 900, 6975, 4755));
  Frame2->setTitle(QStringLiteral("Image format"));
  Label1 = Make<MnemonicLabel>(Frame2, "Label1", Twips(180, 300, 2775, 195),
                               QStringLiteral("Select a file to add to the raw image:"));
  txtImage = Make<QLineEdit>(Frame2, "txtImage", Twips(180, 540, 6195, 315));
  // The three lists and their labels stand in a strip of their own in the
  // frame, where they are placed as in the frame: a screen reader is told
  // that a control whose parent is a frame is labelled by the frame's
  // caption as well as by its own label.
  auto* lists = Make<QWidget>(Frame2, "addressLists", Twips(180, 960, 4395, 555));
  const auto inLists = [lists](const QRect& inFrame) { return inFrame.translated(-lists->pos()); };
  Label4 = Make<MnemonicLabel>(lists, "Label4", inLists(Twips(180, 960, 675, 195)),
                               QStringLiteral("Head:"));
  Label3 = Make<MnemonicLabel>(lists, "Label3", inLists(Twips(1680, 960, 675, 195)),
                               QStringLiteral("Cylinder:"));
  Label2 = Make<MnemonicLabel>(lists, "Label2", inLists(Twips(3180, 960, 675, 195)),
                               QStringLiteral("Sector:"));
  cboHead = MakeList(lists, "cboHead", inLists(Twips(180, 1200, 1395, 315)), 0, kHeads - 1);
  cboCyl = MakeList(lists, "cboCyl", inLists(Twips(1680, 1200, 1395, 315)), 0, kCylinders - 1);
  cboSector =
      MakeList(lists, "cboSector", inLists(Twips(3180, 1200, 1395, 315)), 1, kSectorsPerTrack);

  lstFiles = Make<QTreeView>(Frame2, "lstFiles", Twips(180, 1740, 6615, 2235));
  lstFiles->setModel(&Map());
  lstFiles->setItemDelegate(new MapCellDelegate(lstFiles));
  lstFiles->setRootIsDecorated(false);
  lstFiles->setItemsExpandable(false);
  lstFiles->setUniformRowHeights(true);  // 2880 rows open and scroll without measuring each
  lstFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  lstFiles->setSelectionMode(QAbstractItemView::SingleSelection);
  lstFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lstFiles->setAllColumnsShowFocus(true);
  lstFiles->header()->setStretchLastSection(false);
  lstFiles->header()->setSectionsMovable(false);
  // Left to itself, the header keeps every column as wide as the font's
  // widest glyph, which a stand-in font can make wider than H, C and S.
  lstFiles->header()->setMinimumSectionSize(
      Px(*std::min_element(std::begin(kColumnTwips), std::end(kColumnTwips))));
  for (int column = 0; column < static_cast<int>(MapColumn::Count); ++column) {
    lstFiles->setColumnWidth(column, Px(kColumnTwips[column]));
  }

  Label5 = Make<QLabel>(
      Frame2, "Label5", Twips(180, 4440, 5655, 195),
      QStringLiteral("Sectorsmith " SECTORSMITH_VERSION " - raw 1.44 MB floppy image composer"));

  cmbFile = Make<QPushButton>(this, "cmbFile", Twips(6480, 360, 375, 315), QStringLiteral("..."));
  cmbImage =
      Make<QPushButton>(this, "cmbImage", Twips(6480, 1440, 375, 315), QStringLiteral("..."));
  cmbRem =
      Make<MnemonicButton>(this, "cmbRem", Twips(4740, 2100, 1035, 315), QStringLiteral("Remove"));
  cmbAdd =
      Make<MnemonicButton>(this, "cmbAdd", Twips(5820, 2100, 1035, 315), QStringLiteral("Add"));
  cmbLoad =
      Make<MnemonicButton>(this, "cmbLoad", Twips(240, 4920, 1335, 375), QStringLiteral("Load..."));
  cmbSave = Make<MnemonicButton>(this, "cmbSave", Twips(1620, 4920, 1335, 375),
                                 QStringLiteral("Save..."));
  cmbCreate = Make<MnemonicButton>(this, "cmbCreate", Twips(5520, 4920, 1335, 375),
                                   QStringLiteral("Create file!"));
  pb = Make<QProgressBar>(this, "pb", Twips(60, 5700, 6975, 135));
  pb->setTextVisible(false);

  // Tab runs down the window as the eye reads it, each picker after its box.
  QWidget* const order[] = {txtFile, cmbFile, txtImage, cmbImage, cboHead, cboCyl,   cboSector,
                            cmbRem,  cmbAdd,  lstFiles, cmbLoad,  cmbSave, cmbCreate};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void frmMain::ColourCaptions() {
  constexpr QPalette::ColorGroup kShown[] = {QPalette::Active, QPalette::Inactive};
  const QPalette plain = palette();
  for (QGroupBox* frame : {Frame1, Frame2}) {
    QPalette captions = frame->palette();
    for (QPalette::ColorGroup group : kShown) {
      // A caption stands on the window's own background.
      captions.setColor(group, QPalette::WindowText,
                        CaptionColour(plain.color(group, QPalette::Window)));
    }
    frame->setPalette(captions);
    // A frame hands its palette down; its labels keep the window's colour.
    for (QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      QPalette own = child->palette();
      for (QPalette::ColorGroup group : kShown) {
        own.setColor(group, QPalette::WindowText, plain.color(group, QPalette::WindowText));
      }
      child->setPalette(own);
    }
  }

  QPalette grey = Label5->palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    grey.setColor(group, QPalette::WindowText, VersionTextColour(plain, QPalette::Active));
  }
  Label5->setPalette(grey);
  Label5->setEnabled(false);
}

void frmMain::FitFont() {
  // A style sheet gives each control its font as it polishes it, and from
  // then on a font set on the window no longer reaches the controls inside
  // the frames: there each control is told, after the sheet has had its say,
  // and a sheet that names a font still wins where it names one.
  const bool sheet = !qApp->styleSheet().isEmpty();
  const auto apply = [&](int pixels) {
    setFont(DialogFont(pixels));
    if (!sheet) return;
    // Twice: told of a font, a list builds its drop-down, which the second
    // round reaches.
    for (int round = 0; round < 2; ++round) {
      for (QWidget* control : findChildren<QWidget*>()) control->setFont(font());
    }
  };
  if (sheet) {
    ensurePolished();
    apply(kFontPixels);
  }
  for (int pixels = kFontPixels; pixels > kSmallestFontPixels && !TextsFit();) apply(--pixels);
}

bool frmMain::TextsFit() const {
  for (const QLabel* label : findChildren<QLabel*>()) {
    const QSize needed = label->sizeHint();
    if (needed.width() > label->width() || needed.height() > label->height()) return false;
  }
  for (const QPushButton* button : findChildren<QPushButton*>()) {
    const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    if (button->fontMetrics().horizontalAdvance(button->text()) + 2 * margin > button->width()) {
      return false;
    }
  }
  for (const QGroupBox* frame : {Frame1, Frame2}) {
    if (frame->fontMetrics().horizontalAdvance(frame->title()) > frame->width()) return false;
  }
  const QHeaderView* header = lstFiles->header();
  for (int column = 0; column < header->count(); ++column) {
    if (header->sectionSizeHint(column) > header->sectionSize(column)) return false;
  }
  return true;
}

void frmMain::Form_Load() {
  cboHead->setCurrentText(QStringLiteral("0"));
  cboCyl->setCurrentText(QStringLiteral("0"));
  cboSector->setCurrentText(QStringLiteral("1"));
  document_.StartEmpty();
  strFileTitle.clear();
  pb->setRange(0, 100);
  pb->setValue(0);
}

void frmMain::BindKeys() {
  // Only while the map has the focus, so that Delete still deletes text in
  // the boxes.
  auto* remove = new QShortcut(QKeySequence(Qt::Key_Delete), lstFiles);
  remove->setContext(Qt::WidgetShortcut);
  connect(remove, &QShortcut::activated, this, &frmMain::cmbRem_Click);
  connect(txtImage, &QLineEdit::returnPressed, this, &frmMain::cmbAdd_Click);

  // The keyboard's ways to the map's menu, about the current row: the
  // menu key comes as a context menu event of its own (eventFilter).
  auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), lstFiles);
  menuKey->setContext(Qt::WidgetShortcut);
  connect(menuKey, &QShortcut::activated, this, &frmMain::OpenMapMenuAtCurrentRow);

  // Return on a row does what a double-click does; the buttons' Alt keys
  // are their own (NameControls).
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* take = new QShortcut(QKeySequence(key), lstFiles);
    take->setContext(Qt::WidgetShortcut);
    connect(take, &QShortcut::activated, this,
            [this] { lstFiles_DblClick(lstFiles->currentIndex()); });
  }
}

bool frmMain::event(QEvent* event) {
  // Back from other work, which may have changed or deleted an input or
  // the output image.
  if (event->type() == QEvent::WindowActivate) document_.Recheck();
  // A desktop that turns dark (or light) while the program runs: the
  // captions' red and the frames' labels are picked for the new palette.
  if (event->type() == QEvent::PaletteChange) ColourCaptions();
  return QWidget::event(event);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lstFiles) {
    if (event->type() == QEvent::PaletteChange) Map().SetPalette(lstFiles->palette());
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
      OpenMapMenuAtCurrentRow();
      return true;
    }
    return QWidget::eventFilter(watched, event);
  }
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
      if (AcceptDrag(static_cast<QDragMoveEvent*>(event))) return true;
      break;
    case QEvent::Drop:
      if (AcceptDrop(static_cast<QDropEvent*>(event))) return true;
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void frmMain::dragEnterEvent(QDragEnterEvent* event) { AcceptDrag(event); }

void frmMain::dragMoveEvent(QDragMoveEvent* event) { AcceptDrag(event); }

void frmMain::dropEvent(QDropEvent* event) { AcceptDrop(event); }

bool frmMain::AcceptDrag(QDragMoveEvent* event) {
  // Always a copy: a move would let the source delete the file.
  if (!DraggedFile(event->mimeData()) || !(event->possibleActions() & Qt::CopyAction)) {
    event->ignore();
    return false;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  return true;
}

bool frmMain::AcceptDrop(QDropEvent* event) {
  const std::optional<QString> path = DraggedFile(event->mimeData());
  if (!path || !(event->possibleActions() & Qt::CopyAction)) {
    event->ignore();
    return false;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  if (IsLayoutFile(*path)) {
    // After the drop has ended: Load may show message boxes, and the
    // program the file came from waits until the drop returns.
    QMetaObject::invokeMethod(
        this, [this, file = *path] { LoadDroppedLayout(file); }, Qt::QueuedConnection);
    return true;
  }
  txtImage->setText(*path);
  strFileTitle = QFileInfo(*path).fileName();
  pickedInput_ = *path;
  return true;
}

void frmMain::cmbFile_Click() {
  // A cancel leaves the box as it was: it may hold a path the user typed.
  if (const std::optional<PickedFile> picked =
          cmd.ShowSave(kImageFilter, PickerFolder(kOutputPicker))) {
    RememberPickerFolder(kOutputPicker, picked->Path);
    txtFile->setText(picked->Path);
    document_.ReadOutputImage();
  }
}

void frmMain::cmbImage_Click() {
  if (const std::optional<PickedFile> picked =
          cmd.ShowOpen(kInputFilter, PickerFolder(kInputPicker))) {
    RememberPickerFolder(kInputPicker, picked->Path);
    txtImage->setText(picked->Path);
    strFileTitle = picked->Title;
    pickedInput_ = picked->Path;
  }
}

void frmMain::cmbAdd_Click() {
  const QString typed = txtImage->text();
  // A box left empty asks for nothing; any other path is placed or refused
  // with the reason, a file that is not there included.
  if (typed.trimmed().isEmpty()) return;
  const PlaceResult result =
      document_.Add(typed, DisplayNameFor(typed), cboHead->currentText().toInt(),
                    cboCyl->currentText().toInt(), cboSector->currentText().toInt());
  if (result.Report) cmd.ShowMessage(AddRefusal(result));
  if (!result.Placed()) return;
  if (const std::optional<int> row = RowOfAddress(CurrentLayout().Format(), CurrentLayout().Entry(result.Slot).Start())) {
    ShowMapRow(*lstFiles, Map(), *row, false);
  }
}

void frmMain::cmbRem_Click() { document_.Remove(SelectedRow()); }

void frmMain::cmbCreate_Click() {
  // No file whose name holds a backslash is made from a Windows path.
  if (const std::string problem = document_.OutputProblem(); !problem.empty()) {
    cmd.ShowMessage(ErrorMessage(problem));
    return;
  }
  // Records not placed are not written: said before anything else.
  if (HeldCount() > 0 &&
      !cmd.AskCreateWithHeld(QString::fromStdString(HeldRecordsText(CurrentLayout())))) {
    return;
  }
  // The marks first, so that the map shows what Create is about to refuse
  // and what it is about to overwrite.
  document_.Recheck();
  // Damage the marks tell of is written only when the user says so.
  bool keepBlock = false;
  if (const CreateDamage damage = FindCreateDamage(document_.DamageOfCreate(), CurrentLayout());
      !damage.Empty()) {
    switch (cmd.AskDamage(damage.Text(), damage.CanKeepBlock)) {
      case DamageAnswer::KeepParameterBlock:
        keepBlock = damage.CanKeepBlock;
        break;
      case DamageAnswer::CreateAnyway:
        break;
      case DamageAnswer::Cancel:
        return;
    }
  }
  pb->setRange(1, CurrentLayout().RowCount());
  // setValue repaints the bar at once, and only when the drawn bar moves.
  const auto progress = [this](int row) { pb->setValue(row); };
  WriteAnswers answers{.Force = false, .KeepBlock = keepBlock};
  CreateResult result = document_.Create(progress, answers);
  // A disk that may be no floppy is written only when the user says so.
  if (result.MayForce) {
    if (!cmd.AskWriteDisk(QString::fromStdString(result.ForceQuestion))) return;
    answers.Force = true;
    result = document_.Create(progress, answers);
  }
  // The image as Create left it, written or not.
  document_.ReadOutputImage();
  if (!result.Report) return;
  cmd.ShowMessage(*result.Report);
  // A failure leaves the bar where the write stopped.
  if (result.Created()) pb->setValue(1);
}

void frmMain::cmbSave_Click() { SaveLayoutSteps(); }

bool frmMain::SaveLayoutSteps() {
  QString target;
  for (;;) {
    const std::optional<PickedFile> picked =
        cmd.ShowSave(LayoutFileFilter(), PickerFolder(kLayoutPicker));
    if (!picked) return false;
    RememberPickerFolder(kLayoutPicker, picked->Path);
    target = picked->Path;
    // No kind named: a .dlf, which only a 1.44M layout can be, else a text
    // layout by the name the desktop knows.
    if (QFileInfo(target).suffix().isEmpty()) {
      target += CurrentLayout().Format() == kFloppy144 ? QStringLiteral(".dlf")
                                                       : QStringLiteral(".floppy.toml");
    }
    // A folder is no file to replace: Save then says why it cannot write.
    // A "no" goes back to the picker, as a file dialog's own question does.
    const QFileInfo existing(target);
    if (!(existing.exists() || existing.isSymLink()) || existing.isDir()) break;
    if (cmd.AskReplace(target)) break;
  }
  const SaveResult result = document_.Save(target);
  if (result.Report) cmd.ShowMessage(*result.Report);
  if (result.Saved()) emit LayoutFileUsed(target);
  return result.Saved();
}

void frmMain::cmbLoad_Click() {
  if (!MayDropChanges()) return;
  // A cancel keeps the layout: it may be work that was never saved.
  const std::optional<PickedFile> picked =
      cmd.ShowOpen(LayoutFileFilter(), PickerFolder(kLayoutPicker));
  if (!picked) return;
  RememberPickerFolder(kLayoutPicker, picked->Path);
  LoadLayoutFrom(picked->Path);
}

void frmMain::LoadDroppedLayout(const QString& path) { OpenLayout(path); }

void frmMain::OpenLayout(const QString& path) {
  if (MayDropChanges()) LoadLayoutFrom(path);
}

void frmMain::NewLayout() {
  if (MayDropChanges()) document_.New();
}

void frmMain::LoadLayoutFrom(const QString& path) {
  const LoadOutcome outcome = document_.Load(path);
  // Before the reports, so that the map behind them shows what came in.
  if (const std::optional<int> row =
          outcome.Loaded ? FirstPlacedRow(CurrentLayout()) : std::nullopt) {
    ShowMapRow(*lstFiles, Map(), *row, false);
  }
  if (!outcome.Loaded) {
    for (const Message& report : outcome.Reports) cmd.ShowMessage(report);
    return;
  }
  // An overlap is told in Add's own words, as it happens. Every record
  // refused is held, and the one list of them stands for the gathered
  // report of the rest, with what was found elsewhere above it.
  for (size_t i = 0; i < outcome.RecordReports; ++i) {
    const Message& report = outcome.Reports[i];
    const bool overlap = std::any_of(
        outcome.Records.begin(), outcome.Records.end(), [&](const LoadedRecord& record) {
          return record.Result.Refused == Refusal::NoSpace && record.Result.Report == report;
        });
    if (overlap || HeldCount() == 0) cmd.ShowMessage(report);
  }
  const QString notes = QString::fromStdString(document_.LoadNotes());
  if (HeldCount() > 0) {
    ShowHeldRecords(notes);
  } else if (!notes.isEmpty()) {
    cmd.ShowMessage({notes.toStdString(), MessageIcon::Information, "Load"});
  }
  for (size_t i = outcome.RecordReports; i < outcome.Reports.size(); ++i) {
    cmd.ShowMessage(outcome.Reports[i]);
  }
  emit LayoutFileUsed(path);
}

void frmMain::ShowFormat() {
  const DiskFormat& format = CurrentLayout().Format();
  Frame2->setTitle(!document_.KeptText() && format == kFloppy144
                       ? QStringLiteral("Image format")
                       : QStringLiteral("Image format: %1")
                             .arg(QString::fromStdString(FormatText(format))));
  // The lists offer the format's addresses, each keeping its choice while
  // the new format has it.
  const struct {
    QComboBox* List;
    int First;
    int Last;
  } lists[] = {{cboHead, 0, format.Heads - 1},
               {cboCyl, 0, format.Cylinders - 1},
               {cboSector, 1, format.SectorsPerTrack}};
  for (const auto& list : lists) {
    if (list.List->count() == list.Last - list.First + 1) continue;
    const QString chosen = list.List->currentText();
    QStringList items;
    for (int item = list.First; item <= list.Last; ++item) items << QString::number(item);
    list.List->clear();
    list.List->addItems(items);
    const int kept = list.List->findText(chosen);
    list.List->setCurrentIndex(kept >= 0 ? kept : 0);
  }
  emit FormatShown();
}

void frmMain::ChooseFormat() {
  const std::optional<DiskFormat> chosen = cmd.ChooseFormat(CurrentLayout().Format());
  if (!chosen || !MayDropChanges()) return;
  document_.New(*chosen);
}

void frmMain::ShowHeldRecords(const QString& notes) {
  while (HeldCount() > 0) {
    QList<HeldLine> lines;
    for (const HeldRecord& record : CurrentLayout().Held()) {
      lines.append({QString::fromStdString(std::string(ChosenName(record.File, record.FileName))),
                    QString::fromStdString(record.File), QString::fromStdString(record.Reason)});
    }
    const HeldAnswer answer = cmd.ShowHeld(notes, lines);
    switch (answer.Action) {
      case HeldAction::Close:
        return;
      case HeldAction::FindMissing:
        FindMissingFiles();
        return;
      case HeldAction::Remove:
        if (answer.Record < 0 || answer.Record >= HeldCount()) return;
        document_.DropHeld(static_cast<size_t>(answer.Record));
        break;
    }
  }
}

void frmMain::FindMissingFiles() {
  if (HeldCount() == 0) return;
  // Files that moved with their layout are most often below its folder.
  const std::string& layoutFile = document_.LayoutFile();
  const QString start = layoutFile.empty()
                            ? QString()
                            : QFileInfo(QFile::decodeName(layoutFile.c_str())).absolutePath();
  const std::optional<QString> folder = cmd.ShowFolder(start);
  if (!folder) return;
  const FolderSearch search(QFile::encodeName(*folder).toStdString());
  if (!search.Error().empty()) {
    cmd.ShowMessage(ErrorMessage("Cannot search for the missing files: " + search.Error() + "."));
    return;
  }
  const std::vector<HeldSearch> found = SearchHeld(CurrentLayout(), search);
  QList<FoundMatch> matches;
  bool anyMatch = false;
  for (const HeldSearch& each : found) {
    const HeldRecord& record = CurrentLayout().Held()[each.Held];
    FoundMatch match{QString::fromStdString(std::string(ChosenName(record.File, record.FileName))),
                     QString::fromStdString(record.File),
                     {},
                     0,
                     {},
                     QString::fromStdString(each.NotTaken)};
    if (const std::string offered = each.Offered(); !offered.empty()) {
      match.Found = QFile::decodeName(offered.c_str());
      match.Size = QFileInfo(match.Found).size();
    } else {
      for (const std::string& candidate : each.Matches) {
        match.Candidates << QFile::decodeName(candidate.c_str());
      }
    }
    anyMatch = anyMatch || !each.Matches.empty();
    matches << match;
  }
  const QString cutShort = QString::fromStdString(search.CutShort());
  if (!anyMatch) {
    std::string text = "No file in " + Quoted(search.Folder()) +
                       " or below it has the name of a record not placed.";
    if (!cutShort.isEmpty()) text += "\n" + cutShort.toStdString();
    cmd.ShowMessage({text, MessageIcon::Information, "Find the missing files"});
    return;
  }
  const std::optional<QList<int>> ticked = cmd.ChooseMatches(*folder, cutShort, matches);
  if (!ticked || ticked->isEmpty()) return;
  std::vector<RelinkChoice> choices;
  for (const int row : *ticked) {
    if (row < 0 || row >= matches.size() || !matches[row].Takeable()) continue;
    choices.push_back({found[static_cast<size_t>(row)].Held,
                       QFile::encodeName(matches[row].Found).toStdString()});
  }
  const RelinkResult result = document_.Relink(std::move(choices));
  if (result.FirstSlot != 0) {
    if (const std::optional<int> row =
            RowOfAddress(CurrentLayout().Format(), CurrentLayout().Entry(result.FirstSlot).Start())) {
      ShowMapRow(*lstFiles, Map(), *row, false);
    }
  }
  if (result.Refusals.empty()) return;
  // One box for every file that no longer fits, each with Add's words.
  std::string text;
  for (const RelinkResult::Refused& refused : result.Refusals) {
    if (!text.empty()) text += "\n\n";
    text += "Found at " + Quoted(refused.Found) + ":\n" + AddRefusal(refused.Result).Text;
  }
  cmd.ShowMessage(ErrorMessage(text));
}

void frmMain::ShowChosenAddress() {
  const std::optional<int> row =
      RowOfAddress(CurrentLayout().Format(),
                   {cboHead->currentText().toInt(), cboCyl->currentText().toInt(),
                    cboSector->currentText().toInt()});
  if (row) ShowMapRow(*lstFiles, Map(), *row, true);
}

void frmMain::SetCreateChoices(const WriteChoices& choices) {
  document_.SetChoices(choices);
  RefreshSectorView();
}

void frmMain::OpenMapMenu(const QPoint& at) {
  const QModelIndex index = lstFiles->indexAt(at);
  if (!index.isValid()) return;
  // The menu is about the row clicked, as the view it opens shows.
  lstFiles->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  mapMenu_->popup(lstFiles->viewport()->mapToGlobal(at));
}

void frmMain::OpenMapMenuAtCurrentRow() {
  QModelIndex current = lstFiles->currentIndex();
  if (!current.isValid()) current = lstFiles->indexAt({0, 0});
  if (!current.isValid()) return;
  lstFiles->scrollTo(current);
  // Below the row's start, where the eye already is.
  const QRect row = lstFiles->visualRect(current.siblingAtColumn(0));
  OpenMapMenu({row.left() + row.height() / 2, row.center().y()});
}

void frmMain::ShowFileSystem() {
  if (fileSystemView_ == nullptr) {
    fileSystemView_ = new FileSystemWindow(document_, cmd, this);
    // Its boxes keep their own typing's undo, as the form's path boxes do.
    new StepKeys(fileSystemView_, document_.UndoSteps(),
                 {fileSystemView_->txtLabel, fileSystemView_->txtSerial, fileSystemView_->txtOem});
  }
  fileSystemView_->show();
  fileSystemView_->raise();
  fileSystemView_->activateWindow();
}

void frmMain::ShowSectorView() {
  if (sectorView_ == nullptr) {
    sectorView_ = new SectorView(this);
    connect(sectorView_, &SectorView::Activated, this, &frmMain::RefreshSectorView);
  }
  // Each time it opens, beside the window as it stands now.
  if (!sectorView_->isVisible()) sectorView_->OpenBeside(*window());
  sectorView_->show();
  FillSectorView();
  sectorView_->raise();
  sectorView_->activateWindow();
}

void frmMain::RefreshSectorView() {
  if (sectorView_ != nullptr && sectorView_->isVisible()) viewRefresh_->start();
}

void frmMain::FillSectorView() {
  if (sectorView_ == nullptr || !sectorView_->isVisible()) return;
  const QModelIndex current = lstFiles->currentIndex();
  const int row = current.isValid() ? SectorMapModel::MapRow(current) : 1;
  const Layout& layout = CurrentLayout();
  const std::string output = document_.OutputToWrite();
  const SectorBytes bytes = WouldWrite(layout, row, output, document_.WriteOptions());
  QString occupant;
  if (bytes.Slot != 0) {
    const FileEntry& entry = layout.Entry(bytes.Slot);
    const RowRange run = layout.RunOf(bytes.Slot);
    occupant = QStringLiteral("\"%1\" (%2), sector %3 of %4 of its run.")
                   .arg(QString::fromStdString(OneLine(entry.DisplayName())),
                        QString::fromStdString(OneLine(layout.InputPath(bytes.Slot))))
                   .arg(row - run.First + 1)
                   .arg(run.Count());
  }
  sectorView_->Show(bytes, occupant,
                    output.empty() ? QString() : QString::fromStdString(layout.Resolve(output)));
}

void frmMain::lstFiles_DblClick(const QModelIndex& index) {
  if (!index.isValid()) return;
  // The row's own sector, wherever in a run it lies: ready for Add.
  const std::optional<SectorAddress> at =
      AddressOfRow(CurrentLayout().Format(), SectorMapModel::MapRow(index));
  if (!at) return;
  cboHead->setCurrentText(QString::number(at->Head));
  cboCyl->setCurrentText(QString::number(at->Cylinder));
  cboSector->setCurrentText(QString::number(at->Sector));
}

QString frmMain::DisplayNameFor(const QString& path) const {
  if (!strFileTitle.isEmpty() && path == pickedInput_) return strFileTitle;
  return QFileInfo(path).fileName();
}

std::optional<int> frmMain::SelectedRow() const {
  const QModelIndexList rows = lstFiles->selectionModel()->selectedRows();
  if (rows.isEmpty()) return std::nullopt;
  return SectorMapModel::MapRow(rows.first());
}

void frmMain::BindStepKeys() {
  stepKeys_ = new StepKeys(this, document_.UndoSteps(), {txtFile, txtImage});
  // One binding for the whole program, so that the key also ends it from
  // the sector view, the manual, or a menu bar left open by Escape; a
  // second binding anywhere would make the key answer neither.
  quit_ = new QAction(QStringLiteral("&Quit"), this);
  quit_->setObjectName(QStringLiteral("quit"));
  quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quit_->setShortcutContext(Qt::ApplicationShortcut);
  addAction(quit_);
  connect(quit_, &QAction::triggered, this, [this] { window()->close(); });
}

void frmMain::ShowOutput(const QString& text) { txtFile->setText(text); }

bool frmMain::MayDropChanges() {
  if (!HasUnsavedChanges()) return true;
  switch (cmd.AskUnsaved()) {
    case UnsavedAnswer::Save:
      return SaveLayoutSteps();
    case UnsavedAnswer::Discard:
      return true;
    case UnsavedAnswer::Cancel:
      break;
  }
  return false;
}

void frmMain::closeEvent(QCloseEvent* event) {
  // Asked already as the session ended, and nothing changed since.
  const bool letGo = letGo_ && document_.KeptNow() == *letGo_;
  if (letGo || MayDropChanges()) {
    event->accept();
  } else {
    event->ignore();
  }
}

void frmMain::CommitSessionData(QSessionManager& manager) {
#if QT_CONFIG(sessionmanager)
  if (!HasUnsavedChanges()) return;
  // Without leave to ask there is no one to choose a layout file: the
  // session manager ends the program as it sees fit.
  if (!manager.allowsInteraction()) return;
  const bool mayEnd = MayDropChanges();
  manager.release();
  if (!mayEnd) {
    manager.cancel();
    return;
  }
  letGo_ = document_.KeptNow();
#else
  (void)manager;
#endif
}

}  // namespace sectorsmith
