#pragma once

// The main window shown with scripted dialogs and a folder of input files,
// and the moves a user makes on it.

#include <QApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLineEdit>
#include <QMimeData>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QUrl>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_dialogs.h"
#include "test_files.h"
#include "window/form/frm_main.h"

namespace sectorsmith {

// The layout file dialogs' filter, as the pickers are asked for it.
inline const QString kLayoutFilterText =
    QStringLiteral("Sectorsmith (*.DLF)|*.dlf|Text layouts (*.toml)|*.toml");

inline char* toString(const Message& message) {
  const QString text = QStringLiteral("{\"%1\", %2, \"%3\"}")
                           .arg(QString::fromStdString(message.Text),
                                message.Icon == MessageIcon::Critical ? "Critical" : "Information",
                                QString::fromStdString(message.Title));
  return qstrdup(text.toUtf8().constData());
}

inline QString Q(const std::string& text) { return QString::fromStdString(text); }

// The window remembers its pickers' folders in the user's settings. The
// tests keep theirs in a folder of this run's own, named before the first
// window is made: QSettings takes the folder once per program.
inline QString TestConfigFolder() {
  static const QTemporaryDir folder;
  static const bool named = qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.path()));
  (void)named;
  return folder.path();
}

// The output box's pause for the tests that need the read it leads to,
// not the pause itself.
constexpr int kShortPauseMs = 20;

// A shown window with its scripted dialogs and a folder for input files.
struct Harness {
  const QString config = TestConfigFolder();
  TempDir dir;
  FakeDialogs dialogs;
  frmMain window{dialogs};

  Harness() {
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
  }

  QString File(const std::string& name, size_t size) { return Q(dir.Write(name, size)); }

  // Picks `path` with the input picker, as the user would.
  void PickInput(const QString& path) {
    dialogs.Pick({path, QFileInfo(path).fileName()});
    QTest::mouseClick(window.cmbImage, Qt::LeftButton);
  }

  // Chooses the start address in the three lists and presses Add.
  void AddAt(int head, int cylinder, int sector) {
    window.cboHead->setCurrentText(QString::number(head));
    window.cboCyl->setCurrentText(QString::number(cylinder));
    window.cboSector->setCurrentText(QString::number(sector));
    QTest::mouseClick(window.cmbAdd, Qt::LeftButton);
  }

  // Types `text` into `box` in place of what it held.
  static void Type(QLineEdit* box, const QString& text) {
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
  }

  void ClickRow(int mapRow) {
    const QModelIndex index = window.Map().Cell(mapRow, MapColumn::Position);
    window.lstFiles->scrollTo(index);
    const QRect rect = window.lstFiles->visualRect(index);
    QTest::mouseClick(window.lstFiles->viewport(), Qt::LeftButton, {}, rect.center());
  }

  QStringList Row(int mapRow) {
    QStringList cells;
    for (int column = 0; column < static_cast<int>(MapColumn::Count); ++column) {
      cells << window.Map().Cell(mapRow, static_cast<MapColumn>(column)).data().toString();
    }
    return cells;
  }

  QString NameAt(int mapRow) { return Row(mapRow)[static_cast<int>(MapColumn::Filename)]; }

  // Map rows whose Filename cell is not empty.
  QList<int> OccupiedRows() {
    QList<int> rows;
    for (int row = 1; row <= window.Map().rowCount(); ++row) {
      if (!NameAt(row).isEmpty()) rows << row;
    }
    return rows;
  }
};

// A file dropped on the window, as a file manager drops it.
inline void Drop(frmMain& window, const QString& path) {
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(path)});
  const QPoint at = window.rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(&window, &enter);
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(&window, &drop);
  // A dropped layout file is loaded once the drop has returned.
  QCoreApplication::processEvents();
}

// A tooltip as the user reads it: the rich text it is sent as, unwrapped.
inline QString Plain(const QString& tip) {
  QString text = QTextDocumentFragment::fromHtml(tip).toPlainText();
  return text.replace(QChar::LineSeparator, QLatin1Char('\n'))
      .replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

inline QString TipAt(Harness& h, int row, MapColumn column = MapColumn::Position) {
  return Plain(h.window.Map().Cell(row, column).data(Qt::ToolTipRole).toString());
}

// The mark a cell wears: "warning" (a changed input), "information" (a
// warning of what Create would do to the disk), or empty.
inline QString MarkAt(Harness& h, int row, MapColumn column = MapColumn::Filename) {
  const QVariant value = h.window.Map().Cell(row, column).data(Qt::DecorationRole);
  if (!value.isValid() || value.value<QIcon>().isNull()) return {};
  const QImage shown = value.value<QIcon>().pixmap(16).toImage();
  const auto is = [&](QStyle::StandardPixmap icon) {
    return QApplication::style()->standardIcon(icon).pixmap(16).toImage() == shown;
  };
  if (is(QStyle::SP_MessageBoxWarning)) return QStringLiteral("warning");
  if (is(QStyle::SP_MessageBoxInformation)) return QStringLiteral("information");
  return QStringLiteral("another icon");
}

inline QList<int> Rows(int first, int last) {
  QList<int> rows;
  for (int row = first; row <= last; ++row) rows << row;
  return rows;
}

}  // namespace sectorsmith
