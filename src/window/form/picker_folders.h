#pragma once

// The folder each picker opens in: the folder of the file last chosen with
// it, remembered between runs in the user's configuration folder
// ($XDG_CONFIG_HOME, else ~/.config): sectorsmith/sectorsmith.conf.

#include <QString>

namespace sectorsmith {

// One remembered folder each: the output image's picker, the input's, and
// the layout file's, which Save and Load share.
inline const QString kOutputPicker = QStringLiteral("Folders/Output");
inline const QString kInputPicker = QStringLiteral("Folders/Input");
inline const QString kLayoutPicker = QStringLiteral("Folders/Layout");

// The folder `picker` last chose a file in; empty when it never did.
QString PickerFolder(const QString& picker);
// Remembers the folder of the file at `path` for `picker`.
void RememberPickerFolder(const QString& picker, const QString& path);

}  // namespace sectorsmith
