// dump: a sector's bytes as a hex dump, what create would write there or
// what the image holds.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <vector>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/loaded.h"
#include "cli/disk.h"
#include "cli/options.h"
#include "files/image/sector_bytes.h"
#include "files/store/layout_file.h"
#include "layout/base/text.h"

namespace sectorsmith::cli {

// Prints a run of disk rows as hexdump -C would, taking each row either from the image as it
// stands or from what create would write there. Dump settles the first and last row, gathers the
// sectors into one buffer until one comes back short, then hands that buffer out line by line to
// HexDumpLine and closes with HexDumpEnd. Messages about a short image or a cut count follow the
// bytes. RegisterDump holds the position options as text and turns them into DumpArgs only when
// the command runs.
std::string HexDumpLine(int64_t offset, std::span<const uint8_t> bytes) {
  char number[24];
  std::snprintf(number, sizeof number, "%08llx ", static_cast<unsigned long long>(offset));
  std::string line = number;
  std::string text;
  for (size_t i = 0; i < kHexDumpWidth; ++i) {
    // At 0 this adds the second space after the offset, and at 8 the wider gap between the halves
    // of the line.
    if (i % 8 == 0) line += ' ';
    if (i < bytes.size()) {
      std::snprintf(number, sizeof number, "%02x ", bytes[i]);
      line += number;
      // Bytes outside 0x20 to 0x7E become dots, so control bytes never reach the terminal. A short
      // last line has a short text column too, as absent bytes add nothing to it.
      text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
    } else {
      // Three spaces are as wide as "%02x ", so the text column of a short line stays under the
      // others.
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
  std::optional<Loaded> loaded;
  if (layoutGiven) {
    loaded = LoadFor(args.Path);
    if (!loaded) return kExitFailed;
  }
  // The disk's own rows: the layout's format, or the image's.
  const DiskFormat format = loaded ? loaded->Format() : ImageFormatFor(args.Path);
  int first = 1;
  if (args.At) {
    // This check must come first: the row looked up below is dereferenced without a test of its
    // own.
    if (std::string why = CheckAddressOnDisk(format, *args.At); !why.empty()) {
      return UsageError("dump", "--at: " + why);
    }
    first = *RowOfAddress(format, ParseAddress(*args.At));
  }
  if (args.Row) {
    const RowOnDisk row = JudgeRow(format, *args.Row);
    if (!row.Error.empty()) return UsageError("dump", row.Error);
    first = row.Row;
  }
  // On a disk of 2,880 rows, --row 2879 --count 5 asks for rows up to 2883 and is cut to 2880. The
  // sum is made in 64 bits because a count may be as large as an int32_t holds.
  const int rowsOnDisk = format.SectorsOnDisk();
  // Bounded to the disk: the rows past its end are named, not guessed at.
  const int last =
      static_cast<int>(std::min<int64_t>(int64_t{first} + args.Count - 1, rowsOnDisk));

  std::string image;  // the image read, as the system opens it
  if (layoutGiven) {
    // Refused records matter only when the question is what create would write. With --image the
    // bytes already exist, whatever the layout's records do.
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
  // A sector shorter than the format's marks the image's end, so the loop stops there and later
  // rows are not asked for.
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
    // This condition is the exact opposite of the one that chose WouldWrite above. Change both
    // together, or the wrong side of the sector is shown.
    const std::span<const uint8_t> shown =
        args.Image || !layoutGiven ? sector.NowBytes() : sector.WrittenBytes();
    bytes.insert(bytes.end(), shown.begin(), shown.end());
    whole = shown.size() == static_cast<size_t>(format.BytesPerSector);
  }
  // Rows count from 1 and bytes from 0: with 512-byte sectors, row 19 starts at 18 * 512 = 9216,
  // printed as 00002400.
  const int64_t start = int64_t{first - 1} * format.BytesPerSector;
  // As hexdump -C folds them: a whole line the same as the one before is
  // one "*" for the run of them, and the end's offset closes the dump, so
  // that the two diff empty.
  bool folding = false;
  for (size_t at = 0; at < bytes.size(); at += kHexDumpWidth) {
    const size_t count = std::min(kHexDumpWidth, bytes.size() - at);
    const std::span<const uint8_t> line = std::span(bytes).subspan(at, count);
    // The first line has none before it to compare with, and a short last line is printed even if
    // it repeats. A 512-byte sector of zeros gives one line of zeros, one "*" for the other 31,
    // and the end offset.
    if (!args.EveryLine && at > 0 && count == kHexDumpWidth &&
        std::equal(line.begin(), line.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at) -
                                                 static_cast<std::ptrdiff_t>(kHexDumpWidth))) {
      if (!folding) Out("*");
      folding = true;
      continue;
    }
    // Resetting here gives the next run of equal lines a "*" of its own.
    folding = false;
    Out(HexDumpLine(start + static_cast<int64_t>(at), line));
  }
  // With no bytes at all, standard output stays empty and only the message below speaks.
  if (!bytes.empty()) Out(HexDumpEnd(start + static_cast<int64_t>(bytes.size())));

  const std::string rows = RowsText({first, last});
  if (!whole) {
    const std::string rest = bytes.empty() ? rows : "the rest of " + rows;
    // Where a row holds nothing, the image may end anywhere before it.
    const int64_t end = start + static_cast<int64_t>(bytes.size());
    // With 512-byte sectors, an end at byte 1124 leaves a remainder and is "in row 3", while one
    // at byte 1536 falls on a boundary and is "before row 4".
    const std::string ends = bytes.empty()
                                 ? "before row " + std::to_string(first)
                                 : "at byte " + GroupedDigits(end, kGroupSeparator) + " (" +
                                       (end % format.BytesPerSector == 0 ? "before row " : "in row ") +
                                       std::to_string(end / format.BytesPerSector + 1) + ")";
    if (layoutGiven && !args.Image) {
      Say(Quoted(OneLine(image)) + ": create would end the image " + ends + ", so " + rest +
          " would not be there");
    } else {
      Say(Quoted(OneLine(image)) + ": the image ends " + ends + ", so " + rest + " is not there");
    }
  }
  // Tested apart from the short image, so both messages can appear for one dump. Neither changes
  // the exit code.
  if (int64_t{first} + args.Count - 1 > rowsOnDisk) {
    Say("--count " + std::to_string(args.Count) + " from row " + std::to_string(first) +
        " runs past the disk's last row, " + std::to_string(rowsOnDisk) + ": " + rows +
        (first == last ? " is" : " are") + " shown");
  }
  return kExitOk;
}

Command RegisterDump(CLI::App& app) {
  CLI::App* sub = app.add_subcommand(
      "dump", "Print a sector's bytes as a hex dump: what create would write, or the image's");
  sub->footer(
      "A path ending in .dlf or .toml, or a file whose bytes are exactly a layout's, is a\n"
      "layout: its bytes are what create would write there (with --fresh, --full-disk\n"
      "and --keep-bpb, what create with them would), or with --image what its image (-o,\n"
      "or the layout's output path) holds now. Any other path is an image, dumped as it is.\n"
      "Each line is 16 bytes: the disk byte offset in hex, the bytes, and their text\n"
      "(printable ASCII, \".\" for the rest), as hexdump -C prints them. Where the image\n"
      "ends (or create would end it) inside the rows, the dump ends there and standard\n"
      "error says so; rows past the disk's last are not shown. Rows and addresses are\n"
      "the disk's: the layout's format, or the one an image's size tells.");
  // The words of --at, --row and --count, read once the command runs.
  struct Where {
    DumpArgs Args;
    // Count starts as text so that the default goes through the same reading as a given value.
    std::string At, Row, Count = "1";
  };
  // CLI11 keeps references to these fields and fills them after this function has returned. The
  // callback's copy of the pointer keeps them alive until then.
  const auto where = std::make_shared<Where>();
  DumpArgs& args = where->Args;
  sub->add_option("LAYOUT|IMAGE", args.Path, "The layout (.dlf or .toml) or an image")
      ->required()
      ->type_name("");
  CLI::Option* at = sub->add_option("--at", where->At, "The first sector (e.g. 0/0/1)")
                        ->type_name(std::string(kAddressFormat))
                        ->check(CheckAddress);
  CLI::Option* row =
      sub->add_option("--row", where->Row, "The first sector as a row of the map (from 1)")
          ->check(CheckNumber)
          ->type_name("N");
  at->excludes(row);
  // Any count: one that runs past the disk's last row is cut there, and said.
  sub->add_option("--count", where->Count, "How many sectors (default 1)")
      ->check([](const std::string& text) {
        // A count of at least 1 means the range always holds its first row.
        return CheckWholeNumber({}, text, 1, std::numeric_limits<int32_t>::max());
      })
      ->type_name("N");
  sub->add_flag("--image", args.Image, "The image's bytes now, not what create would write");
  sub->add_flag("-v", args.EveryLine,
                "Every line, as hexdump -C -v: none the same as the one before folded into *");
  CLI::Option* output =
      OutputOption(sub, args.Output, "A layout's image (default: the layout's output path)");
  CLI::Option* fresh = sub->add_flag("--fresh", args.Fresh, "What create --fresh would write");
  CLI::Option* full =
      sub->add_flag("--full-disk", args.FullDisk, "What create --full-disk would write");
  CLI::Option* keep =
      sub->add_flag("--keep-bpb", args.KeepBpb, "What create --keep-bpb would write");
  // --fresh keeps nothing of the old image, while --keep-bpb needs its parameter block.
  fresh->excludes(keep);
  // CLI11 looks "--image" up by name at this call, so that flag has to be added earlier.
  for (CLI::Option* option : {fresh, full, keep}) option->excludes("--image");
  return {sub, [where, at, row, output, fresh, full, keep]() -> int {
            DumpArgs& args = where->Args;
            // Neither option can be marked required, since either one alone is enough.
            if (at->count() == 0 && row->count() == 0) {
              return UsageError("dump", "say where with --at H/C/S or --row N");
            }
            if (!LooksLikeLayout(args.Path)) {
              // The first of these that was given, in this order, is the one the error names.
              for (CLI::Option* option : {output, fresh, full, keep}) {
                if (option->count() == 0) continue;
                return UsageError(
                    "dump",
                    option->get_name() + " is for a layout (.dlf); an image is dumped as it is");
              }
            }
            // At and Row are set only when their option was used, since Dump takes a set value as
            // a position to apply.
            if (at->count() > 0) args.At = where->At;
            if (row->count() > 0) args.Row = RowGiven{RowWord::kRow, where->Row};
            // The option's check has already passed this text, so the value is taken without
            // looking for a problem.
            args.Count = ReadWholeNumber(where->Count).Value;
            return Dump(args);
          }};
}

}  // namespace sectorsmith::cli
