#pragma once

// File dialog filters written as "description|pattern|description|pattern",
// the patterns of one description separated by ';'. The descriptions are
// shown as written; the patterns alone decide which names are offered.

#include <QList>
#include <QString>
#include <QStringList>

namespace sectorsmith {

struct FileFilter {
  QString Description;
  QStringList Patterns;

  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

// The pairs of `filter`, in order. A description without a pattern after
// it is dropped, and so are empty patterns.
QList<FileFilter> ParseFileFilter(const QString& filter);

// Whether `fileName` (no folder) matches one of the filter's patterns,
// whatever the case of its letters: "*.img" offers "a.IMG". "*.*" offers
// every name, with a dot or without, as it does where this form of filter
// comes from.
bool MatchesFilter(const FileFilter& filter, const QString& fileName);

}  // namespace sectorsmith
