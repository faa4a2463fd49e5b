#include "files/io/inputs.h"

#include "files/io/file_io.h"
#include "layout/base/text.h"

namespace sectorsmith {

PlaceResult AddFile(Layout& layout, const std::string& file, const std::string& fileName,
                    int32_t head, int32_t cylinder, int32_t sector) {
  return layout.AddFile(file, fileName, head, cylinder, sector, ProbeFile(layout.Resolve(file)));
}

InputCheck CheckInput(const Layout& layout, int slot) {
  return JudgeInput(layout.Entry(slot), ProbeFile(layout.InputPath(slot)));
}

namespace {

// The last name of the folder path `folder` ("/BOOT/GRUB/" gives "GRUB"),
// and the folder it lies in ("/BOOT/").
std::string LastFolderName(const std::string& folder) {
  const size_t slash = folder.find_last_of('/', folder.size() - 2);
  return folder.substr(slash + 1, folder.size() - slash - 2);
}
std::string ParentFolder(const std::string& folder) {
  return folder.substr(0, folder.find_last_of('/', folder.size() - 2) + 1);
}

bool PutFolderInto(const std::string& source, const std::string& into, const PutFile& like,
                   FolderPuts& made) {
  std::vector<FolderEntry> entries;
  if (const int error = ListFolder(source, entries); error != 0) {
    made.Problem = "the folder " + Quoted(OneLine(source)) + " cannot be listed: " + ErrorText(error);
    return false;
  }
  if (entries.empty()) {
    PutFile empty = like;
    empty.What = PutFile::Kind::Folder;
    empty.Source.clear();
    empty.Folder = ParentFolder(into);
    empty.Name = LastFolderName(into);
    made.Puts.push_back(std::move(empty));
    return true;
  }
  for (const FolderEntry& entry : entries) {
    const std::string path = source + (source.ends_with('/') ? "" : "/") + entry.Name;
    switch (entry.What) {
      case FolderEntry::Kind::File: {
        PutFile put = like;
        put.What = PutFile::Kind::File;
        put.Source = path;
        put.Folder = into;
        put.Name.clear();
        made.Puts.push_back(std::move(put));
        break;
      }
      case FolderEntry::Kind::Folder:
        if (!PutFolderInto(path, into + entry.Name + "/", like, made)) return false;
        break;
      case FolderEntry::Kind::Other:
        made.Problem = Quoted(OneLine(path)) +
                       " is no regular file or folder (a device, a FIFO, a socket, or a link to a "
                       "folder, which is not followed)";
        return false;
    }
  }
  return true;
}

}  // namespace

FolderPuts PutsOfFolder(const std::string& source, const std::string& into, const PutFile& like) {
  FolderPuts made;
  if (!PutFolderInto(source, PutFolderText(into), like, made)) made.Puts.clear();
  return made;
}

std::vector<int> InputWatch::Refresh(const Layout& layout) {
  checks_.resize(static_cast<size_t>(layout.FileCount()));
  std::vector<int> changed;
  for (int slot = 1; slot <= layout.FileCount(); ++slot) {
    const FileEntry& entry = layout.Entry(slot);
    // A retired slot is never written again, so it cannot go stale.
    InputCheck now = entry.InUse ? CheckInput(layout, slot) : InputCheck{};
    InputCheck& last = checks_[static_cast<size_t>(slot - 1)];
    if (now == last) continue;
    last = std::move(now);
    if (entry.InUse) changed.push_back(slot);
  }
  return changed;
}

const InputCheck& InputWatch::Last(int slot) const {
  static const InputCheck kUnchanged;
  if (slot < 1 || static_cast<size_t>(slot) > checks_.size()) return kUnchanged;
  return checks_[static_cast<size_t>(slot - 1)];
}

}  // namespace sectorsmith
