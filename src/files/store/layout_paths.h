#pragma once

// Paths as a layout file keeps them. A relative path in a layout names a
// file relative to the layout file's own folder, so that a layout kept
// beside its files works from any folder. A path given on a command line is
// relative to the current folder instead; these turn one into the other.

#include <string>

namespace sectorsmith {

// The text a layout file at `layoutFile` stores for the file at `path`, both
// as given on a command line. An absolute `path` is kept as it is; a
// relative one is rewritten to name the same file from the layout's folder:
// with the layout at "../proj/disk.dlf", "../proj/bin/data.bin" becomes
// "bin/data.bin". Worked out on the texts alone, against the current
// folder: no file needs to exist, and links are not followed. An empty
// `path` stays empty.
std::string PathForLayout(const std::string& path, const std::string& layoutFile);

}  // namespace sectorsmith
