/*
 * Splits a filter string into descriptions with their patterns, and tests file names against those
 * patterns as case-insensitive wildcards.
 */
#include "window/dialogs/file_filter.h"

#include <QRegularExpression>

namespace sectorsmith {

QList<FileFilter> ParseFileFilter(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QList<FileFilter> filters;
  // Stops before a lone last part: "A|*.a|B" splits into three, so the pair at 0 is read and "B"
  // at 2 is dropped.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'))) {
      if (!pattern.trimmed().isEmpty()) patterns.append(pattern.trimmed());
    }
    if (!patterns.isEmpty()) filters.append({parts[i], patterns});
  }
  return filters;
}

bool MatchesFilter(const FileFilter& filter, const QString& fileName) {
  for (const QString& pattern : filter.Patterns) {
    // As a wildcard, "*.*" would demand a dot and miss "README".
    if (pattern == QLatin1String("*.*") || pattern == QLatin1String("*")) return true;
    const QRegularExpression wildcard =
        QRegularExpression::fromWildcard(pattern, Qt::CaseInsensitive);
    if (wildcard.match(fileName).hasMatch()) return true;
  }
  return false;
}

}  // namespace sectorsmith
