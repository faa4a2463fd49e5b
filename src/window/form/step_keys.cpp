#include "window/form/step_keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

namespace sectorsmith {
namespace {

// Whether `box` has typing of its own to undo (`back`) or to redo.
bool HasOwn(const QLineEdit* box, bool back) {
  return back ? box->isUndoAvailable() : box->isRedoAvailable();
}

bool Matches(const QKeyEvent* key, const QAction* action) {
  const QKeySequence pressed(key->keyCombination());
  for (const QKeySequence& keys : action->shortcuts()) {
    if (keys == pressed) return true;
  }
  return false;
}

}  // namespace

QString MenuText(const QString& text) {
  return QString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

StepKeys::StepKeys(QWidget* window, QUndoStack& steps, QList<QLineEdit*> boxes)
    : QObject(window),
      steps_(steps),
      boxes_(std::move(boxes)),
      undo_(new QAction(window)),
      redo_(new QAction(window)) {
  undo_->setObjectName(QStringLiteral("undo"));
  redo_->setObjectName(QStringLiteral("redo"));
  undo_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Z)});
  redo_->setShortcuts(
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  window->addActions({undo_, redo_});
  connect(undo_, &QAction::triggered, this, [this] { Step(true); });
  connect(redo_, &QAction::triggered, this, [this] { Step(false); });

  for (QLineEdit* box : boxes_) {
    box->installEventFilter(this);
    connect(box, &QLineEdit::textChanged, this, &StepKeys::ShowState);
  }
  connect(&steps_, &QUndoStack::indexChanged, this, &StepKeys::ShowState);
  connect(&steps_, &QUndoStack::cleanChanged, this, &StepKeys::ShowState);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // A menu opened over a box looks at that box: Edit > Undo acts on it
    // once the menu has handed the keys back.
    if (now == nullptr || qobject_cast<QMenu*>(now) || qobject_cast<QMenuBar*>(now)) return;
    lastBox_ = qobject_cast<QLineEdit*>(now);
    if (!boxes_.contains(lastBox_.data())) lastBox_ = nullptr;
    ShowState();
  });
  ShowState();
}

QLineEdit* StepKeys::BoxWithKeys() const {
  QWidget* focus = QApplication::focusWidget();
  if (auto* box = qobject_cast<QLineEdit*>(focus); box && boxes_.contains(box)) return box;
  if (focus == nullptr || qobject_cast<QMenu*>(focus) || qobject_cast<QMenuBar*>(focus)) {
    return lastBox_.data();
  }
  return nullptr;
}

void StepKeys::Step(bool back) {
  if (QLineEdit* box = BoxWithKeys(); box && HasOwn(box, back)) {
    back ? box->undo() : box->redo();
  } else if (back) {
    steps_.undo();
  } else {
    steps_.redo();
  }
  ShowState();
}

void StepKeys::ShowState() {
  QLineEdit* box = BoxWithKeys();
  const struct {
    QAction* Action;
    bool Back;
    const char* Word;
  } items[] = {{undo_, true, "&Undo"}, {redo_, false, "&Redo"}};
  for (const auto& item : items) {
    QString text = QString::fromLatin1(item.Word);
    bool on = true;
    if (box && HasOwn(box, item.Back)) {
      text += QStringLiteral(" typing");
    } else if (item.Back ? steps_.canUndo() : steps_.canRedo()) {
      text += QLatin1Char(' ') + MenuText(item.Back ? steps_.undoText() : steps_.redoText());
    } else {
      on = false;
    }
    item.Action->setText(text);
    item.Action->setEnabled(on);
  }
}

bool StepKeys::eventFilter(QObject* watched, QEvent* event) {
  // A box takes the undo keys for itself even when it has nothing to
  // undo; then they are the window's.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* box = static_cast<QLineEdit*>(watched);
    const auto* key = static_cast<QKeyEvent*>(event);
    for (const bool back : {true, false}) {
      if (Matches(key, back ? undo_ : redo_) && !HasOwn(box, back)) {
        event->ignore();
        return true;
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace sectorsmith
