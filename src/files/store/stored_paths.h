#pragma once

// Finding the file a stored path names. A layout may come from elsewhere:
// written on Windows (backslashes, drive letters, letter case that differs
// from the files here), or moved with its files to another folder. A path
// that exists as stored is always taken as stored; every other way of
// finding a file is said in a note, so that nothing is found silently.
//
// The rules, in order:
//   1. as stored: the path, against the layout's folder when relative;
//   2. a relative path whose exact name is missing: taken against the
//      layout's folder, each part matched exactly and, where the exact name
//      is missing, case-insensitively (two names that match is ambiguous,
//      never a pick). In a Windows path (a backslash and no slash) "\"
//      separates the parts, elsewhere "/". An absolute Windows path
//      ("C:\...", "\\server\share\...", "\...") cannot exist here;
//   3. with a FolderSearch: the stored path's last part, case-insensitive,
//      anywhere in the searched folder and below it, taken only when one
//      file matches and the search covered every folder.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sectorsmith {

enum class Finding {
  AsStored,        // the path exists as stored
  WindowsPath,     // a relative Windows path, read with "\" as the separator
  LetterCase,      // with letter case that differs, as a Windows path or not
  Searched,        // found by its name in a searched folder
  SearchCutShort,  // one file of its name found, but the search was cut short: not taken
  BesideLayout,    // an output path that is absolute on Windows: its last part beside the layout
  Missing,         // found nowhere
  Ambiguous,       // more than one file matches: none is taken
};

struct StoredPathLookup {
  Finding How = Finding::Missing;
  // As the system opens it, when found; for Missing, the path as stored
  // would be opened (against the layout's folder when relative).
  std::string Path;
  // The substitution in one line, e.g. "sub\BOOT.BIN" read as
  // "sub/boot.bin" (Windows path, letter case differs); empty for AsStored.
  // For Missing and Ambiguous, why, in a few words.
  std::string Note;
  // Ambiguous: every file that matched, as opened; SearchCutShort: the one
  // found, which is not taken.
  std::vector<std::string> Matches;

  bool Found() const {
    return How != Finding::Missing && How != Finding::Ambiguous && How != Finding::SearchCutShort;
  }
};

// A backslash and no slash: a path written on Windows.
bool IsWindowsPath(std::string_view stored);
// A Windows path that is absolute: a drive letter ("C:"), a UNC prefix
// ("\\server\share") or a leading backslash.
bool IsAbsoluteWindowsPath(std::string_view stored);
// The stored path's last part: after the last "\" of a Windows path, after
// the last "/" otherwise.
std::string_view LastPart(std::string_view stored);

// Every file in a folder and below it, by name, read once. Bounded: at
// most kMaxDepth levels of folders below it and kMaxFiles entries looked
// at (files and folders alike), links to folders not followed, folders
// that cannot be read skipped; past a bound the search is cut short and
// says so.
class FolderSearch {
 public:
  static constexpr int kMaxDepth = 8;
  static constexpr size_t kMaxFiles = 100000;

  // `maxDepth` and `maxFiles` bound the walk below the defaults only where
  // a smaller bound is needed, as a test needs one.
  explicit FolderSearch(std::string folder, int maxDepth = kMaxDepth, size_t maxFiles = kMaxFiles);

  const std::string& Folder() const { return folder_; }
  // The regular files whose name equals `name` case-insensitively, as
  // opened, in a stable order.
  std::vector<std::string> Matching(std::string_view name) const;
  // Why the folder could not be searched, e.g. it is missing; empty when
  // it was.
  const std::string& Error() const { return error_; }
  // A bound was met: some files were not looked at. The text says which.
  const std::string& CutShort() const { return cutShort_; }

 private:
  std::string folder_;
  std::string error_;
  std::string cutShort_;
  struct Named {
    std::string Key;   // the name, case folded
    std::string Path;  // as opened
  };
  std::vector<Named> files_;  // sorted by Key, then Path
};

// Rule 3 alone: the file that `search` holds under `stored`'s last part,
// letter case aside. Searched when exactly one matches and the search was
// not cut short; one match from a search cut short (a bound met, a folder
// unreadable) is SearchCutShort, "found, but the search did not cover
// everything", since another of that name may lie where it did not look;
// several are Ambiguous; none, or a search that failed, Missing. The note
// says which, in one line. Path is set only for Searched.
StoredPathLookup FindByName(std::string_view stored, const FolderSearch& search);

// Finds the input a layout at `folder` (empty: the current folder) stores
// as `stored`, by the rules above; `search` adds rule 3 (FindByName).
StoredPathLookup FindInput(std::string_view stored, const std::string& folder,
                           const FolderSearch* search = nullptr);

// Finds where the output path `stored` of a layout at `folder` writes: a
// Windows path as an input is found, except that a file need not exist
// there, and an absolute one names its last part beside the layout
// (BesideLayout, with a note). Any other path is taken as stored: an image
// is written where the layout says, and a name here in other letter case
// is another file, not to be written over. Never a path with a backslash
// made from a Windows path.
StoredPathLookup FindOutput(std::string_view stored, const std::string& folder);

}  // namespace sectorsmith
