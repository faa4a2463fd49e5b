#pragma once

// The About box: what the program is, its version, and the terms it is
// given under.

#include <QString>

class QWidget;

namespace sectorsmith {

// Plain text, one paragraph to a block: the name and version, what the
// program does, then the licence notice as --version prints it.
QString AboutText();

// Shows AboutText() in a modal box over `parent` and returns once it is
// closed.
void ShowAbout(QWidget* parent);

}  // namespace sectorsmith
