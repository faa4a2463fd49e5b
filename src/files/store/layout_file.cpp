#include "files/store/layout_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "files/io/atomic_write.h"
#include "files/io/file_io.h"
#include "files/io/inputs.h"
#include "files/store/stored_paths.h"
#include "files/store/text_layout.h"
#include "layout/base/codepage.h"
#include "layout/base/text.h"

namespace sectorsmith {
namespace {

// Where each field lies: in the header, and within a record.
constexpr size_t kCountAt = 0;
constexpr size_t kOutputPathAt = 2;
constexpr size_t kFileAt = 0;
constexpr size_t kFileNameAt = 256;
constexpr size_t kHeadAt = 320;
constexpr size_t kCylinderAt = 324;
constexpr size_t kSectorAt = 328;

static_assert(kOutputPathAt + kOutputPathWidth == kLayoutHeaderSize);
static_assert(kFileAt + kFilePathWidth == kFileNameAt);
static_assert(kFileNameAt + kFileNameWidth == kHeadAt);
static_assert(kSectorAt + 4 == kLayoutRecordSize);
static_assert(kMaxLayoutFileSize == 10878902);

// The most records a load lists in its gathered report: enough to see what
// went wrong, few enough for a message box.
constexpr size_t kMaxListed = 20;

void PutInt16(std::vector<uint8_t>& out, size_t at, int16_t value) {
  const auto bits = static_cast<uint16_t>(value);
  out[at] = static_cast<uint8_t>(bits & 0xFF);
  out[at + 1] = static_cast<uint8_t>(bits >> 8);
}

void PutInt32(std::vector<uint8_t>& out, size_t at, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  for (size_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>((bits >> (8 * i)) & 0xFF);
}

int16_t GetInt16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)));
}

int32_t GetInt32(std::span<const uint8_t> bytes, size_t at) {
  uint32_t bits = 0;
  for (size_t i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
  return static_cast<int32_t>(bits);
}

// Empty on success, else why `text` cannot go into the field. The field is
// named only then: a full layout has thousands of records to encode.
template <typename FieldName>
std::string PutText(std::vector<uint8_t>& out, size_t at, size_t width, std::string_view text,
                    const FieldName& field) {
  const std::optional<CodePageError> error =
      EncodeWindows1252Field(text, std::span<uint8_t>(out).subspan(at, width));
  if (error) return field() + " holds " + error->Describe();
  return {};
}

std::string_view FieldAt(std::span<const uint8_t> bytes, size_t at, size_t width) {
  return {reinterpret_cast<const char*>(bytes.data() + at), width};
}

// The field without the padding on its right. The space is the same byte
// in Windows-1252 and in UTF-8, so the bytes are trimmed and the padding is
// never decoded.
std::string GetText(std::span<const uint8_t> bytes, size_t at, size_t width) {
  return DecodeWindows1252(WithoutPadding(FieldAt(bytes, at, width)));
}

// The complete records a file whose header is complete holds, N or not.
size_t PresentRecords(std::span<const uint8_t> bytes) {
  return (bytes.size() - kLayoutHeaderSize) / kLayoutRecordSize;
}

// The complete records up to N in a file whose header is complete.
size_t CompleteRecords(std::span<const uint8_t> bytes, int16_t count) {
  return std::min(PresentRecords(bytes), static_cast<size_t>(std::max<int>(count, 0)));
}

SectorAddress AddressAt(std::span<const uint8_t> bytes, size_t base) {
  return {GetInt32(bytes, base + kHeadAt), GetInt32(bytes, base + kCylinderAt),
          GetInt32(bytes, base + kSectorAt)};
}

// Empty, or why a zero byte in the text field at `at` says these bytes are
// no layout: every saved text is padded with spaces, and neither the paths
// nor the names a placement takes ever hold one.
template <typename FieldName>
std::string ZeroByteIn(std::span<const uint8_t> bytes, size_t at, size_t width,
                       const FieldName& field) {
  const void* zero = std::memchr(bytes.data() + at, 0, width);
  if (zero == nullptr) return {};
  const auto offset = static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes.data());
  return field() + " holds a zero byte (byte " + std::to_string(offset) +
         " of the file), which a layout's text never does";
}

// Why the header and the first `records` records cannot be those of any
// layout ever saved, or empty (see DecodedLayout::NotALayout).
std::string NotALayout(std::span<const uint8_t> bytes, size_t records) {
  std::string why = ZeroByteIn(bytes, kOutputPathAt, kOutputPathWidth,
                               [] { return std::string("its output path"); });
  bool onDisk = records == 0;
  for (size_t k = 0; k < records && why.empty(); ++k) {
    const size_t base = LayoutFileSize(static_cast<int>(k));
    const auto of = [k](const char* field) {
      return std::string(field) + " of record " + std::to_string(k + 1);
    };
    why = ZeroByteIn(bytes, base + kFileAt, kFilePathWidth, [&] { return of("the path"); });
    if (why.empty()) {
      why = ZeroByteIn(bytes, base + kFileNameAt, kFileNameWidth,
                       [&] { return of("the display name"); });
    }
    onDisk = onDisk || IsOnDisk(AddressAt(bytes, base));
  }
  // Every saved record was placed, so it starts on the disk; a damaged
  // layout with one record that does is still worth loading.
  if (why.empty() && !onDisk) {
    why = "none of its records has a location on the disk (record 1 gives " +
          AddressText(AddressAt(bytes, kLayoutHeaderSize)) + ")";
  }
  return why;
}

// How far to read a file of `count` records: to the end of record N, and
// for a count of 0 or less one record on, to see whether it hides records.
size_t BytesToRead(int16_t count) { return LayoutFileSize(count > 0 ? count : 1); }

struct FileBytes {
  std::vector<uint8_t> Bytes;
  std::string Problem;  // set when the file cannot be read; Bytes is then meaningless
  size_t Length = 0;    // the file's length when opened, read or not
};

// Appends to `bytes` until it holds `limit` bytes or the file ends. The rest
// of `length` (the file's length when opened) is asked for in one read;
// past it `bytes` grows by chunks, with what is really there, never with
// what the header promises.
std::string ReadUpTo(int fd, std::vector<uint8_t>& bytes, size_t limit, size_t length) {
  constexpr size_t kChunk = 64 * 1024;
  while (bytes.size() < limit) {
    const size_t before = bytes.size();
    const size_t want =
        std::min(std::max(kChunk, length > before ? length - before : 0), limit - before);
    bytes.resize(before + want);
    size_t got = 0;
    const int error =
        ReadAt(fd, static_cast<int64_t>(before), std::span(bytes).subspan(before, want), got);
    bytes.resize(before + got);
    if (error != 0) {
      return "reading failed after " + std::to_string(bytes.size()) + " bytes: " + ErrorText(error);
    }
    if (got < want) break;  // the end of the file
  }
  return {};
}

// The header, then as many bytes as its N asks for and the file has.
FileBytes ReadLayoutFile(const std::string& path) {
  // Non-blocking, so that a FIFO under a layout's name cannot hang the open.
  const Opened opened = OpenPath(path, O_RDONLY | O_NONBLOCK);
  if (!opened.Fd.Ok()) return {{}, ErrorText(opened.Error)};
  const int fd = opened.Fd.Get();
  FileBytes file;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    file.Problem = ErrorText(errno);
  } else if (S_ISDIR(info.st_mode)) {
    file.Problem = "it is a folder";
  } else if (!S_ISREG(info.st_mode)) {
    file.Problem = "it is not a regular file";
  } else {
    const auto length = static_cast<size_t>(info.st_size);
    file.Length = length;
    file.Problem = ReadUpTo(fd, file.Bytes, kLayoutHeaderSize, length);
    if (file.Problem.empty() && file.Bytes.size() == kLayoutHeaderSize) {
      const int16_t count = GetInt16(file.Bytes, kCountAt);
      file.Problem = ReadUpTo(fd, file.Bytes, BytesToRead(count), length);
    }
  }
  return file;
}

// The folder a layout file lies in, absolute and without "." or "..".
std::filesystem::path LayoutFolder(const std::string& file) {
  return std::filesystem::absolute(file).lexically_normal().parent_path();
}

// `stored`, a relative path kept in a layout in `from`, as a layout in
// `to` keeps it: relative to `to` (absolute when there is no way from `to`
// to it). An absolute path stays as it is.
std::string RebasedPath(const std::string& stored, const std::filesystem::path& from,
                        const std::filesystem::path& to) {
  if (stored.empty() || stored.front() == '/') return stored;
  const std::filesystem::path file = (from / stored).lexically_normal();
  const std::filesystem::path relative = file.lexically_relative(to);
  return relative.empty() ? file.string() : relative.string();
}

// RebasedPath for a path read as a Windows path (see stored_paths.h): a
// relative one keeps its backslashes, so that it is read as it was
// written; an absolute one stays as it is, as any absolute path.
std::string RebasedWindowsPath(const std::string& stored, const std::filesystem::path& from,
                               const std::filesystem::path& to) {
  if (!IsWindowsPath(stored)) return RebasedPath(stored, from, to);
  if (IsAbsoluteWindowsPath(stored)) return stored;
  std::string slashed = stored;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  std::string moved = RebasedPath(slashed, from, to);
  if (!moved.empty() && moved.front() == '/') return moved;
  std::replace(moved.begin(), moved.end(), '/', '\\');
  return moved;
}

bool HasEdgeSpace(const std::string& text) {
  return !text.empty() && (text.front() == ' ' || text.back() == ' ');
}

// How many overlap refusals a load shows as boxes of their own before it
// gathers the rest into its end report: a damaged layout can hold
// thousands.
constexpr size_t kOverlapBoxes = 3;

// The end report's last line: nothing refused is lost.
constexpr std::string_view kKeptText =
    "Every record that could not be placed is kept: Save writes it back as it was.";

// One line of the end report: the record's name, its path and why.
std::string RecordLine(const LoadedRecord& record) {
  return Quoted(Printable(record.Name)) + " (" + Printable(record.Path) +
         "): " + record.Result.Reason;
}

// The gathered report of a load: the records refused for any cause but an
// overlap, and the overlaps past the first few. Empty when there are none.
std::string GatheredReport(const std::string& path, const std::vector<LoadedRecord>& records) {
  std::vector<const LoadedRecord*> refused, overlaps;
  for (const LoadedRecord& record : records) {
    if (record.Result.Refused == Refusal::NoSpace) {
      overlaps.push_back(&record);
    } else if (!record.Result.Placed()) {
      refused.push_back(&record);
    }
  }
  const size_t moreOverlaps = overlaps.size() > kOverlapBoxes ? overlaps.size() - kOverlapBoxes : 0;
  if (refused.empty() && moreOverlaps == 0) return {};

  std::string text = std::to_string(refused.size() + moreOverlaps) + " of the " +
                     std::to_string(records.size()) + " files in " + Quoted(path) +
                     " could not be placed:";
  for (size_t i = 0; i < refused.size() && i < kMaxListed; ++i) {
    text += "\n" + RecordLine(*refused[i]);
  }
  if (refused.size() > kMaxListed) {
    text += "\n... and " + std::to_string(refused.size() - kMaxListed) + " more.";
  }
  if (moreOverlaps > 0) {
    text += "\n" + std::to_string(moreOverlaps) +
            (moreOverlaps == 1 ? " more file has" : " more files have") +
            " no room at its location, besides the " + std::to_string(kOverlapBoxes) +
            " shown before; the first: " + RecordLine(*overlaps[kOverlapBoxes]);
  }
  text += "\n" + std::string(kKeptText);
  return text;
}

// Packs record `k` into `bytes`; empty on success, else which field
// cannot be written and why.
std::string PutRecord(std::vector<uint8_t>& bytes, size_t k, std::string_view file,
                      std::string_view fileName, const SectorAddress& at) {
  const size_t base = LayoutFileSize(static_cast<int>(k));
  const auto name = [&] { return Quoted(Trim(ChosenName(Trim(file), Trim(fileName)))); };
  std::string problem = PutText(bytes, base + kFileAt, kFilePathWidth, file,
                                [&] { return "the path " + Quoted(Trim(file)) + " of " + name(); });
  if (problem.empty()) {
    problem = PutText(bytes, base + kFileNameAt, kFileNameWidth, fileName,
                      [&] { return "the display name " + name(); });
  }
  PutInt32(bytes, base + kHeadAt, at.Head);
  PutInt32(bytes, base + kCylinderAt, at.Cylinder);
  PutInt32(bytes, base + kSectorAt, at.Sector);
  return problem;
}

// Packs held record `record` as record `k`: its stored bytes as they are,
// but for a relative path when the layout is saved into another folder,
// which `paths` rewrites so that it names the same file; a record no file
// held yet is packed from its fields.
template <typename TooLong>
std::string PutHeld(std::vector<uint8_t>& bytes, size_t k, const HeldRecord& record,
                    const SavedPaths& paths, const TooLong& tooLong) {
  const std::string file = paths.OfHeld(record);
  if (CharCount(file) > kFilePathWidth) {
    return tooLong(file, std::string(ChosenName(record.File, record.FileName)));
  }
  if (record.Stored.size() != kLayoutRecordSize) {
    return PutRecord(bytes, k, file, record.FileName, record.Start());
  }
  const size_t base = LayoutFileSize(static_cast<int>(k));
  std::copy(record.Stored.begin(), record.Stored.end(), bytes.begin() + static_cast<ptrdiff_t>(base));
  if (file == record.File) return {};
  return PutText(bytes, base + kFileAt, kFilePathWidth, file, [&] {
    return "the path " + Quoted(file) + " of " + Quoted(ChosenName(record.File, record.FileName));
  });
}

// A layout file of `count` records: the header, then what `putRecords`
// packs into the bytes (empty, or what could not be written).
template <typename PutRecords>
EncodedLayout Pack(std::string_view outputPath, size_t count, PutRecords putRecords) {
  if (count > static_cast<size_t>(kMaxLayoutRecords)) {
    return {{},
            "a layout file holds at most " + std::to_string(kMaxLayoutRecords) + " files, not " +
                std::to_string(count)};
  }
  std::vector<uint8_t> bytes(LayoutFileSize(static_cast<int>(count)));
  PutInt16(bytes, kCountAt, static_cast<int16_t>(count));
  std::string problem = PutText(bytes, kOutputPathAt, kOutputPathWidth, outputPath,
                                [&] { return "the output path " + Quoted(Trim(outputPath)); });
  if (problem.empty()) problem = putRecords(bytes);
  if (!problem.empty()) return {{}, problem};
  return {std::move(bytes), std::nullopt};
}

}  // namespace

EncodedLayout EncodeLayoutFile(const LayoutContent& content) {
  return Pack(content.OutputPath, content.Records.size(), [&](std::vector<uint8_t>& bytes) {
    for (size_t k = 0; k < content.Records.size(); ++k) {
      const LayoutRecord& record = content.Records[k];
      std::string problem = PutRecord(bytes, k, record.File, record.FileName,
                                      {record.Head, record.Cylinder, record.Sector});
      if (!problem.empty()) return problem;
    }
    return std::string();
  });
}

DecodedLayout DecodeLayoutFile(std::span<const uint8_t> bytes) {
  DecodedLayout decoded;
  if (bytes.size() < kLayoutHeaderSize) return decoded;
  decoded.HeaderComplete = true;
  decoded.Count = GetInt16(bytes, kCountAt);
  decoded.Content.OutputPath = GetText(bytes, kOutputPathAt, kOutputPathWidth);
  const size_t count = CompleteRecords(bytes, decoded.Count);
  decoded.Content.Records.reserve(count);
  for (size_t k = 0; k < count; ++k) {
    const size_t base = LayoutFileSize(static_cast<int>(k));
    decoded.Content.Records.push_back(
        {GetText(bytes, base + kFileAt, kFilePathWidth),
         GetText(bytes, base + kFileNameAt, kFileNameWidth), GetInt32(bytes, base + kHeadAt),
         GetInt32(bytes, base + kCylinderAt), GetInt32(bytes, base + kSectorAt)});
  }
  const size_t present = PresentRecords(bytes);
  decoded.HidesRecords = decoded.Count < 0 && present > 0;
  decoded.IgnoredRecords = RecordsAfterCount(decoded.Count, bytes.size());
  decoded.NotALayout = NotALayout(bytes, decoded.Count > 0 ? count : std::min<size_t>(present, 1));
  return decoded;
}

SavedPaths::SavedPaths(const Layout& layout, const std::string& target)
    : From(layout.Folder()),
      Moved(!layout.Folder().empty() && LayoutFolder(target) != From),
      To(Moved ? LayoutFolder(target) : From) {}

std::string SavedPaths::Output(const std::string& path) const {
  return Moved ? RebasedPath(path, From, To) : path;
}

std::string SavedPaths::OfEntry(const FileEntry& entry) const {
  if (!Moved) return entry.Path();
  // One found as a Windows path stays one; one found as stored is a name
  // here, backslashes and all.
  return entry.FoundAt.empty() ? RebasedPath(entry.Path(), From, To)
                               : RebasedWindowsPath(entry.Path(), From, To);
}

std::string SavedPaths::OfHeld(const HeldRecord& record) const {
  // Not found here, it is most likely what it looks like: a Windows path.
  return Moved ? RebasedWindowsPath(record.File, From, To) : record.File;
}

std::optional<std::string> WhyNoLayoutFileFor(const LayoutFileSystem& fileSystem) {
  if (fileSystem.Empty()) return std::nullopt;
  const std::string has = !fileSystem.Format        ? "puts files into the image's file system"
                          : fileSystem.Files.empty() ? "formats one"
                                                     : "formats one and puts files into it";
  return "a .dlf layout cannot hold a file system, and this one " + has;
}

std::optional<std::string> OutputPathProblem(const std::string& outputPath) {
  // A layout keeps paths trimmed: such a path would come back as another file.
  if (HasEdgeSpace(outputPath)) {
    return "the output path " + Quoted(outputPath) +
           " begins or ends with a space, which a layout cannot keep";
  }
  // Loading would take the file for no layout at all.
  if (outputPath.find('\0') != std::string::npos) {
    return "the output path " + Quoted(Printable(outputPath)) +
           " holds a zero byte, which no path can";
  }
  return std::nullopt;
}

SaveResult SaveLayout(const Layout& layout, const std::string& outputPath,
                      const std::string& target, const SaveOptions& options) {
  const std::string failed = "Cannot save the layout to " + Quoted(target) + ": ";
  const std::string nothingWritten = ". Nothing was written.";
  const auto refuse = [&](const std::string& why) {
    return SaveResult{SaveOutcome::Failed, ErrorMessage(failed + why + nothingWritten)};
  };
  // Before the empty layout's silence: a layout of files alone is no empty one.
  if (const std::optional<std::string> why = WhyNoLayoutFileFor(layout.FileSystem())) {
    return refuse(*why + "; save it as a text layout (" + std::string(kTextLayoutExtension) +
                  ") instead");
  }
  if (layout.FileCount() == 0 && layout.Held().empty() && !options.EvenWhenEmpty) return {};

  // Loaded again, it would be laid out as 1.44M: every address another disk.
  if (layout.Format() != kFloppy144) {
    return refuse("a .dlf layout is always 1.44M, and this one is " +
                  FormatText(layout.Format()) + "; save it as a text layout (" +
                  std::string(kTextLayoutExtension) + ") instead");
  }
  if (const std::optional<std::string> problem = OutputPathProblem(outputPath)) {
    return refuse(*problem);
  }
  const SavedPaths paths(layout, target);
  const bool moved = paths.Moved;
  const std::string output = paths.Output(outputPath);
  // Cutting would store a different path without a word; refuse instead.
  if (const size_t length = CharCount(output); length > kOutputPathWidth) {
    return refuse("the output path is " + std::to_string(length) +
                  " characters long, and a layout holds at most " +
                  std::to_string(kOutputPathWidth));
  }
  const auto& entries = layout.Files();
  const auto inUse = static_cast<size_t>(
      std::count_if(entries.begin(), entries.end(), [](const FileEntry& e) { return e.InUse; }));
  const auto tooLong = [](const std::string& file, const std::string& name) {
    return "the path " + Quoted(file) + " of " + Quoted(name) + " is " +
           std::to_string(CharCount(file)) + " characters long from that folder, and a layout " +
           "holds at most " + std::to_string(kFilePathWidth);
  };
  const size_t count = inUse + layout.Held().size();
  const EncodedLayout encoded = Pack(output, count, [&](std::vector<uint8_t>& bytes) {
    size_t k = 0;
    for (const KeptRecord& kept : layout.Records()) {
      if (kept.Slot == 0) {
        std::string problem =
            PutHeld(bytes, k++, layout.Held().at(static_cast<size_t>(kept.Held)), paths, tooLong);
        if (!problem.empty()) return problem;
        continue;
      }
      const FileEntry& entry = layout.Entry(kept.Slot);
      if (!entry.InUse) continue;
      // Kept as it is, the path is still the padded field it was placed as.
      const std::string file = moved ? paths.OfEntry(entry) : std::string();
      if (CharCount(file) > kFilePathWidth) return tooLong(file, entry.DisplayName());
      std::string problem =
          PutRecord(bytes, k++, moved ? file : entry.File, entry.FileName, entry.Start());
      if (!problem.empty()) return problem;
    }
    return std::string();
  });
  if (encoded.Error) return refuse(*encoded.Error);
  return WriteSavedLayout(target, encoded.Bytes, options.Held);
}

SaveResult WriteSavedLayout(const std::string& target, std::span<const uint8_t> bytes,
                            const WriteLock* held) {
  const std::string failed = "Cannot save the layout to " + Quoted(target) + ": ";
  const std::string nothingWritten = ". Nothing was written.";
  // Held until the file is replaced; the caller's own lock is not taken
  // again, which would wait for itself.
  std::optional<WriteLock> lock;
  if (held == nullptr || !held->Covers(target)) {
    LockResult locked = LockForWriting(target, LockWait());
    if (!locked.Lock) {
      return {SaveOutcome::Failed, ErrorMessage(failed + locked.Problem + nothingWritten)};
    }
    lock = std::move(locked.Lock);
  }
  const WriteResult written = WriteFileAtomically(target, bytes);
  switch (written.Outcome) {
    case WriteOutcome::Written:
      break;
    case WriteOutcome::Failed:
      return {SaveOutcome::Failed,
              ErrorMessage(
                  failed + written.Problem +
                  (written.TargetExisted ? ". The previous file is unchanged." : nothingWritten))};
    case WriteOutcome::WrittenNotFlushed:
      return {SaveOutcome::SavedNotFlushed,
              ErrorMessage("The layout was saved to " + Quoted(target) + ", but " +
                           written.Problem + ", so the save may not survive a power cut.")};
  }
  return {SaveOutcome::Saved,
          Message{std::string(kSavedText), MessageIcon::Information, std::string(kSavedTitle)}};
}

namespace {

// Places `record` where its stored path is found (see stored_paths.h), in
// file order against the rows placed so far (Claims::Ignored): a file found
// by any rule but "as stored" is measured where it was found, and the
// entry keeps the stored path, so that Save writes back what the layout
// held. `loaded` gets the substitution, said in one line, and its rule;
// `measured` what the look at the input found.
PlaceResult PlaceFound(Layout& layout, const LayoutRecord& record, const FolderSearch* search,
                       LoadedRecord& loaded, FileProbe& measured) {
  const auto place = [&](const FoundPath& found = {}) {
    return layout.AddFile(record.File, record.FileName, record.Head, record.Cylinder,
                          record.Sector, measured, found, Claims::Ignored);
  };
  // Nearly every record lies where it says: one look, as Add takes, before
  // any other rule.
  measured = ProbeFile(layout.Resolve(record.File));
  if (measured.Error != ProbeError::Missing) return place();
  const StoredPathLookup lookup = FindInput(record.File, layout.Folder(), search);
  if (lookup.How == Finding::AsStored ||
      (lookup.How == Finding::Missing && !IsWindowsPath(record.File) && search == nullptr)) {
    measured = ProbeFile(layout.Resolve(record.File));
    return place();
  }
  if (!lookup.Found()) {
    // The system's "No such file" would not say that it was looked for as
    // a Windows path, or by name, or why a match was not taken.
    measured = {};
    measured.Error = ProbeError::Missing;
    measured.Reason = lookup.Note;
    return place();
  }
  loaded.Found = lookup.Note;
  loaded.FoundBy = lookup.How;
  measured = ProbeFile(lookup.Path);
  return place({lookup.Path, lookup.Note});
}

}  // namespace

void PlaceRecords(const std::string& path, const DiskFormat& format,
                  std::vector<LayoutRecord> records, std::span<const uint8_t> stored,
                  Layout& layout, const FolderSearch* search, LoadOutcome& outcome) {
  outcome.Records.reserve(records.size());
  layout.Reset(format);
  layout.SetFolder(LayoutFolder(path).string());
  size_t overlapsShown = 0;
  for (LayoutRecord& record : records) {
    LoadedRecord& loaded = outcome.Records.emplace_back();
    loaded.Number = static_cast<int>(outcome.Records.size());
    loaded.Name = std::string(ChosenName(record.File, record.FileName));
    loaded.At = {record.Head, record.Cylinder, record.Sector};
    FileProbe measured;
    loaded.Result = PlaceFound(layout, record, search, loaded, measured);
    if (!loaded.Result.Placed()) {
      // Kept as its bytes, so that Save writes back exactly what was read.
      const size_t base = LayoutFileSize(loaded.Number - 1);
      const auto bytes = stored.empty() ? stored : stored.subspan(base, kLayoutRecordSize);
      loaded.Held = static_cast<int>(layout.Held().size());
      layout.Hold({record.File, record.FileName, record.Head, record.Cylinder, record.Sector,
                   std::vector<uint8_t>(bytes.begin(), bytes.end()), loaded.Result.Refused,
                   loaded.Result.Reason, measured.Ok() ? measured.Size : 0});
    }
    loaded.Path = std::move(record.File);
    if (loaded.Result.Refused == Refusal::NoSpace && overlapsShown < kOverlapBoxes) {
      outcome.Reports.push_back(*loaded.Result.Report);
      ++overlapsShown;
    }
  }

  if (std::string gathered = GatheredReport(path, outcome.Records); !gathered.empty()) {
    outcome.Reports.push_back(ErrorMessage(std::move(gathered)));
  }
}

LoadOutcome LoadOutcome::Refused(Message why) {
  LoadOutcome outcome;
  outcome.Reports.push_back(std::move(why));
  return outcome;
}

LoadOutcome LoadOutcome::Loading(std::string outputPath) {
  LoadOutcome outcome;
  outcome.Loaded = true;
  outcome.OutputPath = std::move(outputPath);
  return outcome;
}

ReadLayoutOutcome ReadLayoutContent(const std::string& path) {
  ReadLayoutOutcome read;
  FileBytes file = ReadLayoutFile(path);
  const std::string cannot = "Cannot load the layout " + Quoted(path) + ": ";
  const auto refuse = [&](const std::string& why) {
    read.Refusal = ErrorMessage(cannot + why);
    return std::move(read);
  };
  if (!file.Problem.empty()) return refuse(file.Problem + ".");
  read.Decoded = DecodeLayoutFile(file.Bytes);
  const DecodedLayout& decoded = read.Decoded;
  if (!decoded.HeaderComplete) {
    return refuse("it is " + std::to_string(file.Bytes.size()) + " bytes long, shorter than the " +
                  std::to_string(kLayoutHeaderSize) + "-byte header of a layout file.");
  }
  // Told in one line of bounded length: loading such a file would list
  // garbage record by record.
  if (!decoded.NotALayout.empty()) {
    return refuse("not a Sectorsmith layout file: " + decoded.NotALayout + ".");
  }
  // No writer makes a negative count: loaded as empty, the file would be
  // saved over as empty, its records lost.
  if (decoded.HidesRecords) {
    return refuse("it is damaged: its header announces " + CountText(decoded.Count, "record") +
                  ", yet a complete record follows it.");
  }
  if (decoded.MissingRecords() > 0) {
    const int16_t count = decoded.Count;
    read.Short = ErrorMessage(
        Quoted(path) + " ends after " + std::to_string(decoded.Content.Records.size()) +
        " of the " + CountText(count, "record") + " it announces: it is " +
        std::to_string(file.Bytes.size()) + " bytes long, and " + CountText(count, "record") +
        (count == 1 ? " needs " : " need ") + std::to_string(LayoutFileSize(count)) +
        " bytes. Only the complete records were read.");
  }
  // Counted over the whole file, of which only the layout was read.
  read.IgnoredRecords = RecordsAfterCount(decoded.Count, std::max(file.Length, file.Bytes.size()));
  read.Bytes = std::move(file.Bytes);
  return read;
}

LoadOutcome LoadLayout(const std::string& path, Layout& layout, const FolderSearch* search) {
  ReadLayoutOutcome read = ReadLayoutContent(path);
  if (read.Refusal) return LoadOutcome::Refused(*read.Refusal);
  DecodedLayout& decoded = read.Decoded;
  LoadOutcome outcome = LoadOutcome::Loading(Trim(decoded.Content.OutputPath));
  for (LayoutRecord& record : decoded.Content.Records) {
    // Decoded without padding, so only leading spaces are left to trim.
    const auto trim = [](std::string& text) { text.erase(0, text.find_first_not_of(' ')); };
    trim(record.File);
    trim(record.FileName);
  }
  PlaceRecords(path, kFloppy144, std::move(decoded.Content.Records), read.Bytes, layout, search,
               outcome);
  outcome.RecordReports = outcome.Reports.size();
  if (read.Short) outcome.Reports.push_back(*read.Short);
  outcome.IgnoredRecords = read.IgnoredRecords;
  if (outcome.IgnoredRecords > 0) {
    outcome.Reports.push_back(
        {IgnoredRecordsText(path, decoded.Count, outcome.IgnoredRecords), MessageIcon::Information,
         "Load"});
  }
  return outcome;
}

std::string IgnoredRecordsText(const std::string& path, int16_t count, size_t ignored) {
  const bool one = ignored == 1;
  return Quoted(path) + ": " + CountText(static_cast<int64_t>(ignored), "old record") +
         (one ? " follows" : " follow") + " the count of " + std::to_string(count) + " and " +
         (one ? "is" : "are") + " ignored.";
}

bool HasLayoutFileName(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  if (name.size() <= 4) return false;
  std::string ending = name.substr(name.size() - 4);
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ending == ".dlf";
}

bool LooksLikeLayout(const std::string& path) {
  if (HasLayoutFileName(path) || IsTextLayoutPath(path)) return true;
  // Non-blocking: a FIFO under an image's name must not hang the look.
  Opened file = OpenPath(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  struct stat status {};
  if (!file.Fd.Ok() || ::fstat(file.Fd.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size < static_cast<off_t>(kLayoutHeaderSize) ||
      status.st_size > static_cast<off_t>(kMaxLayoutFileSize)) {
    return false;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(status.st_size));
  size_t got = 0;
  if (ReadAt(file.Fd.Get(), 0, bytes, got) != 0 || got != bytes.size()) return false;
  const DecodedLayout decoded = DecodeLayoutFile(bytes);
  return decoded.HeaderComplete && decoded.NotALayout.empty() && !decoded.HidesRecords &&
         LayoutFileSize(decoded.Count) == bytes.size();
}

}  // namespace sectorsmith
