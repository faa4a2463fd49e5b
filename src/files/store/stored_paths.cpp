#include "files/store/stored_paths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <tuple>
#include <utility>

#include "layout/base/text.h"
#include "layout/layout.h"

namespace sectorsmith {

namespace fs = std::filesystem;

namespace {

// `name` with its letters folded as Windows compares names: ASCII and the
// letters of Windows-1252 (Latin-1's, and Š, Œ, Ž, Ÿ), in UTF-8. Other
// bytes, invalid UTF-8 included, are kept: they only match themselves.
std::string Folded(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c + ('a' - 'A'));
      continue;
    }
    if (i + 1 < name.size()) {
      const auto next = static_cast<unsigned char>(name[i + 1]);
      // U+00C0 ... U+00DE but for U+00D7 (the multiplication sign).
      if (c == 0xC3 && next >= 0x80 && next <= 0x9E && next != 0x97) {
        out += static_cast<char>(c);
        out += static_cast<char>(next + 0x20);
        ++i;
        continue;
      }
      if (c == 0xC5 && (next == 0x92 || next == 0xA0 || next == 0xBD)) {  // Œ Š Ž
        out += static_cast<char>(c);
        out += static_cast<char>(next + 1);
        ++i;
        continue;
      }
      if (c == 0xC5 && next == 0xB8) {  // Ÿ is ÿ's capital
        out += "\xC3\xBF";
        ++i;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  return out;
}

bool Exists(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::path(path), error);
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(fs::path(path), error);
}

// The parts of a relative path between its separators, with empty parts
// (a doubled separator) and "." left out. In a Windows path each ".."
// takes back the part before it, as Windows reads a path before it looks
// at the disk: only ".." that climb above the start are left, at the
// front. Elsewhere a ".." stays where it is, as the system walks it, so
// that "gone/../x" still needs "gone".
std::vector<std::string> PathParts(std::string_view stored, bool windows) {
  const char separator = windows ? '\\' : '/';
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= stored.size()) {
    size_t end = stored.find(separator, start);
    if (end == std::string_view::npos) end = stored.size();
    std::string part(stored.substr(start, end - start));
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (windows && part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
      continue;
    }
    parts.push_back(std::move(part));
  }
  return parts;
}

// How a relative path was walked from the layout's folder.
struct Walk {
  Finding How = Finding::WindowsPath;  // WindowsPath, LetterCase, Missing or Ambiguous
  std::string Relative;                // with "/", from the layout's folder, as matched
  std::string Why;                     // Missing or Ambiguous: in a few words
  bool AtLast = false;                 // Missing: the last part was not there
  std::vector<std::string> Matches;    // Ambiguous
};

// Walks `stored`, a relative path (a Windows one when `windows`), part by
// part from `folder`: each part matched exactly, else case-insensitively
// among the entries of the folder reached so far. The last part must exist
// unless `lastNeedNotExist`; a folder that does not exist ends the match
// there: the rest is taken as written.
Walk WalkPath(std::string_view stored, bool windows, const std::string& folder,
              bool lastNeedNotExist) {
  Walk walk;
  const std::vector<std::string> parts = PathParts(stored, windows);
  std::vector<std::string> walked;  // parts matched so far
  bool matching = true;             // every part so far exists
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    const bool last = i + 1 == parts.size();
    if (part == "..") {  // in a Windows path only at the front, above the layout's folder
      walked.push_back("..");
      continue;
    }
    std::string sofar;
    for (const auto& w : walked) sofar += w + "/";
    const std::string here = PathAgainst(folder, sofar.empty() ? std::string(".") : sofar);
    if (!matching) {
      walked.push_back(part);
      continue;
    }
    const std::string exact = PathAgainst(folder, sofar + part);
    if (last ? Exists(exact) : IsFolder(exact)) {
      walked.push_back(part);
      continue;
    }
    // Not there as written: the entries of `here` whose name folds alike.
    std::vector<std::string> alike;
    std::error_code error;
    const std::string key = Folded(part);
    for (fs::directory_iterator it(fs::path(here), error), end; !error && it != end;
         it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (Folded(name) != key) continue;
      if (!last && !IsFolder(it->path().string())) continue;
      alike.push_back(name);
    }
    std::sort(alike.begin(), alike.end());
    if (alike.size() > 1) {
      walk.How = Finding::Ambiguous;
      for (const auto& name : alike) walk.Matches.push_back(PathAgainst(folder, sofar + name));
      walk.Why = "more than one name matches " + Quoted(OneLine(part)) + " in letter case";
      return walk;
    }
    if (alike.size() == 1) {
      walk.How = Finding::LetterCase;
      walked.push_back(alike.front());
      continue;
    }
    if (last && lastNeedNotExist) {
      walked.push_back(part);
      continue;
    }
    if (!last && lastNeedNotExist) {
      // A folder that is not there: the writer says so when it opens.
      matching = false;
      walked.push_back(part);
      continue;
    }
    walk.How = Finding::Missing;
    walk.AtLast = last;
    walk.Why = Quoted(OneLine(part)) + (last ? " is not there" : " is no folder there") +
               ", in any letter case";
    return walk;
  }
  for (size_t i = 0; i < walked.size(); ++i) {
    if (i > 0) walk.Relative += '/';
    walk.Relative += walked[i];
  }
  return walk;
}

// Each of `paths` quoted, as a sentence lists them.
std::string QuotedList(const std::vector<std::string>& paths) {
  std::vector<std::string> quoted;
  for (const auto& path : paths) quoted.push_back(Quoted(OneLine(path)));
  return Listed(quoted);
}

// `lookup` refused for a walk of `stored` that met two names matching
// one part: none is taken, and each is named.
StoredPathLookup AmbiguousWalk(std::string_view stored, Walk walk, StoredPathLookup lookup) {
  lookup.How = Finding::Ambiguous;
  lookup.Matches = std::move(walk.Matches);
  lookup.Note =
      Quoted(OneLine(stored)) + ": " + walk.Why + ", none taken: " + QuotedList(lookup.Matches);
  return lookup;
}

std::string FoundNote(std::string_view stored, const std::string& shown, Finding how,
                      bool windows) {
  std::string note = Quoted(OneLine(stored)) + " read as " + Quoted(OneLine(shown));
  if (!windows) return note + " (letter case differs)";
  note += how == Finding::LetterCase ? " (Windows path, letter case differs)" : " (Windows path)";
  return note;
}

}  // namespace

bool IsWindowsPath(std::string_view stored) {
  return stored.find('\\') != std::string_view::npos && stored.find('/') == std::string_view::npos;
}

bool IsAbsoluteWindowsPath(std::string_view stored) {
  if (!IsWindowsPath(stored)) return false;
  if (stored.front() == '\\') return true;  // "\\server\share\..." or "\..."
  const auto letter = static_cast<unsigned char>(stored[0]);
  const bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
  return stored.size() >= 2 && isLetter && stored[1] == ':';
}

std::string_view LastPart(std::string_view stored) {
  const char separator = IsWindowsPath(stored) ? '\\' : '/';
  const size_t at = stored.rfind(separator);
  return at == std::string_view::npos ? stored : stored.substr(at + 1);
}

FolderSearch::FolderSearch(std::string folder, int maxDepth, size_t maxFiles)
    : folder_(std::move(folder)) {
  std::error_code error;
  const fs::path root(folder_);
  const fs::file_status status = fs::status(root, error);
  if (!fs::exists(status)) {
    error_ = Quoted(OneLine(folder_)) + " does not exist";
    return;
  }
  if (!fs::is_directory(status)) {
    error_ = Quoted(OneLine(folder_)) + " is not a folder";
    return;
  }
  // Folder by folder, breadth first, each read once. Every entry looked at
  // counts towards maxFiles, folders too, so that a tree of empty folders
  // is bounded as a heap of files is.
  std::vector<std::pair<fs::path, int>> pending{{root, 0}};
  size_t looked = 0;
  size_t unreadable = 0;
  bool tooDeep = false;
  bool tooMany = false;
  for (size_t next = 0; next < pending.size() && !tooMany; ++next) {
    const auto [dir, depth] = pending[next];
    fs::directory_iterator it(dir, error);  // a folder it cannot read sets `error`, to be counted
    if (error) {
      if (depth == 0) {
        error_ = Quoted(OneLine(folder_)) + " cannot be read: " + error.message();
        return;
      }
      ++unreadable;
      continue;
    }
    for (fs::directory_iterator end; it != end; it.increment(error)) {
      if (++looked > maxFiles) {
        tooMany = true;
        break;
      }
      const fs::directory_entry& entry = *it;
      std::error_code statError;
      const fs::file_status own = entry.symlink_status(statError);
      if (statError) continue;
      if (fs::is_directory(own)) {
        if (depth < maxDepth) {
          pending.emplace_back(entry.path(), depth + 1);
        } else {
          tooDeep = true;
        }
        continue;
      }
      // A link to a file is taken; a link to a folder is not followed.
      if (fs::is_regular_file(entry.status(statError)) && !statError) {
        const std::string name = entry.path().filename().string();
        files_.push_back({Folded(name), entry.path().generic_string()});
      }
    }
    if (error) {
      ++unreadable;  // a folder that failed while being read: what was read counts
      error.clear();
    }
  }
  std::sort(files_.begin(), files_.end(), [](const Named& a, const Named& b) {
    return std::tie(a.Key, a.Path) < std::tie(b.Key, b.Path);
  });
  std::vector<std::string> cut;
  if (tooMany) {
    cut.push_back("it stopped after " + GroupedDigits(static_cast<int64_t>(maxFiles), ",") + " entries");
  }
  if (tooDeep) {
    cut.push_back("folders more than " + std::to_string(maxDepth) + " levels down were not read");
  }
  if (unreadable > 0) {
    cut.push_back(CountText(static_cast<int64_t>(unreadable), "folder") + " could not be read");
  }
  if (!cut.empty()) {
    cutShort_ = "the search of " + Quoted(OneLine(folder_)) + " was cut short: " + Listed(cut);
  }
}

std::vector<std::string> FolderSearch::Matching(std::string_view name) const {
  std::vector<std::string> found;
  const std::string key = Folded(name);
  if (key.empty()) return found;
  auto it = std::lower_bound(files_.begin(), files_.end(), key,
                             [](const Named& named, const std::string& k) { return named.Key < k; });
  for (; it != files_.end() && it->Key == key; ++it) found.push_back(it->Path);
  return found;
}

StoredPathLookup FindByName(std::string_view stored, const FolderSearch& search) {
  StoredPathLookup lookup;
  const std::string_view name = LastPart(stored);
  if (!search.Error().empty()) {
    lookup.Note = search.Error();
    return lookup;
  }
  std::vector<std::string> matches = search.Matching(name);
  const std::string where = Quoted(OneLine(search.Folder()));
  if (matches.size() == 1 && search.CutShort().empty()) {
    lookup.How = Finding::Searched;
    lookup.Path = matches.front();
    lookup.Note = Quoted(OneLine(stored)) + " found as " + Quoted(OneLine(lookup.Path)) +
                  " (searched by name in " + where + ")";
    return lookup;
  }
  // Where the search did not look, another file of this name may lie: the
  // one it met is no more the one meant than either of two would be.
  if (matches.size() == 1) {
    lookup.How = Finding::SearchCutShort;
    lookup.Matches = std::move(matches);
    lookup.Note = Quoted(OneLine(stored)) +
                  " found, but the search did not cover everything: " +
                  Quoted(OneLine(lookup.Matches.front())) + " is not taken (" + search.CutShort() +
                  ")";
    return lookup;
  }
  if (matches.size() > 1) {
    lookup.How = Finding::Ambiguous;
    lookup.Matches = std::move(matches);
    lookup.Note = Quoted(OneLine(stored)) + ": " +
                  CountText(static_cast<int64_t>(lookup.Matches.size()), "file") + " named " +
                  Quoted(OneLine(name)) + " in " + where + ", none taken: " +
                  QuotedList(lookup.Matches);
    return lookup;
  }
  lookup.Note = "no file named " + Quoted(OneLine(name)) + " in " + where;
  if (!search.CutShort().empty()) lookup.Note += " (" + search.CutShort() + ")";
  return lookup;
}

StoredPathLookup FindInput(std::string_view stored, const std::string& folder,
                           const FolderSearch* search) {
  StoredPathLookup lookup;
  lookup.Path = PathAgainst(folder, std::string(stored));
  if (stored.empty()) {
    lookup.Note = "no path is stored";
    return lookup;
  }
  // 1. As stored: a Linux name may hold a backslash.
  if (Exists(lookup.Path)) {
    lookup.How = Finding::AsStored;
    return lookup;
  }
  const bool windows = IsWindowsPath(stored);
  // 2. A relative path, against the layout's folder, in any letter case.
  if (LastPart(stored).empty()) {
    lookup.Note = Quoted(OneLine(stored)) + " names a folder, not a file";
    return lookup;
  }
  const bool relative = windows ? !IsAbsoluteWindowsPath(stored) : stored.front() != '/';
  if (relative) {
    Walk walk = WalkPath(stored, windows, folder, false);
    if (walk.How == Finding::Ambiguous) return AmbiguousWalk(stored, std::move(walk), lookup);
    if (walk.How != Finding::Missing && (walk.Relative.empty() || LastPart(walk.Relative) == "..")) {
      walk.How = Finding::Missing;
      walk.Why = "it names a folder, not a file";
    }
    // Every part there as written: the file came while it was looked for.
    if (walk.How == Finding::WindowsPath && !windows) {
      lookup.How = Finding::AsStored;
      return lookup;
    }
    if (walk.How != Finding::Missing) {
      lookup.How = walk.How;
      lookup.Path = PathAgainst(folder, walk.Relative);
      lookup.Note = FoundNote(stored, walk.Relative, walk.How, windows);
      return lookup;
    }
    if (windows) {
      lookup.Note = Quoted(OneLine(stored)) + " is not there as a Windows path: " + walk.Why;
    } else if (walk.AtLast) {
      lookup.Note = Quoted(OneLine(stored)) + " is not there, in any letter case";
    } else {
      lookup.Note = Quoted(OneLine(stored)) + " is not there: " + walk.Why;
    }
  } else if (windows) {
    lookup.Note = Quoted(OneLine(stored)) + " is an absolute Windows path, which cannot exist here";
  } else {
    lookup.Note = Quoted(OneLine(stored)) + " is not there";
  }
  // 3. By its last part, in the searched folder.
  if (search == nullptr) return lookup;
  StoredPathLookup named = FindByName(stored, *search);
  if (!named.Found()) named.Path = std::move(lookup.Path);
  if (named.How == Finding::Missing) named.Note = lookup.Note + "; " + named.Note;
  return named;
}

StoredPathLookup FindOutput(std::string_view stored, const std::string& folder) {
  StoredPathLookup lookup;
  lookup.Path = PathAgainst(folder, std::string(stored));
  if (stored.empty()) {
    lookup.Note = "no output path is stored";
    return lookup;
  }
  if (!IsWindowsPath(stored) || Exists(lookup.Path)) {
    lookup.How = Finding::AsStored;
    return lookup;
  }
  if (IsAbsoluteWindowsPath(stored)) {
    const std::string_view name = LastPart(stored);
    if (name.empty() || name == "." || name == "..") {
      lookup.How = Finding::Missing;
      lookup.Note = Quoted(OneLine(stored)) + " is an absolute Windows path that names no file";
      return lookup;
    }
    lookup.How = Finding::BesideLayout;
    lookup.Path = PathAgainst(folder, std::string(name));
    lookup.Note = Quoted(OneLine(stored)) + " is a Windows path: the image is written as " +
                  Quoted(OneLine(name)) + " beside the layout";
    return lookup;
  }
  Walk walk = WalkPath(stored, true, folder, true);
  if (walk.How == Finding::Ambiguous) return AmbiguousWalk(stored, std::move(walk), lookup);
  const std::string_view last = LastPart(walk.Relative);
  if (walk.Relative.empty() || last == "..") {
    lookup.How = Finding::Missing;
    lookup.Note = Quoted(OneLine(stored)) + " names no file";
    return lookup;
  }
  lookup.How = walk.How;
  lookup.Path = PathAgainst(folder, walk.Relative);
  lookup.Note = FoundNote(stored, walk.Relative, walk.How, true);
  return lookup;
}

}  // namespace sectorsmith
