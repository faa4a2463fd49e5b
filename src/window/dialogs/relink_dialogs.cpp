#include "window/dialogs/relink_dialogs.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>
#include <algorithm>

namespace sectorsmith {
namespace {

// A cell that shows its text and nothing else: not editable, and for a
// cell that is no choice, not selectable either.
QTableWidgetItem* Cell(const QString& text, Qt::ItemFlags flags = Qt::ItemIsEnabled) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(flags);
  // Paths may be longer than the column, which cuts them short: the whole
  // text on hovering, and for a screen reader.
  item->setToolTip(text);
  item->setData(Qt::AccessibleTextRole, text);
  return item;
}

// Keeps every column of a table in sight: while the columns' texts fit
// beside each other each column is as wide as its text; otherwise the
// widest give way, to one width for all of them, and their texts are cut
// short in the middle, which keeps a path's file name.
void FitColumns(QTableWidget* table) {
  QHeaderView* header = table->horizontalHeader();
  const int columns = header->count();
  if (columns == 0) return;
  // Public as a view's, protected as a table's.
  const QAbstractItemView* view = table;
  QList<int> wanted;
  for (int column = 0; column < columns; ++column) {
    wanted << std::max(view->sizeHintForColumn(column), header->sectionSizeHint(column));
  }
  const int room = table->viewport()->width();
  const auto total = [&](int limit) {
    int sum = 0;
    for (const int width : wanted) sum += std::min(width, limit);
    return sum;
  };
  // The one width that the widest columns share so that all fit.
  int cap = *std::max_element(wanted.begin(), wanted.end());
  while (cap > 1 && total(cap) > room) --cap;
  int used = 0;
  for (int column = 0; column < columns; ++column) {
    int width = std::min(wanted[column], cap);
    // What is left over goes to the last column, as wide as the table.
    if (column == columns - 1) width = std::max(width, room - used);
    header->resizeSection(column, width);
    used += width;
  }
}

// Fits the columns again each time the table changes size.
class ColumnFit final : public QObject {
 public:
  explicit ColumnFit(QTableWidget* table) : QObject(table), table_(table) {
    table->viewport()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) FitColumns(table_);
    return QObject::eventFilter(watched, event);
  }

 private:
  QTableWidget* table_;
};

QTableWidget* MakeTable(QWidget* parent, const char* name, const QStringList& headings, int rows) {
  auto* table = new QTableWidget(rows, static_cast<int>(headings.size()), parent);
  table->setObjectName(QLatin1String(name));
  table->setHorizontalHeaderLabels(headings);
  table->verticalHeader()->hide();
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setWordWrap(false);
  // Tab goes on to the buttons; the arrows walk the cells.
  table->setTabKeyNavigation(false);
  table->setTextElideMode(Qt::ElideMiddle);
  table->horizontalHeader()->setStretchLastSection(false);
  new ColumnFit(table);
  return table;
}

QLabel* PlainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Names may hold '<' or '&'; they are shown as they are.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

HeldRecordsDialog::HeldRecordsDialog(const QString& notes, const QList<HeldLine>& records,
                                     QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("heldRecords"));
  setWindowTitle(QStringLiteral("Records not placed"));
  auto* layout = new QVBoxLayout(this);
  if (!notes.isEmpty()) layout->addWidget(PlainLabel(notes, this));
  layout->addWidget(PlainLabel(
      QStringLiteral("%1 of the layout could not be placed. Save keeps %2 as stored; Create "
                     "writes the placed files without %2.")
          .arg(records.size() == 1 ? QStringLiteral("One record")
                                   : QStringLiteral("%1 records").arg(records.size()),
               records.size() == 1 ? QStringLiteral("it") : QStringLiteral("them")),
      this));

  table_ = MakeTable(this, "heldTable",
                     {QStringLiteral("Name"), QStringLiteral("Stored path"), QStringLiteral("Why")},
                     static_cast<int>(records.size()));
  table_->setAccessibleName(QStringLiteral("Records not placed"));
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  constexpr Qt::ItemFlags kChoosable = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  for (int row = 0; row < records.size(); ++row) {
    const HeldLine& record = records[row];
    table_->setItem(row, 0, Cell(record.Name, kChoosable));
    table_->setItem(row, 1, Cell(QDir::toNativeSeparators(record.Path), kChoosable));
    table_->setItem(row, 2, Cell(record.Why, kChoosable));
  }
  FitColumns(table_);
  layout->addWidget(table_);

  auto* buttons = new QDialogButtonBox(this);
  find_ = buttons->addButton(QStringLiteral("&Find the missing files..."),
                             QDialogButtonBox::ActionRole);
  find_->setObjectName(QStringLiteral("findMissing"));
  remove_ = buttons->addButton(QStringLiteral("&Remove"), QDialogButtonBox::DestructiveRole);
  remove_->setObjectName(QStringLiteral("removeHeld"));
  remove_->setEnabled(false);
  close_ = buttons->addButton(QStringLiteral("&Close"), QDialogButtonBox::RejectRole);
  close_->setObjectName(QStringLiteral("closeHeld"));
  close_->setDefault(true);
  layout->addWidget(buttons);

  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { remove_->setEnabled(!table_->selectionModel()->selectedRows().isEmpty()); });
  connect(find_, &QPushButton::clicked, this, [this] {
    answer_ = {HeldAction::FindMissing, -1};
    accept();
  });
  connect(remove_, &QPushButton::clicked, this, [this] {
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    answer_ = {HeldAction::Remove, rows.first().row()};
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(this, &QDialog::rejected, this, [this] { answer_ = {}; });
  resize(640, 320);
  close_->setFocus();
}

FoundMatchesDialog::FoundMatchesDialog(const QString& folder, const QString& note,
                                       const QList<FoundMatch>& matches, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("foundMatches"));
  setWindowTitle(QStringLiteral("Find the missing files"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PlainLabel(
      QStringLiteral("Files found by name in %1 and below it. The files ticked are placed at "
                     "their records' addresses, through the same checks as Add.")
          .arg(QDir::toNativeSeparators(folder)),
      this));
  if (!note.isEmpty()) layout->addWidget(PlainLabel(note, this));

  table_ = MakeTable(this, "matchTable",
                     {QStringLiteral("Record"), QStringLiteral("Stored path"),
                      QStringLiteral("Found path"), QStringLiteral("Size")},
                     static_cast<int>(matches.size()));
  table_->setAccessibleName(QStringLiteral("Files found"));
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  const QLocale locale;
  for (int row = 0; row < matches.size(); ++row) {
    const FoundMatch& match = matches[row];
    QTableWidgetItem* record = Cell(match.Name);
    QString found;
    QString size;
    if (match.Takeable()) {
      record->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
      record->setCheckState(Qt::Checked);
      record->setData(Qt::AccessibleDescriptionRole, kTickBoxDescription);
      found = QDir::toNativeSeparators(match.Found);
      size = QStringLiteral("%1 bytes").arg(locale.toString(match.Size));
    } else if (match.Candidates.isEmpty()) {
      found = QStringLiteral("not found");
    } else if (!match.NotTaken.isEmpty()) {
      found = match.NotTaken;
    } else {
      // Which of them is meant only the user knows: none is taken here.
      QStringList candidates;
      for (const QString& candidate : match.Candidates) {
        candidates << QDir::toNativeSeparators(candidate);
      }
      found = QStringLiteral("not taken: %1 files have this name: %2")
                  .arg(match.Candidates.size())
                  .arg(candidates.join(QStringLiteral(", ")));
    }
    table_->setItem(row, 0, record);
    table_->setItem(row, 1, Cell(QDir::toNativeSeparators(match.Stored)));
    table_->setItem(row, 2, Cell(found));
    table_->setItem(row, 3, Cell(size));
  }
  FitColumns(table_);
  layout->addWidget(table_);

  auto* buttons = new QDialogButtonBox(this);
  place_ =
      buttons->addButton(QStringLiteral("&Place the ticked files"), QDialogButtonBox::AcceptRole);
  place_->setObjectName(QStringLiteral("placeFound"));
  cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
  cancel_->setObjectName(QStringLiteral("cancelFound"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(table_, &QTableWidget::itemChanged, this, &FoundMatchesDialog::ShowPlaceable);
  resize(720, 320);
  ShowPlaceable();
  (place_->isEnabled() ? place_ : cancel_)->setFocus();
}

void FoundMatchesDialog::ShowPlaceable() {
  // Nothing ticked, nothing to place: Return cancels then.
  const bool any = !Ticked().isEmpty();
  place_->setEnabled(any);
  place_->setDefault(any);
  cancel_->setDefault(!any);
}

QList<int> FoundMatchesDialog::Ticked() const {
  QList<int> ticked;
  for (int row = 0; row < table_->rowCount(); ++row) {
    const QTableWidgetItem* record = table_->item(row, 0);
    if ((record->flags() & Qt::ItemIsUserCheckable) && record->checkState() == Qt::Checked) {
      ticked << row;
    }
  }
  return ticked;
}

}  // namespace sectorsmith
