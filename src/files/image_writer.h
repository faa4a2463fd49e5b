#pragma once

// Create: the raw disk image of a layout. Byte (row - 1) * 512 of the image
// is the first byte of that row's sector; there is no header.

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

struct CreateOptions {
  // Build the image in a temporary file beside the output and rename it
  // over the output once complete and flushed: nothing of an older image
  // survives, and a failure leaves it whole. Otherwise an existing image is
  // patched in place.
  bool Fresh = false;
  // Make the image at least kDiskBytes long, zeros where no run is. A
  // longer image that is patched keeps its length.
  bool FullDisk = false;
  // Install the run at row 1 as a boot loader onto the disk already there:
  // when the existing image's sector 1 (read before anything is written,
  // with Fresh too) holds a FAT12 parameter block that describes this disk,
  // bytes 3 to 61 of the sector written are the image's own, the rest the
  // placed file's (see KeepParameterBlock in disk_checks.h). With no such
  // block, or no run at row 1, the files are written as they are. An image
  // that is there but cannot be read is refused.
  bool KeepParameterBlock = false;
};

enum class CreateOutcome {
  NothingToDo,  // the output path is empty: nothing written, nothing to show
  Created,      // every run written and flushed
  Refused,      // stopped before the output was touched: it is as it was
  Failed,       // stopped while writing; the report says what was left
};

struct CreateResult {
  CreateOutcome Outcome = CreateOutcome::NothingToDo;
  std::optional<Message> Report;  // set unless NothingToDo

  bool Created() const { return Outcome == CreateOutcome::Created; }
};

// Writes every placed file of `layout` into `outputPath` (relative to the
// layout's folder when relative), each at the offset of its first row.
//
// Refused before the output is touched: an output path holding a zero byte
// or beginning or ending with a space; any in-use input that CheckInput
// finds changed; an output that is the same file as an input; a regular
// file without room for the runs (their space is reserved before the first
// write). Inputs are read whole first. The output is never truncated, and
// a device is written as it is. A file that Create made itself and could
// not complete is removed.
CreateResult CreateImage(const Layout& layout, const std::string& outputPath,
                         const CreateProgress& progress, const CreateOptions& options = {});

// Why Create would refuse `outputPath` for `layout` before writing
// anything, looking at the output and each in-use input now (nothing is
// opened): a zero byte or an edge space in the path, a folder, one of the
// inputs. The reason as Create words it after the path; nullopt when none.
std::optional<std::string> OutputRefusal(const Layout& layout, const std::string& outputPath);

}  // namespace sectorsmith
