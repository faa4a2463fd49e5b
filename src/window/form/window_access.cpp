#include "window/form/window_access.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QAccessibleWidget>
#include <QAction>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QShortcutEvent>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionButton>
#include <tuple>
#include <utility>

#include "window/boot/sector_view.h"
#include "window/form/frm_main.h"
#include "window/map/run_colours.h"

namespace sectorsmith {
namespace {

// `over` drawn on `under` as its alpha says: what the eye sees.
QColor Blend(const QColor& over, const QColor& under) {
  const double alpha = over.alphaF();
  const auto mix = [alpha](int top, int bottom) { return qRound(bottom + (top - bottom) * alpha); };
  return {mix(over.red(), under.red()), mix(over.green(), under.green()),
          mix(over.blue(), under.blue())};
}

// `text` as it reads: without the "&" that marks a key, "&&" as "&".
QString WithoutMnemonic(const QString& text) {
  QString plain;
  for (qsizetype at = 0; at < text.size(); ++at) {
    if (text[at] == QLatin1Char('&') && ++at == text.size()) break;
    plain += text[at];
  }
  return plain;
}

// A menu item with a tick, as a check box of its menu: Qt's own menu
// item keeps the role of a plain item, which a screen reader tells apart
// from one with a tick only while it is ticked.
class CheckItemAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  CheckItemAccessible(QMenu* menu, QAction* action) : menu_(menu), action_(action) {}

  bool isValid() const override { return !menu_.isNull() && !action_.isNull(); }
  QObject* object() const override { return action_; }
  QWindow* window() const override { return menu_ ? menu_->window()->windowHandle() : nullptr; }
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation) const override {
    return {};
  }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(menu_);
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }

  QString text(QAccessible::Text kind) const override {
    if (!isValid()) return {};
    if (kind == QAccessible::Name) return WithoutMnemonic(action_->text());
    if (kind == QAccessible::Accelerator) {
      return action_->shortcut().toString(QKeySequence::NativeText);
    }
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect inMenu = menu_->actionGeometry(action_);
    return {menu_->mapToGlobal(inMenu.topLeft()), inMenu.size()};
  }
  QAccessible::Role role() const override { return QAccessible::CheckBox; }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) return state;
    state.checkable = true;
    state.checked = action_->isChecked();
    state.disabled = !action_->isEnabled();
    state.focusable = true;
    state.focused = menu_->activeAction() == action_;
    state.invisible = !menu_->isVisible() || !action_->isVisible();
    return state;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }

  QStringList actionNames() const override {
    if (!isValid() || !action_->isEnabled()) return {};
    return {toggleAction(), pressAction()};
  }
  void doAction(const QString& name) override {
    if (isValid() && action_->isEnabled() && actionNames().contains(name)) action_->trigger();
  }
  QStringList keyBindingsForAction(const QString&) const override {
    if (!isValid() || action_->shortcut().isEmpty()) return {};
    return {action_->shortcut().toString(QKeySequence::NativeText)};
  }

 private:
  QPointer<QMenu> menu_;
  QPointer<QAction> action_;
};

QAccessibleInterface* OwnAccessible(const QString& className, QObject* object) {
  if (className == QLatin1String(SectorView::staticMetaObject.className())) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
  }
  if (className == QLatin1String("QAction")) {
    auto* action = static_cast<QAction*>(object);
    if (!action->isCheckable() || action->isSeparator()) return nullptr;
    for (QObject* shownIn : action->associatedObjects()) {
      if (auto* menu = qobject_cast<QMenu*>(shownIn)) return new CheckItemAccessible(menu, action);
    }
  }
  return nullptr;
}

}  // namespace

void TellAccessibleRoles() {
  static const bool told = [] {
    QAccessible::installFactory(&OwnAccessible);
    return true;
  }();
  (void)told;
}

QString WithMnemonic(const QString& text, QChar letter) {
  QString marked = text;
  if (const qsizetype at = text.indexOf(letter, 0, Qt::CaseInsensitive); at >= 0) {
    marked.insert(at, QLatin1Char('&'));
  }
  return marked;
}

void MnemonicButton::SetMnemonic(QChar letter) {
  letter_ = letter;
  // As setText does for a text with an "&" in it.
  setShortcut(QKeySequence::mnemonic(WithMnemonic(text(), letter)));
  update();
}

void MnemonicButton::initStyleOption(QStyleOptionButton* option) const {
  QPushButton::initStyleOption(option);
  if (!letter_.isNull()) option->text = WithMnemonic(option->text, letter_);
}

void MnemonicLabel::SetMnemonic(QChar letter, QWidget* buddy) {
  letter_ = letter;
  setBuddy(buddy);
  if (shortcutId_ != 0) releaseShortcut(shortcutId_);
  shortcutId_ = grabShortcut(QKeySequence::mnemonic(WithMnemonic(text(), letter)));
  update();
}

bool MnemonicLabel::event(QEvent* event) {
  if (event->type() == QEvent::Shortcut &&
      static_cast<QShortcutEvent*>(event)->shortcutId() == shortcutId_ && buddy() != nullptr) {
    // As a label's own mnemonic does.
    if (buddy()->focusPolicy() != Qt::NoFocus) buddy()->setFocus(Qt::ShortcutFocusReason);
    window()->setAttribute(Qt::WA_KeyboardFocusChange);
    return true;
  }
  return QLabel::event(event);
}

void MnemonicLabel::paintEvent(QPaintEvent* event) {
  if (letter_.isNull()) {
    QLabel::paintEvent(event);
    return;
  }
  // A plain text label's drawing, with the letter marked.
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  int flags = QStyle::visualAlignment(layoutDirection(), alignment()) | Qt::TextShowMnemonic;
  if (!style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this)) {
    flags |= Qt::TextHideMnemonic;
  }
  const int inset = margin();
  style()->drawItemText(&painter, contentsRect().adjusted(inset, inset, -inset, -inset), flags,
                        option.palette, isEnabled(), WithMnemonic(text(), letter_),
                        foregroundRole());
}

void frmMain::NameControls() {
  TellAccessibleRoles();
  // A mnemonic of its own for each button and label, none bound twice:
  // Alt and one of F, E, M, V or H are left for the menu bar.
  const std::pair<QPushButton*, char> buttons[] = {
      {cmbAdd, 'A'}, {cmbRem, 'R'}, {cmbLoad, 'L'}, {cmbSave, 'S'}, {cmbCreate, 'C'}};
  for (const auto& [button, letter] : buttons) {
    qobject_cast<MnemonicButton*>(button)->SetMnemonic(QLatin1Char(letter));
  }
  // Each label names the control under it.
  const std::tuple<QLabel*, char, QWidget*> labels[] = {{Label1, 'I', txtImage},
                                                        {Label4, 'D', cboHead},
                                                        {Label3, 'Y', cboCyl},
                                                        {Label2, 'T', cboSector}};
  for (const auto& [label, letter, buddy] : labels) {
    qobject_cast<MnemonicLabel*>(label)->SetMnemonic(QLatin1Char(letter), buddy);
  }
  // Their labels end in a colon, which a screen reader would read out.
  cboHead->setAccessibleName(QStringLiteral("Head"));
  cboCyl->setAccessibleName(QStringLiteral("Cylinder"));
  cboSector->setAccessibleName(QStringLiteral("Sector"));
  // Left unnamed, a box inside a frame takes the frame's caption.
  txtFile->setAccessibleName(QStringLiteral("Output image file"));
  txtImage->setAccessibleName(QStringLiteral("File to add to the image"));
  cmbFile->setAccessibleName(QStringLiteral("Choose the output image"));
  cmbImage->setAccessibleName(QStringLiteral("Choose the input file"));
  lstFiles->setAccessibleName(QStringLiteral("Sector map"));
  pb->setAccessibleName(QStringLiteral("Progress of Create"));
}

QColor VersionTextColour(const QPalette& palette, QPalette::ColorGroup group) {
  const QColor background = palette.color(group, QPalette::Window);
  const QColor text = palette.color(group, QPalette::WindowText);
  const QColor placeholder = Blend(palette.color(group, QPalette::PlaceholderText), background);
  // From the placeholder towards the text colour, a little at a time: as
  // grey as it may be and still read.
  constexpr int kSteps = 64;
  for (int step = 0; step < kSteps; ++step) {
    QColor mixed = placeholder;
    mixed.setAlphaF(1.0 - static_cast<float>(step) / kSteps);
    const QColor shown = Blend(mixed, text);
    if (ContrastRatio(shown, background) >= kReadableContrast) return shown;
  }
  return text;
}

}  // namespace sectorsmith
