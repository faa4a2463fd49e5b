#pragma once

// Start-up of the program: what the toolkit needs before the window.

namespace sectorsmith {

// Names the application for the desktop and sets how it scales on screens
// that are not 96 DPI. Call it before the QApplication is made. It cannot
// fail and returns true.
bool InitControlsLibrary();

}  // namespace sectorsmith
