#pragma once

// Undo and redo as a window's keys and Edit menu items: a path box that
// has typing of its own to undo (or redo) takes the key, as any text box
// does; otherwise, and in every other control, the key steps through the
// layout's undo steps. The items' texts and whether they are on always
// say which of the two a press would do now.

#include <QAction>
#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUndoStack>

namespace sectorsmith {

// `text` as a menu shows it: an '&' in a file name is a letter, not the
// mark of an Alt key.
QString MenuText(const QString& text);

class StepKeys final : public QObject {
  Q_OBJECT

 public:
  // Binds the keys in `window` (its window-wide shortcuts) over `steps`,
  // with `boxes` keeping their own typing's undo while they have any.
  StepKeys(QWidget* window, QUndoStack& steps, QList<QLineEdit*> boxes);

  QAction* Undo() const { return undo_; }
  QAction* Redo() const { return redo_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The box a press would reach now; null when none.
  QLineEdit* BoxWithKeys() const;
  void Step(bool back);
  void ShowState();

  QUndoStack& steps_;
  QList<QLineEdit*> boxes_;
  // The box that last had the keys, kept while a menu opened over it has them.
  QPointer<QLineEdit> lastBox_;
  QAction* undo_;
  QAction* redo_;
};

}  // namespace sectorsmith
