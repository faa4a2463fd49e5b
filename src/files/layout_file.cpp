#include "files/layout_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "files/atomic_write.h"
#include "files/codepage.h"
#include "layout/file_probe.h"
#include "layout/text.h"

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

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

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

std::string GetText(std::span<const uint8_t> bytes, size_t at, size_t width) {
  return DecodeWindows1252(FieldAt(bytes, at, width));
}

// A text field without its outer spaces, decoded into `text`. The space is
// the same byte in Windows-1252 and in UTF-8 and no other character holds
// that byte, so trimming the bytes gives what trimming the text would, and
// the padding is never decoded.
void GetTrimmedText(std::span<const uint8_t> bytes, size_t at, size_t width, std::string& text) {
  DecodeWindows1252(TrimView(FieldAt(bytes, at, width)), text);
}

// The complete records up to N in a file whose header is complete.
size_t CompleteRecords(std::span<const uint8_t> bytes, int16_t count) {
  const size_t present = (bytes.size() - kLayoutHeaderSize) / kLayoutRecordSize;
  return std::min(present, static_cast<size_t>(std::max<int>(count, 0)));
}

// The name a record goes by in a report: the one AddFile would give it.
std::string NameOf(std::string_view file, std::string_view fileName) {
  return std::string(ChosenName(file, fileName));
}

// Why AddFile refused a record, for the gathered report.
std::string ReasonFor(const PlaceResult& result, const std::string& file, SectorAddress at) {
  switch (result.Refused) {
    case Refusal::OutsideDisk:
      return "its location " + AddressText(at) + " is outside the disk";
    case Refusal::Unmeasurable: {
      // Asked again for the system's words; the file may have come back since.
      const FileProbe probe = ProbeFile(file);
      if (!probe.Ok()) return probe.Reason;
      break;
    }
    case Refusal::PathTooLong:
      return "its path is longer than " + std::to_string(kFilePathWidth) + " characters";
    case Refusal::TableFull:
      return "the layout already holds " + std::to_string(kMaxFileCount) + " entries";
    case Refusal::EdgeSpace:
      return "its path begins or ends with a space";
    case Refusal::None:
    case Refusal::NoSpace:
      break;
  }
  return result.Report ? result.Report->Text : "it could not be placed";
}

// Makes its bytes without setting them: each is read into straight away,
// and clearing them first would be a second pass over the whole file.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  template <typename U>
  void construct(U* place) noexcept {
    ::new (static_cast<void*>(place)) U;
  }
};
using ByteBuffer = std::vector<uint8_t, UnsetAllocator<uint8_t>>;

struct FileBytes {
  ByteBuffer Bytes;
  std::string Problem;  // set when the file cannot be read; Bytes is then meaningless
};

// Appends to `bytes` until it holds `limit` bytes or the file ends. The rest
// of `length` (the file's length when opened) is asked for in one read;
// past it `bytes` grows by chunks, with what is really there, never with
// what the header promises.
std::string ReadUpTo(int fd, ByteBuffer& bytes, size_t limit, size_t length) {
  constexpr size_t kChunk = 64 * 1024;
  while (bytes.size() < limit) {
    const size_t before = bytes.size();
    const size_t want =
        std::min(std::max(kChunk, length > before ? length - before : 0), limit - before);
    bytes.resize(before + want);
    const ssize_t n = ::read(fd, bytes.data() + before, want);
    if (n < 0 && errno == EINTR) {
      bytes.resize(before);
      continue;
    }
    if (n < 0) {
      const int error = errno;
      bytes.resize(before);
      return "reading failed after " + std::to_string(before) + " bytes: " + std::strerror(error);
    }
    bytes.resize(before + static_cast<size_t>(n));
    if (n == 0) break;
  }
  return {};
}

// The header, then as many bytes as its N asks for and the file has.
FileBytes ReadLayoutFile(const std::string& path) {
  // Non-blocking, so that a FIFO under a layout's name cannot hang the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {{}, std::strerror(errno)};
  FileBytes file;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    file.Problem = std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    file.Problem = "it is a folder";
  } else if (!S_ISREG(info.st_mode)) {
    file.Problem = "it is not a regular file";
  } else {
    const auto length = static_cast<size_t>(info.st_size);
    file.Problem = ReadUpTo(fd, file.Bytes, kLayoutHeaderSize, length);
    if (file.Problem.empty() && file.Bytes.size() == kLayoutHeaderSize) {
      const int16_t count = GetInt16(file.Bytes, kCountAt);
      file.Problem = ReadUpTo(fd, file.Bytes, LayoutFileSize(count), length);
    }
  }
  ::close(fd);  // read-only: nothing can be lost here
  return file;
}

// Packs the output path and those of `records` that `keep` accepts, in
// order. A Record is a LayoutRecord or a FileEntry, which name their fields
// alike, so Save packs the table's entries without copying them first.
template <typename Record, typename Keep>
EncodedLayout Encode(std::string_view outputPath, const std::vector<Record>& records, Keep keep) {
  const auto count = static_cast<size_t>(std::count_if(records.begin(), records.end(), keep));
  if (count > static_cast<size_t>(kMaxLayoutRecords)) {
    return {{},
            "a layout file holds at most " + std::to_string(kMaxLayoutRecords) + " files, not " +
                std::to_string(count)};
  }
  std::vector<uint8_t> bytes(LayoutFileSize(static_cast<int>(count)));
  PutInt16(bytes, kCountAt, static_cast<int16_t>(count));
  std::string problem = PutText(bytes, kOutputPathAt, kOutputPathWidth, outputPath,
                                [&] { return "the output path " + Quoted(Trim(outputPath)); });
  size_t k = 0;
  for (auto next = records.begin(); next != records.end() && problem.empty(); ++next) {
    if (!keep(*next)) continue;
    const Record& record = *next;
    const size_t base = LayoutFileSize(static_cast<int>(k++));
    const auto name = [&] { return Quoted(Trim(NameOf(record.File, Trim(record.FileName)))); };
    problem = PutText(bytes, base + kFileAt, kFilePathWidth, record.File,
                      [&] { return "the path " + Quoted(Trim(record.File)) + " of " + name(); });
    if (problem.empty()) {
      problem = PutText(bytes, base + kFileNameAt, kFileNameWidth, record.FileName,
                        [&] { return "the display name " + name(); });
    }
    PutInt32(bytes, base + kHeadAt, record.Head);
    PutInt32(bytes, base + kCylinderAt, record.Cylinder);
    PutInt32(bytes, base + kSectorAt, record.Sector);
  }
  if (!problem.empty()) return {{}, problem};
  return {std::move(bytes), std::nullopt};
}

}  // namespace

EncodedLayout EncodeLayoutFile(const LayoutContent& content) {
  return Encode(content.OutputPath, content.Records, [](const LayoutRecord&) { return true; });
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
  return decoded;
}

std::optional<Message> SaveLayout(const Layout& layout, const std::string& outputPath,
                                  const std::string& target) {
  if (layout.FileCount() == 0) return std::nullopt;
  const std::string failed = "Cannot save the layout to " + Quoted(target) + ": ";
  const std::string nothingWritten = ". Nothing was written.";

  // Cutting would store a different path without a word; refuse instead.
  const std::string path = TrimRight(outputPath);
  if (const size_t length = CharCount(path); length > kOutputPathWidth) {
    return ErrorMessage(failed + "the output path is " + std::to_string(length) +
                        " characters long, and a layout holds at most " +
                        std::to_string(kOutputPathWidth) + nothingWritten);
  }
  const EncodedLayout encoded =
      Encode(path, layout.Files(), [](const FileEntry& entry) { return entry.InUse; });
  if (encoded.Error) return ErrorMessage(failed + *encoded.Error + nothingWritten);

  const WriteResult written = WriteFileAtomically(target, encoded.Bytes);
  switch (written.Outcome) {
    case WriteOutcome::Written:
      break;
    case WriteOutcome::Failed:
      return ErrorMessage(
          failed + written.Problem +
          (written.TargetExisted ? ". The previous file is unchanged." : nothingWritten));
    case WriteOutcome::WrittenNotFlushed:
      return ErrorMessage("The layout was saved to " + Quoted(target) + ", but " + written.Problem +
                          ", so the save may not survive a power cut.");
  }
  return Message{std::string(kSavedText), MessageIcon::Information, std::string(kSavedTitle)};
}

LoadOutcome LoadLayout(const std::string& path, Layout& layout) {
  const FileBytes file = ReadLayoutFile(path);
  const std::string cannot = "Cannot load the layout " + Quoted(path) + ": ";
  if (!file.Problem.empty()) return {false, {}, {ErrorMessage(cannot + file.Problem + ".")}};
  // Decoded here record by record, not through DecodeLayoutFile: only the
  // trimmed text is wanted, and a full disk's layout has 2880 records.
  const std::span<const uint8_t> bytes(file.Bytes);
  if (bytes.size() < kLayoutHeaderSize) {
    return {false,
            {},
            {ErrorMessage(cannot + "it is " + std::to_string(file.Bytes.size()) +
                          " bytes long, shorter than the " + std::to_string(kLayoutHeaderSize) +
                          "-byte header of a layout file.")}};
  }

  const int16_t count = GetInt16(bytes, kCountAt);
  const size_t records = CompleteRecords(bytes, count);
  LoadOutcome outcome{true, {}, {}};
  GetTrimmedText(bytes, kOutputPathAt, kOutputPathWidth, outcome.OutputPath);
  layout.Reset();
  std::vector<std::string> gathered;
  std::string input, name;  // reused by every record
  for (size_t k = 0; k < records; ++k) {
    const size_t base = LayoutFileSize(static_cast<int>(k));
    GetTrimmedText(bytes, base + kFileAt, kFilePathWidth, input);
    GetTrimmedText(bytes, base + kFileNameAt, kFileNameWidth, name);
    const SectorAddress at{GetInt32(bytes, base + kHeadAt), GetInt32(bytes, base + kCylinderAt),
                           GetInt32(bytes, base + kSectorAt)};
    std::string reason;
    // The system would read the path only up to the zero byte: another file.
    if (input.find('\0') != std::string::npos) {
      reason = "its path holds a zero byte, which no path can";
    } else if (const PlaceResult placed =
                   layout.AddFile(input, name, at.Head, at.Cylinder, at.Sector);
               placed.Refused == Refusal::NoSpace) {
      outcome.Reports.push_back(*placed.Report);
    } else if (!placed.Placed()) {
      reason = ReasonFor(placed, input, at);
    }
    if (!reason.empty()) {
      gathered.push_back(Quoted(Printable(NameOf(input, name))) + " (" + Printable(input) +
                         "): " + reason);
    }
  }

  if (!gathered.empty()) {
    std::string text = std::to_string(gathered.size()) + " of the " + std::to_string(records) +
                       " files in " + Quoted(path) + " could not be placed:";
    for (size_t i = 0; i < gathered.size() && i < kMaxListed; ++i) text += "\n" + gathered[i];
    if (gathered.size() > kMaxListed) {
      text += "\n... and " + std::to_string(gathered.size() - kMaxListed) + " more.";
    }
    outcome.Reports.push_back(ErrorMessage(text));
  }
  if (const size_t missing = count > 0 ? static_cast<size_t>(count) - records : 0; missing > 0) {
    outcome.Reports.push_back(ErrorMessage(
        Quoted(path) + " ends after " + std::to_string(records) + " of the " +
        CountText(count, "record") + " it announces: it is " + std::to_string(file.Bytes.size()) +
        " bytes long, and " + CountText(count, "record") + (count == 1 ? " needs " : " need ") +
        std::to_string(LayoutFileSize(count)) + " bytes. Only the complete records were read."));
  }
  return outcome;
}

}  // namespace sectorsmith
