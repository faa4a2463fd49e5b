// libFuzzer target for the layout file reader: any bytes at all must decode
// without a fault, into what the format says they hold, and pack back into
// the very bytes they came from. LoadLayout must then load exactly what the
// decoder read, or refuse in one short message what the decoder takes for
// no layout or for a negative count that hides its records; what it loads
// must save into bytes that are never taken so.
//
// Loading any bytes is harmless: LoadLayout opens only the layout file, and
// placing a record measures its input with stat and an access check, never
// opening it. The seeds' records name the small inputs that
// LLVMFuzzerInitialize makes, so that mutations place, overlap and refuse
// real files.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codepage_text.h"
#include "files/io/file_io.h"
#include "files/io/inputs.h"
#include "files/store/stored_paths.h"
#include "files/store/layout_file.h"
#include "layout/base/codepage.h"
#include "layout/layout.h"
#include "layout/base/text.h"
#include "placement_inputs.h"

using namespace sectorsmith;

namespace {

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "layout file fuzzer: %s\n", what);
  std::abort();
}

void CheckLayoutFile(std::span<const uint8_t> bytes) {
  const DecodedLayout decoded = DecodeLayoutFile(bytes);
  if (bytes.size() < kLayoutHeaderSize) {
    Require(!decoded.HeaderComplete, "a short file has no header");
    Require(decoded.Content.Records.empty(), "a short file has no records");
    return;
  }
  Require(decoded.HeaderComplete, "258 bytes make a header");
  Require(decoded.Count == static_cast<int16_t>(bytes[0] | (bytes[1] << 8)), "N is little-endian");

  const size_t wanted = decoded.Count > 0 ? static_cast<size_t>(decoded.Count) : 0;
  const size_t present = (bytes.size() - kLayoutHeaderSize) / kLayoutRecordSize;
  const size_t records = decoded.Content.Records.size();
  Require(records == std::min(wanted, present), "records are the complete ones up to N");
  Require(decoded.MissingRecords() == wanted - records, "missing records add up");
  Require(decoded.HidesRecords == (decoded.Count < 0 && present > 0),
          "a negative count before a whole record hides it");
  Require(decoded.IgnoredRecords == (decoded.Count >= 0 && present > wanted ? present - wanted : 0),
          "the whole records after record N are ignored");
  if (decoded.NotALayout.empty()) {
    Require(decoded.Content.OutputPath.find('\0') == std::string::npos,
            "an output path with a zero byte is no layout's");
    for (const LayoutRecord& record : decoded.Content.Records) {
      Require((record.File + record.FileName).find('\0') == std::string::npos,
              "a record with a zero byte is no layout's");
    }
  }

  Require(CharCount(decoded.Content.OutputPath) <= kOutputPathWidth, "output path width");
  for (const LayoutRecord& record : decoded.Content.Records) {
    Require(CharCount(record.File) <= kFilePathWidth, "path width");
    Require(CharCount(record.FileName) <= kFileNameWidth, "display name width");
    Require(!record.File.ends_with(' ') && !record.FileName.ends_with(' '), "no padding");
  }

  // Every byte reads as a character that writes back as that byte, so the
  // layout packs into exactly the bytes it was read from.
  const EncodedLayout again = EncodeLayoutFile(decoded.Content);
  Require(!again.Error, "what was read can be written");
  Require(again.Bytes.size() == LayoutFileSize(static_cast<int>(records)), "written length");
  Require(again.Bytes[0] == (records & 0xFF) && again.Bytes[1] == (records >> 8), "written N");
  Require(std::equal(again.Bytes.begin() + 2, again.Bytes.end(), bytes.begin() + 2),
          "written bytes equal the bytes read");
}

// The same bytes taken as UTF-8: what encodes must decode to itself.
void CheckCodePage(std::span<const uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const Windows1252Text encoded = EncodeWindows1252(text);
  if (!encoded.Ok()) {
    Require(encoded.Error->Offset < text.size(), "the culprit lies in the text");
    Require(encoded.Bytes.empty(), "a refusal gives no bytes");
    return;
  }
  Require(encoded.Bytes.size() == CharCount(text), "one byte per character");
  Require(DecodeWindows1252(encoded.Bytes) == text, "encoded text decodes to itself");
}

// The layout file that LoadLayout reads: a file in memory, rewritten for
// each input and opened by LoadLayout under its /proc name.
int gLayoutFd = -1;
std::string gLayoutPath;
// What the layout holds before each load: a refused load must leave it so.
Layout gBefore;

void MakeInput(const PlacementInput& input) {
  const std::string path(input.Path);
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == input.Size) {
    return;
  }
  // Written aside and renamed into place: another fuzzer process may be
  // measuring the file right now, and must never see it half-written.
  const std::string aside = path + "." + std::to_string(::getpid());
  const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Require(fd >= 0, "an input can be made");
  Require(::ftruncate(fd, input.Size) == 0, "an input takes its size");
  Require(::close(fd) == 0, "an input is written");
  Require(::rename(aside.c_str(), path.c_str()) == 0, "an input goes into place");
}

void Place(Layout& layout, const PlacementInput& input, int32_t head, int32_t cylinder,
           int32_t sector) {
  Require(AddFile(layout, std::string(input.Path), "", head, cylinder, sector).Placed(),
          "a start-up input places");
}

void WriteLayoutFile(std::span<const uint8_t> bytes) {
  Require(::ftruncate(gLayoutFd, 0) == 0, "the layout file empties");
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n =
        ::pwrite(gLayoutFd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    Require(n > 0, "the layout file takes the input");
    done += static_cast<size_t>(n);
  }
}

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// A record the load must list among those it could not place.
struct Refused {
  std::string File;
  std::string FileName;
};

// Loads the bytes and holds the outcome against the decoder's reading of
// them, placed record by record on a reset layout as the load promises.
void CheckLoad(std::span<const uint8_t> bytes) {
  WriteLayoutFile(bytes);
  // The lowest free descriptor: one the load leaves open would take it.
  const int nextFd = ::dup(gLayoutFd);
  Require(nextFd >= 0 && ::close(nextFd) == 0, "a descriptor is free");

  Layout layout = gBefore;
  const LoadOutcome outcome = LoadLayout(gLayoutPath, layout);
  Require(::fcntl(nextFd, F_GETFD) == -1 && errno == EBADF, "the load closes what it opens");

  const DecodedLayout decoded = DecodeLayoutFile(bytes);
  Require(outcome.Loaded ==
              (decoded.HeaderComplete && decoded.NotALayout.empty() && !decoded.HidesRecords),
          "a load takes a whole header that is a layout's and hides no record");
  if (!outcome.Loaded) {
    Require(layout == gBefore, "a refused load leaves the layout alone");
    Require(outcome.OutputPath.empty(), "a refused load gives no output path");
    Require(outcome.Reports.size() == 1, "a refused load says so once");
    const std::string& text = outcome.Reports[0].Text;
    Require(outcome.Reports[0].Icon == MessageIcon::Critical, "a refused load is an error");
    Require(text.find(Quoted(gLayoutPath)) != std::string::npos, "a refused load names the file");
    Require(text.size() <= gLayoutPath.size() + 300, "a refused load says so briefly");
    const std::string cannot = "Cannot load the layout " + Quoted(gLayoutPath) + ": ";
    if (decoded.HeaderComplete && !decoded.NotALayout.empty()) {
      Require(text == cannot + "not a Sectorsmith layout file: " + decoded.NotALayout + ".",
              "no layout is told as such");
    } else if (decoded.HeaderComplete) {
      Require(StartsWith(text, cannot + "it is damaged: "), "a hiding count is damage");
    }
    return;
  }
  Require(outcome.OutputPath == Trim(decoded.Content.OutputPath), "the output path, trimmed");

  // Each record placed in file order against the rows placed before it,
  // from where the stored-path rules find it; each refused one held with
  // its stored bytes, in its place.
  Layout expected;
  expected.SetFolder(layout.Folder());
  std::vector<std::string> placed;
  std::vector<Message> overlaps;
  std::vector<Refused> refused;
  for (size_t k = 0; k < decoded.Content.Records.size(); ++k) {
    const LayoutRecord& record = decoded.Content.Records[k];
    const std::string file = Trim(record.File), name = Trim(record.FileName);
    FileProbe probe = ProbeFile(expected.Resolve(file));
    FoundPath found;
    if (probe.Error == ProbeError::Missing) {
      const StoredPathLookup lookup = FindInput(file, expected.Folder());
      if (lookup.Found() && lookup.How != Finding::AsStored) {
        probe = ProbeFile(lookup.Path);
        found = {lookup.Path, lookup.Note};
      } else if (!lookup.Found() && (lookup.How != Finding::Missing || IsWindowsPath(file))) {
        probe.Reason = lookup.Note;
      }
    }
    const PlaceResult result = expected.AddFile(file, name, record.Head, record.Cylinder,
                                                record.Sector, probe, found, Claims::Ignored);
    if (result.Placed()) {
      placed.push_back(file);
      continue;
    }
    const auto stored = bytes.subspan(LayoutFileSize(static_cast<int>(k)), kLayoutRecordSize);
    expected.Hold({file, name, record.Head, record.Cylinder, record.Sector,
                   std::vector<uint8_t>(stored.begin(), stored.end()), result.Refused,
                   result.Reason, probe.Ok() ? probe.Size : 0});
    if (result.Refused == Refusal::NoSpace) {
      overlaps.push_back(*result.Report);
    } else {
      refused.push_back({file, name});
    }
  }

  Require(layout.FileCount() == static_cast<int>(placed.size()), "each placed record one entry");
  for (size_t i = 0; i < placed.size(); ++i) {
    Require(layout.Files()[i].Path() == placed[i], "entries in file order, paths trimmed");
  }
  Require(layout.Records().size() == decoded.Content.Records.size(),
          "every record is kept, placed or not");
  Require(layout == expected,
          "the layout is the records placed in file order, and the rest held in their places");

  // What was loaded, saved again, is a layout: nothing placed or held can
  // make it look like anything else.
  LayoutContent kept{decoded.Content.OutputPath, {}};
  for (const KeptRecord& record : layout.Records()) {
    if (record.Slot != 0) {
      const FileEntry& entry = layout.Entry(record.Slot);
      kept.Records.push_back(
          {entry.File, entry.FileName, entry.Head, entry.Cylinder, entry.Sector});
    } else {
      const HeldRecord& held = layout.Held().at(static_cast<size_t>(record.Held));
      kept.Records.push_back({held.File, held.FileName, held.Head, held.Cylinder, held.Sector});
    }
  }
  const EncodedLayout saved = EncodeLayoutFile(kept);
  Require(!saved.Error, "what was loaded can be saved");
  const DecodedLayout again = DecodeLayoutFile(saved.Bytes);
  Require(again.NotALayout.empty() && !again.HidesRecords && again.IgnoredRecords == 0,
          "what was loaded saves as a layout");

  Require(outcome.Records.size() == decoded.Content.Records.size(), "every record is told of");
  const size_t missing = decoded.MissingRecords();
  // The first few overlaps have a box each; the rest are gathered.
  constexpr size_t kOverlapBoxes = 3;
  const size_t boxes = std::min(overlaps.size(), kOverlapBoxes);
  const size_t moreOverlaps = overlaps.size() - boxes;
  const bool gathered = !refused.empty() || moreOverlaps > 0;
  const size_t ignored = RecordsAfterCount(decoded.Count, bytes.size());
  Require(outcome.IgnoredRecords == ignored, "the records after the count are counted");
  Require(outcome.Reports.size() == boxes + gathered + (missing > 0) + (ignored > 0),
          "a box for each of the first overlaps, one gathered, one on missing records, one on "
          "records after the count");
  auto report = outcome.Reports.begin();
  for (size_t i = 0; i < boxes; ++i) {
    Require(report->Text == kNoSpaceText, "an overlap says there is no space");
    Require(*report++ == overlaps[i], "overlap reports one by one, in file order");
  }
  if (gathered) {
    const std::string& text = report->Text;
    Require(report++->Icon == MessageIcon::Critical, "the gathered report is an error");
    const size_t records = decoded.Content.Records.size();
    Require(StartsWith(text, std::to_string(refused.size() + moreOverlaps) + " of the " +
                                 std::to_string(records) + " files in " + Quoted(gLayoutPath) +
                                 " could not be placed:"),
            "the gathered report counts the refused records");
    // Each listed record by the name a placement would give it, and its
    // path, in file order.
    constexpr size_t kListed = 20;
    size_t at = 0;
    for (size_t i = 0; i < refused.size() && i < kListed; ++i) {
      const Refused& record = refused[i];
      const std::string entry = "\n" + Quoted(Printable(ChosenName(record.File, record.FileName))) +
                                " (" + Printable(record.File) + "): ";
      at = text.find(entry, at);
      Require(at != std::string::npos, "the gathered report lists each refused record");
      at += entry.size();
    }
    if (refused.size() > kListed) {
      Require(text.find("\n... and " + std::to_string(refused.size() - kListed) + " more.", at) !=
                  std::string::npos,
              "the gathered report counts those it does not list");
    }
    if (moreOverlaps > 0) {
      Require(text.find("\n" + std::to_string(moreOverlaps) +
                        (moreOverlaps == 1 ? " more file has" : " more files have") +
                        " no room at its location") != std::string::npos,
              "the gathered report counts the overlaps past the boxes");
    }
  }
  if (missing > 0) {
    Require(report->Icon == MessageIcon::Critical, "missing records are an error");
    Require(StartsWith(report->Text, Quoted(gLayoutPath) + " ends after " +
                                         std::to_string(decoded.Content.Records.size()) +
                                         " of the " + std::to_string(decoded.Count) +
                                         (decoded.Count == 1 ? " record" : " records") +
                                         " it announces"),
            "the report on missing records counts them");
    ++report;
  }
  if (ignored > 0) {
    Require(report->Icon == MessageIcon::Information, "records after the count are no error");
    Require(report->Text == IgnoredRecordsText(gLayoutPath, decoded.Count, ignored),
            "the records after the count are said in one line");
    Require(report->Text.find('\n') == std::string::npos, "one line");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (::mkdir(std::string(kInputFolder).c_str(), 0755) != 0) {
    struct stat info {};
    Require(errno == EEXIST && ::stat(std::string(kInputFolder).c_str(), &info) == 0 &&
                S_ISDIR(info.st_mode),
            "the input folder can be made");
  }
  for (const PlacementInput& input : kPlacementInputs) MakeInput(input);

  gLayoutFd = ::memfd_create("layout.dlf", MFD_CLOEXEC);
  Require(gLayoutFd >= 0, "a layout file in memory");
  gLayoutPath = "/proc/self/fd/" + std::to_string(gLayoutFd);
  Require(::access(gLayoutPath.c_str(), R_OK) == 0, "the layout file can be opened by its name");

  Place(gBefore, kOneSector, 0, 40, 18);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  CheckLayoutFile(bytes);
  CheckLoad(bytes);
  CheckCodePage(bytes);
  return 0;
}
