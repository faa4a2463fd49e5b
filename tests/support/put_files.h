#pragma once

// Puts of a layout's file system, made in a line by the tests.

#include <string>

#include "layout/file_system.h"

namespace sectorsmith {

// The file at `source` put into `folder` under `name` (empty: its own).
inline PutFile FilePut(const std::string& source, const std::string& folder = "/",
                       const std::string& name = "") {
  PutFile put;
  put.Source = source;
  put.Folder = folder;
  put.Name = name;
  return put;
}

// FilePut asked to be the root folder's first entry.
inline PutFile FirstPut(const std::string& source, const std::string& folder = "/",
                        const std::string& name = "") {
  PutFile put = FilePut(source, folder, name);
  put.First = true;
  return put;
}

// The empty folder `name` made in `folder`.
inline PutFile FolderPut(const std::string& folder, const std::string& name) {
  PutFile put;
  put.What = PutFile::Kind::Folder;
  put.Folder = folder;
  put.Name = name;
  return put;
}

}  // namespace sectorsmith
