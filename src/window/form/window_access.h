#pragma once

// What the window tells a screen reader and the keyboard beyond what it
// shows: each control's name, the labels that name the lists, the Alt keys
// of the buttons and labels, and a version line that reads on its palette.

#include <QChar>
#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QString>

class QPaintEvent;
class QStyleOptionButton;

namespace sectorsmith {

// `text` with an "&" before the first `letter` in it (either case), as Qt
// marks a mnemonic; `text` as it is when the letter is not in it.
QString WithMnemonic(const QString& text, QChar letter);

// A button whose Alt key is a letter of its text, drawn underlined, as an
// "&" in the text would do, while text() stays the words the user reads.
// The key is the button's own shortcut, which is what a screen reader is
// told as the key of its press.
class MnemonicButton final : public QPushButton {
  Q_OBJECT

 public:
  using QPushButton::QPushButton;

  void SetMnemonic(QChar letter);

 protected:
  void initStyleOption(QStyleOptionButton* option) const override;

 private:
  QChar letter_;
};

// A label whose Alt key, a letter of its text drawn underlined, gives the
// focus to its buddy; text() stays the words the user reads.
class MnemonicLabel final : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

  // Alt and `letter` give `buddy` the focus; the label is its name.
  void SetMnemonic(QChar letter, QWidget* buddy);
  QChar Mnemonic() const { return letter_; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QChar letter_;
  int shortcutId_ = 0;
};

// Tells Qt's accessibility which roles the program's own windows and items
// have where Qt's defaults say less: the sector view is a window (not a
// filler), and a menu item with a tick is a check box, ticked or not.
// Safe to call more than once.
void TellAccessibleRoles();

// The colour of the grey version line on `palette`'s window background:
// the palette's placeholder colour as it shows there, or, where that does
// not reach kReadableContrast, the nearest mix towards the window's text
// colour that does.
QColor VersionTextColour(const QPalette& palette, QPalette::ColorGroup group);

}  // namespace sectorsmith
