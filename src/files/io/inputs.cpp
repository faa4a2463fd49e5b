/*
 * Measures a layout's inputs for the model's rules to judge, turns a path on disk into a list of
 * puts, and remembers how each slot last looked. PutsOf starts a recursion in which PutFolder and
 * PutFolderContent call each other and append to one vector, so the puts come out in the order of
 * the walk. InputWatch::Refresh compares each fresh check with the stored one and then overwrites
 * it, so a change is reported by one call only.
 */
#include "files/io/inputs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "files/io/file_io.h"

namespace sectorsmith {

PlaceResult AddFile(Layout& layout, const std::string& file, const std::string& fileName,
                    int32_t head, int32_t cylinder, int32_t sector) {
  return layout.AddFile(file, fileName, head, cylinder, sector, ProbeFile(layout.Resolve(file)));
}

InputCheck CheckInput(const Layout& layout, int slot) {
  return JudgeInput(layout.Entry(slot), ProbeFile(layout.InputPath(slot)));
}

namespace {

namespace fs = std::filesystem;

PutFile FilePut(std::string source, const std::string& into) {
  PutFile put;
  put.Source = std::move(source);
  put.Folder = into;
  return put;
}

PutFile EmptyFolderPut(const std::string& into, const std::string& name) {
  PutFile put;
  put.What = PutFile::Kind::Folder;
  put.Folder = into;
  put.Name = name;
  return put;
}

// What a folder gave.
enum class Content { Taken, Empty, Unreadable };

// Puts `folder`'s content into `into`, which already names it.
Content PutFolderContent(const fs::path& folder, const std::string& into,
                         std::vector<PutFile>& puts);

// Puts the folder `folder` as `into`'s sub-folder `name`. One that cannot be
// read is not taken for an empty one: put as a file of its path, it is
// refused when the disk is planned, naming it and why.
void PutFolder(const fs::path& folder, const std::string& into, const std::string& name,
               std::vector<PutFile>& puts) {
  switch (PutFolderContent(folder, into + name + "/", puts)) {
    case Content::Taken:
      return;
    case Content::Empty:
      puts.push_back(EmptyFolderPut(into, name));
      return;
    case Content::Unreadable:
      puts.push_back(FilePut(folder.string(), into));
      return;
  }
}

Content PutFolderContent(const fs::path& folder, const std::string& into,
                         std::vector<PutFile>& puts) {
  std::vector<std::pair<std::string, bool>> names;  // name, is a folder
  std::error_code error;
  fs::directory_iterator it(folder, error);
  // A failed increment also ends the loop; since nothing has been put yet, a listing cut short
  // leaves no partial content behind.
  for (fs::directory_iterator end; !error && it != end; it.increment(error)) {
    std::error_code looked;
    // Looks at the entry itself, so a link to a folder is not a folder here. The status call below
    // follows links, so a link to a regular file is taken.
    const fs::file_status own = it->symlink_status(looked);
    if (looked) continue;
    if (fs::is_directory(own)) {
      names.emplace_back(it->path().filename().string(), true);
    } else if (fs::is_regular_file(it->status(looked)) && !looked) {
      names.emplace_back(it->path().filename().string(), false);
    }
  }
  if (error) return Content::Unreadable;
  std::ranges::sort(names, [](const auto& a, const auto& b) {
    return a.second != b.second ? !a.second : a.first < b.first;
  });
  const size_t before = puts.size();
  for (const auto& [name, isFolder] : names) {
    if (!isFolder) {
      puts.push_back(FilePut((folder / name).string(), into));
      continue;
    }
    PutFolder(folder / name, into, name, puts);
  }
  // An empty sub-folder adds a put of its own, so its parent counts as Taken; a folder holding
  // only, say, a FIFO counts as Empty.
  return puts.size() > before ? Content::Taken : Content::Empty;
}

}  // namespace

std::vector<PutFile> PutsOf(const std::string& path, const std::string& into) {
  std::string base = into.empty() ? "/" : into;
  if (base.back() != '/') base += '/';
  std::error_code error;
  // Follows links, unlike the walk below it: a link to a folder given as `path` itself is walked.
  if (!fs::is_directory(path, error)) return {FilePut(path, base)};
  fs::path folder(path);
  // "/x/DOS/" has an empty last part; its parent path "/x/DOS" gives the name "DOS".
  if (!folder.has_filename()) folder = folder.parent_path();
  const std::string name = folder.filename().string();
  std::vector<PutFile> puts;
  PutFolder(folder, base, name, puts);
  return puts;
}

std::vector<int> InputWatch::Refresh(const Layout& layout) {
  // Keeps the checks of slots still there; new slots start from a default check.
  checks_.resize(static_cast<size_t>(layout.FileCount()));
  std::vector<int> changed;
  for (int slot = 1; slot <= layout.FileCount(); ++slot) {
    const FileEntry& entry = layout.Entry(slot);
    // A retired slot is never written again, so it cannot go stale.
    InputCheck now = entry.InUse ? CheckInput(layout, slot) : InputCheck{};
    InputCheck& last = checks_[static_cast<size_t>(slot - 1)];
    if (now == last) continue;
    last = std::move(now);
    // A slot retired since the last look has its check reset above but is not reported.
    if (entry.InUse) changed.push_back(slot);
  }
  return changed;
}

const InputCheck& InputWatch::Last(int slot) const {
  // Static, because a reference to it is returned.
  static const InputCheck kUnchanged;
  if (slot < 1 || static_cast<size_t>(slot) > checks_.size()) return kUnchanged;
  return checks_[static_cast<size_t>(slot - 1)];
}

}  // namespace sectorsmith
