#pragma once

// The real boxes of the records a layout keeps without placing them: the
// list of those records, and the list of files a search found for them,
// each shown modally by QtDialogs and built here so that tests can look
// at them without showing them.

#include <QDialog>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QTableWidget>

#include "window/dialogs/dialogs.h"

namespace sectorsmith {

// A tick box in a table, told to a screen reader as such: the table cell
// it is in says only whether it is ticked, and nothing when it is not.
inline const QString kTickBoxDescription = QStringLiteral("Tick box: Space ticks or unticks it");

// The records not placed: a row each (name, stored path, why) under the
// notes of a Load. "Find the missing files..." and Remove end it with
// their answer; Close, the default, and Escape with Close.
class HeldRecordsDialog final : public QDialog {
  Q_OBJECT

 public:
  HeldRecordsDialog(const QString& notes, const QList<HeldLine>& records,
                    QWidget* parent = nullptr);

  // What the user chose, once the dialog has ended.
  const HeldAnswer& Answer() const { return answer_; }

  QTableWidget* Table() const { return table_; }
  QPushButton* FindButton() const { return find_; }
  QPushButton* RemoveButton() const { return remove_; }
  QPushButton* CloseButton() const { return close_; }

 private:
  QTableWidget* table_;
  QPushButton* find_;
  QPushButton* remove_;
  QPushButton* close_;
  HeldAnswer answer_;
};

// What a search found, before anything is placed: a row per record, a
// check box for each that has one file of its name (ticked at first), its
// stored path, the file found and its size. A record with several files of
// its name lists them and cannot be ticked. "Place the ticked files" is on,
// and the default, only while a row is ticked; Cancel is the default else.
class FoundMatchesDialog final : public QDialog {
  Q_OBJECT

 public:
  FoundMatchesDialog(const QString& folder, const QString& note, const QList<FoundMatch>& matches,
                     QWidget* parent = nullptr);

  // The rows ticked, from 0.
  QList<int> Ticked() const;

  QTableWidget* Table() const { return table_; }
  QPushButton* PlaceButton() const { return place_; }
  QPushButton* CancelButton() const { return cancel_; }

 private:
  void ShowPlaceable();

  QTableWidget* table_;
  QPushButton* place_;
  QPushButton* cancel_;
};

}  // namespace sectorsmith
