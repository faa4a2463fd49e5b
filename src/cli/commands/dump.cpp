// dump: a sector's bytes as a hex dump, what create would write there or
// what the image holds.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/loaded.h"
#include "files/store/layout_file.h"
#include "files/image/sector_bytes.h"
#include "layout/base/text.h"

namespace sectorsmith::cli {

std::string HexDumpLine(int64_t offset, std::span<const uint8_t> bytes) {
  char number[24];
  std::snprintf(number, sizeof number, "%08llx ", static_cast<unsigned long long>(offset));
  std::string line = number;
  std::string text;
  for (size_t i = 0; i < kHexDumpWidth; ++i) {
    if (i % 8 == 0) line += ' ';
    if (i < bytes.size()) {
      std::snprintf(number, sizeof number, "%02x ", bytes[i]);
      line += number;
      text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
    } else {
      line += "   ";
    }
  }
  return line + " |" + text + "|";
}

std::string HexDumpEnd(int64_t offset) {
  char number[24];
  std::snprintf(number, sizeof number, "%08llx", static_cast<unsigned long long>(offset));
  return number;
}

int Dump(const DumpArgs& args) {
  const bool layoutGiven = LooksLikeLayout(args.Path);
  const int first = args.Row;
  // Bounded to the disk: the rows past its end are named, not guessed at.
  const int last =
      static_cast<int>(std::min<int64_t>(int64_t{first} + args.Count - 1, kSectorsOnDisk));

  std::optional<Loaded> loaded;
  std::string image;  // the image read, as the system opens it
  if (layoutGiven) {
    loaded = LoadFor(args.Path);
    if (!loaded) return kExitFailed;
    if (!args.Image && !SayRefusals(args.Path, *loaded)) {
      Say(Quoted(OneLine(args.Path)) + ": create would write nothing");
      return kExitFailed;
    }
    // With no image named, create writes none.
    const std::string output = OutputFor(args.Path, *loaded, args.Output);
    if (output.empty()) return kExitFailed;
    image = loaded->Map.Resolve(output);
  } else {
    image = args.Path;
  }

  std::vector<uint8_t> bytes;
  bool whole = true;
  for (int row = first; row <= last && whole; ++row) {
    const SectorBytes sector =
        layoutGiven && !args.Image
            ? WouldWrite(loaded->Map, row, image,
                         {args.Fresh, args.FullDisk, args.KeepBpb, args.Path})
            : ImageBytes(image, row);
    if (sector.Problem) {
      Say(*sector.Problem);
      return kExitFailed;
    }
    const std::span<const uint8_t> shown =
        args.Image || !layoutGiven ? sector.NowBytes() : sector.WrittenBytes();
    bytes.insert(bytes.end(), shown.begin(), shown.end());
    whole = shown.size() == kBytesPerSector;
  }
  const int64_t start = OffsetOfRow(first);
  // As hexdump -C folds them: a whole line the same as the one before is
  // one "*" for the run of them, and the end's offset closes the dump, so
  // that the two diff empty.
  bool folding = false;
  for (size_t at = 0; at < bytes.size(); at += kHexDumpWidth) {
    const size_t count = std::min(kHexDumpWidth, bytes.size() - at);
    const std::span<const uint8_t> line = std::span(bytes).subspan(at, count);
    if (!args.EveryLine && at > 0 && count == kHexDumpWidth &&
        std::equal(line.begin(), line.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at) -
                                                 static_cast<std::ptrdiff_t>(kHexDumpWidth))) {
      if (!folding) Out("*");
      folding = true;
      continue;
    }
    folding = false;
    Out(HexDumpLine(start + static_cast<int64_t>(at), line));
  }
  if (!bytes.empty()) Out(HexDumpEnd(start + static_cast<int64_t>(bytes.size())));

  const std::string rows = RowsText({first, last});
  if (!whole) {
    const std::string rest = bytes.empty() ? rows : "the rest of " + rows;
    // Where a row holds nothing, the image may end anywhere before it.
    const int64_t end = start + static_cast<int64_t>(bytes.size());
    const std::string ends = bytes.empty()
                                 ? "before row " + std::to_string(first)
                                 : "at byte " + GroupedDigits(end, kGroupSeparator) + " (" +
                                       (end % kBytesPerSector == 0 ? "before row " : "in row ") +
                                       std::to_string(RowOfOffset(end)) + ")";
    if (layoutGiven && !args.Image) {
      Say(Quoted(OneLine(image)) + ": create would end the image " + ends + ", so " + rest +
          " would not be there");
    } else {
      Say(Quoted(OneLine(image)) + ": the image ends " + ends + ", so " + rest + " is not there");
    }
  }
  if (int64_t{first} + args.Count - 1 > kSectorsOnDisk) {
    Say("--count " + std::to_string(args.Count) + " from row " + std::to_string(first) +
        " runs past the disk's last row, " + std::to_string(kSectorsOnDisk) + ": " + rows +
        (first == last ? " is" : " are") + " shown");
  }
  return kExitOk;
}

}  // namespace sectorsmith::cli
