#pragma once

// Create: writes the raw disk image of a layout. Byte (row - 1) * 512 of the
// output is the first byte of that row's sector; the output has no header
// and is never padded to the disk size.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "layout/layout.h"
#include "layout/message.h"

namespace sectorsmith {

inline constexpr std::string_view kImageCreatedText = "Image successfully created!";
inline constexpr std::string_view kImageFailedText =
    "An error ocurred. Please check if the path to the Image File is correct.";

// Told the row being scanned, 1 to kSectorsOnDisk, in ascending order.
using CreateProgress = std::function<void(int row)>;

// Writes every placed file of `layout` into the file at `outputPath`, each at
// the byte offset of its first row, and returns the message to show.
//
// An empty `outputPath` does nothing and returns nullopt: nothing to show;
// one that holds a zero byte gives the error message and creates nothing.
// The layout is only read. Every input is measured and read whole before the
// output is opened, so a missing, emptied or grown input (one longer than its
// reserved sectors) gives the error message and leaves the output as it was:
// not created when new, not touched when there. The output is opened without
// truncation and may be a device: an existing image keeps its length and
// every byte that no run covers. Each run is one positioned write; a failed
// write, flush or close gives the error message, never success, and says what
// was already written. `progress` (may be empty) is told each row the write
// scan reaches, and kSectorsOnDisk once the last run is written.
std::optional<Message> CreateImage(const Layout& layout, const std::string& outputPath,
                                   const CreateProgress& progress);

}  // namespace sectorsmith
