#include "files/store/text_layout.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <toml++/toml.h>
#include <set>
#include <tuple>
#include <type_traits>

#include "files/disk/fat12_format.h"
#include "files/io/file_io.h"
#include "layout/base/text.h"

namespace sectorsmith {
namespace {

constexpr std::string_view kRecordTable = "file";
constexpr std::string_view kCreateTable = "create";
constexpr std::string_view kFileSystemTable = "filesystem";
constexpr std::string_view kPutTable = "put";

// Where each key of a table lies, in bytes of the text.
struct KeyPlace {
  size_t LineBegin = 0;   // the start of the key's line
  size_t ValueBegin = 0;  // the value, as written
  size_t ValueEnd = 0;
  size_t LineEnd = 0;     // after the newline of the value's last line
};

struct TablePlace {
  bool Present = false;
  bool Plain = true;  // a [header] table of its own: one the editor can add keys to
  size_t Begin = 0;   // its header's line, or the comment lines just above it
  size_t End = 0;     // after its last key's line (after the header's when none)
  std::vector<std::pair<std::string, KeyPlace>> Keys;

  const KeyPlace* Key(std::string_view name) const {
    for (const auto& [key, place] : Keys) {
      if (key == name) return &place;
    }
    return nullptr;
  }
};

struct TextPlaces {
  TablePlace Top;
  TablePlace Create;
  TablePlace FileSystem;
  std::vector<TablePlace> Records;
  std::vector<TablePlace> Puts;
};

// Byte offsets of toml++'s positions (line and column from 1, the column
// in characters).
class Positions {
 public:
  explicit Positions(std::string_view text) : text_(text) {
    lineStarts_.push_back(0);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') lineStarts_.push_back(i + 1);
    }
  }
  size_t Offset(const toml::source_position& at) const {
    if (at.line == 0) return 0;
    const size_t line = std::min<size_t>(at.line, lineStarts_.size()) - 1;
    size_t offset = lineStarts_[line];
    for (uint32_t column = 1; column < at.column && offset < text_.size(); ++column) {
      ++offset;
      while (offset < text_.size() && (static_cast<unsigned char>(text_[offset]) & 0xC0) == 0x80) {
        ++offset;
      }
    }
    return offset;
  }
  size_t LineBegin(size_t offset) const {
    const size_t newline = text_.rfind('\n', offset == 0 ? 0 : offset - 1);
    return offset == 0 || newline == std::string_view::npos ? 0 : newline + 1;
  }
  size_t LineEnd(size_t offset) const {
    const size_t newline = text_.find('\n', offset);
    return newline == std::string_view::npos ? text_.size() : newline + 1;
  }

 private:
  std::string_view text_;
  std::vector<size_t> lineStarts_;
};

bool Blank(std::string_view line) {
  return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}
bool CommentLine(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t");
  return first != std::string_view::npos && line[first] == '#';
}

// The line that starts at `begin`, newline included.
std::string_view LineAt(std::string_view text, size_t begin) {
  const size_t newline = text.find('\n', begin);
  return text.substr(begin, newline == std::string_view::npos ? std::string_view::npos
                                                              : newline + 1 - begin);
}

TablePlace PlaceOf(const toml::table& table, std::string_view text, const Positions& positions,
                   bool top) {
  TablePlace place;
  place.Present = true;
  const size_t header = positions.Offset(table.source().begin);
  place.Plain = top || (!table.is_inline() && header < text.size() && text[header] == '[');
  place.Begin = top ? 0 : positions.LineBegin(header);
  place.End = top ? 0 : positions.LineEnd(header);
  for (auto&& [key, value] : table) {
    // The sub-tables of the top are places of their own.
    if (top && (value.is_table() || value.is_array_of_tables())) continue;
    KeyPlace at;
    at.LineBegin = positions.LineBegin(positions.Offset(key.source().begin));
    at.ValueBegin = positions.Offset(value.source().begin);
    at.ValueEnd = positions.Offset(value.source().end);
    at.LineEnd = positions.LineEnd(at.ValueEnd == 0 ? 0 : at.ValueEnd - 1);
    place.End = std::max(place.End, at.LineEnd);
    place.Keys.emplace_back(std::string(key.str()), at);
  }
  // A record's comments go with it: the comment lines just above its header.
  while (!top && place.Begin > 0) {
    const size_t above = positions.LineBegin(place.Begin - 1);
    if (!CommentLine(LineAt(text, above))) break;
    place.Begin = above;
  }
  return place;
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  ParsedTextLayout Read(TextPlaces* places) {
    if (text_.find('\0') != std::string_view::npos) {
      const size_t zero = text_.find('\0');
      const Positions positions(text_);
      const size_t line = static_cast<size_t>(std::count(text_.begin(), text_.begin() + static_cast<ptrdiff_t>(zero), '\n'));
      return {std::nullopt, TextLayoutError{static_cast<int>(line + 1),
                                            static_cast<int>(CharCount(text_.substr(positions.LineBegin(zero), zero - positions.LineBegin(zero))) + 1),
                                            "a zero byte, which a text layout never holds"}};
    }
    toml::table root;
    try {
      root = toml::parse(text_, std::string_view());
    } catch (const toml::parse_error& error) {
      return {std::nullopt, At(error.source(), std::string(error.description()))};
    }
    TextLayout layout;
    ReadTop(root, layout);
    if (!errors_.empty()) {
      return {std::nullopt, *std::min_element(errors_.begin(), errors_.end(), [](const auto& a, const auto& b) {
                return std::pair(a.Line, a.Column) < std::pair(b.Line, b.Column);
              })};
    }
    if (places != nullptr) {
      const Positions positions(text_);
      places->Top = PlaceOf(root, text_, positions, true);
      places->Top.End = 0;
      for (const auto& [key, at] : places->Top.Keys) places->Top.End = std::max(places->Top.End, at.LineEnd);
      if (const toml::table* create = root[kCreateTable].as_table()) {
        places->Create = PlaceOf(*create, text_, positions, false);
      }
      if (const toml::table* fileSystem = root[kFileSystemTable].as_table()) {
        places->FileSystem = PlaceOf(*fileSystem, text_, positions, false);
      }
      const auto tables = [&](std::string_view name, std::vector<TablePlace>& found) {
        const toml::array* records = root[name].as_array();
        if (records == nullptr) return;
        // Asked once: the answer looks at every element.
        const bool inline_ = text_[positions.Offset(records->source().begin)] != '[';
        for (const toml::node& record : *records) {
          found.push_back(PlaceOf(*record.as_table(), text_, positions, false));
          if (inline_) found.back().Plain = false;
        }
      };
      tables(kRecordTable, places->Records);
      tables(kPutTable, places->Puts);
    }
    return {std::move(layout), std::nullopt};
  }

 private:
  static TextLayoutError At(const toml::source_region& region, std::string text) {
    return {static_cast<int>(region.begin.line), static_cast<int>(region.begin.column), std::move(text)};
  }
  void Fail(const toml::source_region& region, std::string text) {
    errors_.push_back(At(region, std::move(text)));
  }
  void Unknown(const toml::key& key, std::string_view where, std::string_view known) {
    Fail(key.source(),
         "unknown key " + Quoted(key.str()) + std::string(where) + ": " + std::string(known));
  }

  // The node as a T (toml::value<T>, or a table), or nullptr after saying
  // what it must be.
  template <typename T>
  auto Typed(const toml::node& node, std::string_view key, std::string_view type)
      -> decltype(node.as<T>()) {
    const auto* value = node.as<T>();
    if (value == nullptr) {
      Fail(node.source(), Quoted(key) + " must be " + std::string(type));
    } else if constexpr (std::is_same_v<T, std::string>) {
      // A layout's text never holds one, and no path can.
      if (value->get().find('\0') != std::string::npos) {
        Fail(node.source(), Quoted(key) + " holds a zero byte, which no path or name can");
        return nullptr;
      }
    }
    return value;
  }

  void ReadTop(const toml::table& root, TextLayout& layout) {
    const toml::node* version = root.get("version");
    if (version == nullptr) {
      errors_.push_back({1, 1, "no version: a text layout begins with version = " +
                                   std::to_string(kTextLayoutVersion)});
    } else if (const auto* number = Typed<int64_t>(*version, "version", "a whole number")) {
      if (number->get() != kTextLayoutVersion) {
        Fail(version->source(), "version " + std::to_string(number->get()) +
                                    " is not one this program reads: it reads version " +
                                    std::to_string(kTextLayoutVersion));
      }
    }
    if (const toml::node* format = root.get("format")) {
      if (const auto* text = Typed<std::string>(*format, "format", "a text such as \"1.44M\" or \"80/2/18\"")) {
        const ParsedFormat parsed = ParseDiskFormat(text->get());
        if (parsed.Format) {
          layout.Format = *parsed.Format;
        } else {
          Fail(format->source(), parsed.Error);
        }
      }
    }
    if (const toml::node* output = root.get("output")) {
      if (const auto* text = Typed<std::string>(*output, "output", "a text, the image's path")) {
        layout.Content.OutputPath = text->get();
      }
    }
    for (auto&& [key, value] : root) {
      const std::string_view name = key.str();
      if (name == "version" || name == "format" || name == "output") continue;
      if (name == kCreateTable) {
        if (const auto* create = Typed<toml::table>(value, name, "a table, [create]")) {
          ReadCreate(*create, layout.Create);
        }
      } else if (name == kFileSystemTable) {
        if (const auto* table = Typed<toml::table>(value, name, "a table, [filesystem]")) {
          ReadFileSystem(*table, layout.FileSystem.Format.emplace());
        }
      } else if (name == kRecordTable || name == kPutTable) {
        if (!value.is_array_of_tables()) {
          Fail(value.source(), Quoted(name) + " must be tables, each [[" + std::string(name) + "]]");
          continue;
        }
        int number = 0;
        for (const toml::node& record : *value.as_array()) {
          if (name == kRecordTable) {
            ReadRecord(*record.as_table(), ++number, layout);
          } else {
            ReadPut(*record.as_table(), ++number, layout.FileSystem);
          }
        }
      } else {
        Unknown(key, "",
                "a text layout has version, format, output, [create], [filesystem], [[file]] "
                "and [[put]]");
      }
    }
  }

  void ReadCreate(const toml::table& table, WriteChoices& create) {
    for (auto&& [key, value] : table) {
      bool* choice = key.str() == "fresh"       ? &create.Fresh
                     : key.str() == "full-disk" ? &create.FullDisk
                     : key.str() == "keep-bpb"  ? &create.KeepParameterBlock
                                                : nullptr;
      if (choice == nullptr) {
        Unknown(key, " in [create]", "it has fresh, full-disk and keep-bpb");
      } else if (const auto* flag = Typed<bool>(value, key.str(), "true or false")) {
        *choice = flag->get();
      }
    }
  }

  void ReadFileSystem(const toml::table& table, FileSystemFormat& format) {
    for (auto&& [key, value] : table) {
      const std::string_view name = key.str();
      std::string* text = name == "label" ? &format.Label : name == "oem" ? &format.Oem : nullptr;
      std::optional<int32_t>* number = name == "root-entries"      ? &format.RootEntries
                                       : name == "cluster-sectors" ? &format.ClusterSectors
                                       : name == "fats"            ? &format.Fats
                                       : name == "reserved"        ? &format.Reserved
                                                                   : nullptr;
      if (text != nullptr) {
        if (const auto* given = Typed<std::string>(value, name, "a text")) *text = given->get();
      } else if (number != nullptr) {
        const auto* given = Typed<int64_t>(value, name, "a whole number");
        if (given == nullptr) continue;
        if (given->get() < 1 || given->get() > INT32_MAX) {
          Fail(value.source(), Quoted(name) + " " + std::to_string(given->get()) +
                                   " in [filesystem] is not a count: give a whole number from 1 on");
        } else {
          *number = static_cast<int32_t>(given->get());
        }
      } else if (name == "serial") {
        const auto* given = Typed<std::string>(value, name, "a text, \"XXXX-XXXX\" in hex");
        if (given == nullptr) continue;
        if (const std::optional<uint32_t> serial = ParseVolumeSerial(given->get())) {
          format.Serial = serial;
        } else {
          Fail(value.source(), "serial " + Quoted(Printable(given->get())) +
                                   " in [filesystem] is no volume serial: give two groups of four "
                                   "hex digits, such as \"1234-ABCD\"");
        }
      } else {
        Unknown(key, " in [filesystem]",
                "it has label, serial, oem, root-entries, cluster-sectors, fats and reserved");
      }
    }
  }

  void ReadPut(const toml::table& table, int number, LayoutFileSystem& fileSystem) {
    const std::string which = " in [[put]] " + std::to_string(number);
    const std::string put = "[[put]] " + std::to_string(number);
    PutFile file;
    // Whether given at all: a value refused for its type is still given.
    const toml::node* path = table.get("path");
    const toml::node* folder = table.get("folder");
    if (folder != nullptr) file.What = PutFile::Kind::Folder;
    for (auto&& [key, value] : table) {
      const std::string_view name = key.str();
      const bool fileOnly =
          name == "as" || name == "contiguous" || name == "first" || name == "attributes";
      if (fileOnly && folder != nullptr && path == nullptr) {
        Fail(key.source(), Quoted(name) + which + " is for a file, not a folder");
        continue;
      }
      if (name == "path" || name == "folder" || name == "to" || name == "as") {
        const auto* text = Typed<std::string>(value, name, "a text");
        if (text == nullptr) continue;
        const std::string& given = text->get();
        std::optional<std::string> problem;
        if (name == "path") {
          file.Source = given;
          if (given.empty()) Fail(value.source(), "\"path\" is empty" + which);
        } else if (name == "to") {
          problem = PutFolderProblem(given);
          if (!problem) file.Folder = PutFolderText(given);
        } else {
          file.Name = given;
          problem = PutNameProblem(given);
        }
        if (problem) Fail(value.source(), "in " + put + ", " + *problem);
      } else if (name == "contiguous") {
        if (const auto* flag = Typed<bool>(value, name, "true or false")) {
          file.Contiguous = flag->get();
        }
      } else if (name == "first") {
        if (const auto* flag = Typed<bool>(value, name, "true or false")) file.First = flag->get();
      } else if (name == "attributes") {
        const auto* text = Typed<std::string>(value, name, "a text of the letters R, H, S and A");
        if (text == nullptr) continue;
        if (const std::optional<uint8_t> bits = ParsePutAttributes(text->get())) {
          file.Attributes = *bits;
        } else {
          Fail(value.source(), "attributes " + Quoted(Printable(text->get())) + which +
                                   " are not R, H, S and A (read-only, hidden, system, archive)");
        }
      } else {
        Unknown(key, which, "a put has path or folder, and to, as, contiguous, first and attributes");
      }
    }
    if (path != nullptr && folder != nullptr) {
      Fail(folder->source(), put + " gives both path and folder: give a path for a file, "
                                   "or a folder to make an empty one");
    } else if (path == nullptr && folder == nullptr) {
      Fail(table.source(), put + " has no path: give the file's path, or folder = NAME for an "
                                 "empty folder");
    }
    fileSystem.Files.push_back(std::move(file));
  }

  void ReadRecord(const toml::table& table, int number, TextLayout& layout) {
    const std::string which = " in [[file]] " + std::to_string(number);
    LayoutRecord record;
    const toml::node* at = nullptr;
    const toml::node* seek = nullptr;
    bool hasPath = false;
    for (auto&& [key, value] : table) {
      const std::string_view name = key.str();
      if (name == "path" || name == "name") {
        const auto* text = Typed<std::string>(value, name, "a text");
        if (text == nullptr) continue;
        (name == "path" ? record.File : record.FileName) = text->get();
        if (name == "path") {
          hasPath = true;
          if (text->get().empty()) Fail(value.source(), "\"path\" is empty" + which);
        }
      } else if (name == "at") {
        at = &value;
      } else if (name == "seek") {
        seek = &value;
      } else {
        Unknown(key, which, "a record has path, name, and at or seek");
      }
    }
    if (!hasPath && table.get("path") == nullptr) {
      Fail(table.source(), "[[file]] " + std::to_string(number) + " has no path");
    }
    if ((at == nullptr) == (seek == nullptr)) {
      Fail(at != nullptr ? at->source() : table.source(),
           "[[file]] " + std::to_string(number) +
               (at != nullptr ? " gives both at and seek: give one"
                              : " says nowhere to start: give at = \"H/C/S\" or seek = SECTOR"));
    } else if (at != nullptr) {
      ReadAt(*at, which, layout.Format, record);
    } else {
      ReadSeek(*seek, which, layout.Format, record);
    }
    layout.Content.Records.push_back(std::move(record));
  }

  void ReadAt(const toml::node& node, const std::string& which, const DiskFormat& format,
              LayoutRecord& record) {
    const auto* text = Typed<std::string>(node, "at", "a text, \"H/C/S\" (head/cylinder/sector)");
    if (text == nullptr) return;
    const std::string& value = text->get();
    int32_t parts[3] = {};
    const char* from = value.data();
    const char* end = value.data() + value.size();
    bool read = true;
    for (int i = 0; i < 3 && read; ++i) {
      const auto [next, error] = std::from_chars(from, end, parts[i]);
      read = error == std::errc() && next != from && (i == 2 ? next == end : next < end && *next == '/');
      from = next + 1;
    }
    if (!read) {
      Fail(node.source(), "at " + Quoted(value) + which +
                              " is no address: give \"H/C/S\", head/cylinder/sector, such as \"0/0/1\"");
      return;
    }
    const SectorAddress address{parts[0], parts[1], parts[2]};
    if (!IsOnDisk(format, address)) {
      Fail(node.source(), "at " + Quoted(value) + which + " is not on the " + FormatText(format) +
                              " disk: head 0 to " + std::to_string(format.Heads - 1) +
                              ", cylinder 0 to " + std::to_string(format.Cylinders - 1) +
                              ", sector 1 to " + std::to_string(format.SectorsPerTrack));
      return;
    }
    record.Head = address.Head;
    record.Cylinder = address.Cylinder;
    record.Sector = address.Sector;
  }

  void ReadSeek(const toml::node& node, const std::string& which, const DiskFormat& format,
                LayoutRecord& record) {
    const auto* number = Typed<int64_t>(node, "seek", "a whole number, a sector from 0");
    if (number == nullptr) return;
    const int64_t seek = number->get();
    if (seek < 0 || seek >= format.SectorsOnDisk()) {
      Fail(node.source(), "seek " + std::to_string(seek) + which + " is not on the " +
                              FormatText(format) + " disk: its sectors are 0 to " +
                              std::to_string(format.SectorsOnDisk() - 1));
      return;
    }
    const SectorAddress address = *AddressOfRow(format, static_cast<int>(seek) + 1);
    record.Head = address.Head;
    record.Cylinder = address.Cylinder;
    record.Sector = address.Sector;
  }

  std::string_view text_;
  std::vector<TextLayoutError> errors_;
};

// `text` as a TOML string: literal ('...') for a Windows path, whose
// backslashes then read as written; basic ("...") with escapes otherwise.
std::string Quote(std::string_view text) {
  const bool control = std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
  if (text.find('\\') != std::string_view::npos && text.find('\'') == std::string_view::npos &&
      !control) {
    return "'" + std::string(text) + "'";
  }
  std::string quoted = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (text[i] == '"' || text[i] == '\\') {
      quoted += '\\';
      quoted += text[i];
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", byte);
      quoted += escape;
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // The C1 controls, which a code page's unassigned bytes decode to.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned char>(text[++i]));
      quoted += escape;
    } else {
      quoted += text[i];
    }
  }
  return quoted + "\"";
}

std::string AtText(const LayoutRecord& record) {
  return Quote(std::to_string(record.Head) + "/" + std::to_string(record.Cylinder) + "/" +
               std::to_string(record.Sector));
}

std::string RecordText(const LayoutRecord& record) {
  std::string text = "[[file]]\npath = " + Quote(record.File) + "\n";
  if (!record.FileName.empty()) text += "name = " + Quote(record.FileName) + "\n";
  return text + "at = " + AtText(record) + "\n";
}

// The keys of [filesystem] that `format` sets, in the schema's order.
std::vector<std::pair<std::string_view, std::string>> FileSystemKeys(const FileSystemFormat& format) {
  std::vector<std::pair<std::string_view, std::string>> keys;
  if (!format.Label.empty()) keys.emplace_back("label", Quote(format.Label));
  if (format.Serial) keys.emplace_back("serial", Quote(VolumeSerialText(*format.Serial)));
  if (!format.Oem.empty()) keys.emplace_back("oem", Quote(format.Oem));
  const auto number = [&](std::string_view key, const std::optional<int32_t>& value) {
    if (value) keys.emplace_back(key, std::to_string(*value));
  };
  number("root-entries", format.RootEntries);
  number("cluster-sectors", format.ClusterSectors);
  number("fats", format.Fats);
  number("reserved", format.Reserved);
  return keys;
}

std::string FileSystemText(const FileSystemFormat& format) {
  std::string text = "[filesystem]\n";
  for (const auto& [key, value] : FileSystemKeys(format)) {
    text += std::string(key) + " = " + value + "\n";
  }
  return text;
}

// The keys of a [[put]] table for `file`, in the schema's order, those
// that are their default left out.
std::vector<std::pair<std::string_view, std::string>> PutKeys(const PutFile& file) {
  std::vector<std::pair<std::string_view, std::string>> keys;
  const bool folder = file.What == PutFile::Kind::Folder;
  if (folder) {
    keys.emplace_back("folder", Quote(file.Name));
  } else {
    keys.emplace_back("path", Quote(file.Source));
  }
  if (file.Folder != "/") keys.emplace_back("to", Quote(file.Folder));
  if (folder) return keys;
  if (!file.Name.empty()) keys.emplace_back("as", Quote(file.Name));
  if (file.Contiguous) keys.emplace_back("contiguous", "true");
  if (file.First) keys.emplace_back("first", "true");
  if (file.Attributes != kPutArchive) {
    keys.emplace_back("attributes", Quote(PutAttributesText(file.Attributes)));
  }
  return keys;
}

std::string PutText(const PutFile& file) {
  std::string text = "[[put]]\n";
  for (const auto& [key, value] : PutKeys(file)) text += std::string(key) + " = " + value + "\n";
  return text;
}

std::string CreateLines(const WriteChoices& create) {
  std::string text;
  if (create.Fresh) text += "fresh = true\n";
  if (create.FullDisk) text += "full-disk = true\n";
  if (create.KeepParameterBlock) text += "keep-bpb = true\n";
  return text;
}

struct Edit {
  size_t Begin = 0;
  size_t End = 0;
  std::string Text;
};

class Editor {
 public:
  explicit Editor(std::string_view text) : text_(text) {}

  void Replace(size_t begin, size_t end, std::string text) {
    if (begin == end && text.ends_with('\n')) linesEnded_.insert(begin);
    edits_.push_back({begin, end, std::move(text)});
  }
  void Insert(size_t at, std::string text) { Replace(at, at, std::move(text)); }
  // Puts `table` (its header and keys) at the end of the text, after a
  // blank line: after every other edit, so that a key added to the table
  // that ends the text stays in it, and in the order asked.
  void Append(std::string table) { tail_.push_back(std::move(table)); }

  // The line `key = value` of `table`: its value rewritten when the key is
  // there, else a line of its own after the table's last key.
  void Set(const TablePlace& table, std::string_view key, const std::string& value) {
    if (const KeyPlace* place = table.Key(key)) {
      Replace(place->ValueBegin, place->ValueEnd, value);
    } else {
      Insert(table.End, NewLine(table.End) + std::string(key) + " = " + value + "\n");
    }
  }
  void Drop(const TablePlace& table, std::string_view key) {
    if (const KeyPlace* place = table.Key(key)) Replace(place->LineBegin, place->LineEnd, "");
  }

  // Cuts a record's table and the blank lines after it; when nothing
  // follows, the text then ends at its last line that is not blank.
  void Cut(const TablePlace& table) {
    size_t begin = table.Begin;
    size_t end = table.End;
    while (end < text_.size() && Blank(LineAt(text_, end))) end += LineAt(text_, end).size();
    // The last record gone, the blank lines before it would end the text.
    if (end == text_.size()) trimTail_ = true;
    Replace(begin, end, "");
  }

  // "\n" when `at` is not at the start of a line: a key or table put at
  // the end of a text without its last newline. Once text is put in
  // there, it ends the line itself.
  std::string NewLine(size_t at) const {
    return at > 0 && text_[at - 1] != '\n' && !linesEnded_.contains(at) ? "\n" : "";
  }

  std::string Apply() {
    std::vector<size_t> order(edits_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // In one pass from the start: a save may rewrite thousands of values.
    // At one place, what is put in there goes before what is cut or
    // rewritten from there (a key that ends one table, where the next is
    // cut), and of two put in there, the one made first goes first.
    const auto key = [&](size_t i) {
      return std::tuple(edits_[i].Begin, edits_[i].End > edits_[i].Begin, i);
    };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
    std::string text;
    text.reserve(text_.size());
    size_t from = 0;
    for (const size_t i : order) {
      const Edit& edit = edits_[i];
      if (edit.Begin > from) text.append(text_.substr(from, edit.Begin - from));
      text += edit.Text;
      from = std::max(from, edit.End);
    }
    text.append(text_.substr(std::min(from, text_.size())));
    if (trimTail_) {
      while (text.ends_with("\n\n")) text.pop_back();
    }
    for (const std::string& table : tail_) {
      if (!text.empty() && text.back() != '\n') text += '\n';
      text += "\n" + table;
    }
    return text;
  }

  size_t Size() const { return text_.size(); }

 private:
  std::string_view text_;
  std::vector<Edit> edits_;
  std::vector<std::string> tail_;
  std::set<size_t> linesEnded_;  // where a line of its own was put in
  bool trimTail_ = false;
};

// Rewrites the values of record `place` that differ from `was` to `now`.
// A start given as a seek stays one, and is rewritten when the format
// changes, since the same sector number names another address then.
void EditRecord(Editor& editor, const TablePlace& place, const LayoutRecord& was,
                const LayoutRecord& now, const DiskFormat& wasFormat, const DiskFormat& format) {
  if (was.File != now.File) editor.Set(place, "path", Quote(now.File));
  if (was.FileName != now.FileName) {
    if (now.FileName.empty()) {
      editor.Drop(place, "name");
    } else {
      editor.Set(place, "name", Quote(now.FileName));
    }
  }
  const SectorAddress start{now.Head, now.Cylinder, now.Sector};
  const SectorAddress before{was.Head, was.Cylinder, was.Sector};
  const bool seek = place.Key("seek") != nullptr;
  if (before == start && (!seek || wasFormat == format)) return;
  const std::optional<int> row = RowOfAddress(format, start);
  if (seek && row) {
    if (RowOfAddress(wasFormat, before) != row) editor.Set(place, "seek", std::to_string(*row - 1));
  } else {
    editor.Drop(place, "seek");
    editor.Set(place, "at", AtText(now));
  }
}

// The most records one save may add and cut between its equal ends and
// still have the rest matched: past it, the records there are edited in
// place in their order instead. A save of the window or a command changes
// a few; searching further costs the square of what it allows.
constexpr int kMostMatchedEdits = 1024;

// The pairs (old, new) of the longest common run of equal records, in
// order: the equal ends, and between them those of the fewest records
// added and cut (Myers' greedy search), when that is at most
// kMostMatchedEdits.
template <typename Record>
std::vector<std::pair<size_t, size_t>> Matched(const std::vector<Record>& was,
                                               const std::vector<Record>& now) {
  // Most saves change a record or two: the equal ends are matched at once.
  size_t head = 0;
  while (head < was.size() && head < now.size() && was[head] == now[head]) ++head;
  size_t tail = 0;
  while (tail < was.size() - head && tail < now.size() - head &&
         was[was.size() - 1 - tail] == now[now.size() - 1 - tail]) {
    ++tail;
  }
  const auto n = static_cast<int64_t>(was.size() - head - tail);
  const auto m = static_cast<int64_t>(now.size() - head - tail);
  const auto same = [&](int64_t x, int64_t y) {
    return was[head + static_cast<size_t>(x)] == now[head + static_cast<size_t>(y)];
  };
  // furthest[k]: how far into `was` the path of diagonal k = x - y gets,
  // kept for each number of edits so that the path can be walked back.
  const int64_t most = std::min<int64_t>(n + m, kMostMatchedEdits);
  const int64_t middle = most + 1;
  std::vector<int64_t> furthest(static_cast<size_t>(2 * most + 3), 0);
  std::vector<std::vector<int64_t>> trace;
  const auto at = [&](std::vector<int64_t>& v, int64_t k) -> int64_t& {
    return v[static_cast<size_t>(k + middle)];
  };
  bool found = false;
  for (int64_t d = 0; d <= most && !found; ++d) {
    trace.push_back(furthest);
    for (int64_t k = -d; k <= d; k += 2) {
      int64_t x = k == -d || (k != d && at(furthest, k - 1) < at(furthest, k + 1))
                      ? at(furthest, k + 1)
                      : at(furthest, k - 1) + 1;
      int64_t y = x - k;
      while (x < n && y < m && same(x, y)) ++x, ++y;
      at(furthest, k) = x;
      if (x >= n && y >= m) {
        found = true;
        break;
      }
    }
  }
  std::vector<std::pair<size_t, size_t>> middlePairs;
  if (found) {
    int64_t x = n, y = m;
    for (int64_t d = static_cast<int64_t>(trace.size()) - 1; d >= 0; --d) {
      std::vector<int64_t>& v = trace[static_cast<size_t>(d)];
      const int64_t k = x - y;
      const int64_t before = k == -d || (k != d && at(v, k - 1) < at(v, k + 1)) ? k + 1 : k - 1;
      const int64_t beforeX = at(v, before);
      const int64_t beforeY = beforeX - before;
      while (x > beforeX && y > beforeY) {
        --x, --y;
        middlePairs.emplace_back(head + static_cast<size_t>(x), head + static_cast<size_t>(y));
      }
      x = beforeX;
      y = beforeY;
    }
  }
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t i = 0; i < head; ++i) pairs.emplace_back(i, i);
  pairs.insert(pairs.end(), middlePairs.rbegin(), middlePairs.rend());
  for (size_t k = 0; k < tail; ++k) pairs.emplace_back(was.size() - tail + k, now.size() - tail + k);
  return pairs;
}

// Rewrites the keys of table `place` from `was` to `now` (both as the
// fresh text writes them): a value that differs in place, a key now given
// after the table's last key, one no longer given cut with its line.
void EditKeys(Editor& editor, const TablePlace& place,
              const std::vector<std::pair<std::string_view, std::string>>& was,
              const std::vector<std::pair<std::string_view, std::string>>& now) {
  const auto find = [](const auto& keys, std::string_view key) -> const std::string* {
    for (const auto& [name, value] : keys) {
      if (name == key) return &value;
    }
    return nullptr;
  };
  for (const auto& [key, value] : now) {
    const std::string* before = find(was, key);
    if (before == nullptr || *before != value) editor.Set(place, key, value);
  }
  for (const auto& [key, value] : was) {
    if (find(now, key) == nullptr) editor.Drop(place, key);
  }
}

// Edits the tables `places` of the records `before` into `after`: the
// longest run of equal ones kept, those between two kept ones changed in
// place (`edit`) as far as they pair up, the rest cut or put in before
// the next kept one (after the last table when none follows).
template <typename Record, typename TextOf, typename EditOne>
void EditTables(Editor& editor, const std::vector<TablePlace>& places,
                const std::vector<Record>& before, const std::vector<Record>& after,
                const TextOf& textOf, const EditOne& edit) {
  std::vector<std::pair<size_t, size_t>> pairs = Matched(before, after);
  pairs.emplace_back(before.size(), after.size());  // the end, as a match of its own
  size_t i = 0, j = 0;
  for (const auto& [matchedOld, matchedNew] : pairs) {
    for (; i < matchedOld && j < matchedNew; ++i, ++j) edit(places[i], before[i], after[j]);
    for (; i < matchedOld; ++i) editor.Cut(places[i]);
    for (; j < matchedNew; ++j) {
      if (matchedOld < before.size()) {
        editor.Insert(places[matchedOld].Begin, textOf(after[j]) + "\n");
      } else {
        editor.Append(textOf(after[j]));
      }
    }
    // A kept record may still need rewriting: a seek once the format changed.
    if (matchedOld < before.size()) edit(places[matchedOld], before[matchedOld], after[matchedNew]);
    ++i;
    ++j;
  }
}

}  // namespace

std::string TextLayoutError::Describe(std::string_view file, std::string_view text) const {
  if (Line <= 0) return std::string(file) + ": " + Text;
  std::string described =
      std::string(file) + ":" + std::to_string(Line) + ":" + std::to_string(Column) + ": " + Text;
  size_t begin = 0;
  for (int line = 1; line < Line && begin != std::string_view::npos; ++line) {
    begin = text.find('\n', begin);
    if (begin != std::string_view::npos) ++begin;
  }
  if (begin == std::string_view::npos || begin > text.size()) return described;
  std::string_view shown = text.substr(begin, text.find('\n', begin) - begin);
  if (!shown.empty() && shown.back() == '\r') shown.remove_suffix(1);
  return described + "\n  " + Printable(shown) + "\n  " +
         std::string(static_cast<size_t>(std::max(Column - 1, 0)), ' ') + "^";
}

ParsedTextLayout ParseTextLayout(std::string_view text) { return Reader(text).Read(nullptr); }

std::string WriteTextLayout(const TextLayout& layout) {
  std::string text = "version = " + std::to_string(kTextLayoutVersion) + "\n";
  text += "format = " + Quote(FormatText(layout.Format)) + "\n";
  text += "output = " + Quote(layout.Content.OutputPath) + "\n";
  if (const std::string create = CreateLines(layout.Create); !create.empty()) {
    text += "\n[create]\n" + create;
  }
  if (layout.FileSystem.Format) text += "\n" + FileSystemText(*layout.FileSystem.Format);
  for (const LayoutRecord& record : layout.Content.Records) text += "\n" + RecordText(record);
  for (const PutFile& file : layout.FileSystem.Files) text += "\n" + PutText(file);
  return text;
}

UpdatedText UpdateTextLayout(std::string_view original, const TextLayout& layout) {
  TextPlaces places;
  const ParsedTextLayout parsed = Reader(original).Read(&places);
  if (parsed.Error) return {{}, parsed.Error};
  const TextLayout& was = *parsed.Layout;
  const auto plainTables = [](const std::vector<TablePlace>& tables) {
    return std::all_of(tables.begin(), tables.end(),
                       [](const TablePlace& table) { return table.Plain; });
  };
  const bool plain = (!places.Create.Present || places.Create.Plain) &&
                     (!places.FileSystem.Present || places.FileSystem.Plain) &&
                     plainTables(places.Records) && plainTables(places.Puts);
  // Tables written inline leave no lines to add to or cut: the text is
  // written afresh.
  if (!plain) return {WriteTextLayout(layout), std::nullopt};

  Editor editor(original);
  if (was.Format != layout.Format) editor.Set(places.Top, "format", Quote(FormatText(layout.Format)));
  if (was.Content.OutputPath != layout.Content.OutputPath) {
    editor.Set(places.Top, "output", Quote(layout.Content.OutputPath));
  }
  size_t firstRecord = editor.Size();
  if (!places.Records.empty()) firstRecord = places.Records.front().Begin;
  if (!places.Puts.empty()) firstRecord = std::min(firstRecord, places.Puts.front().Begin);
  const bool recordsFollow = !places.Records.empty() || !places.Puts.empty();
  // A table the text lacks goes before the first record, or ends the text.
  const auto addTable = [&](const std::string& table) {
    if (recordsFollow) {
      editor.Insert(firstRecord, table + "\n");
    } else {
      editor.Append(table);
    }
  };
  if (was.Create != layout.Create) {
    if (places.Create.Present) {
      const auto set = [&](bool before, bool now, std::string_view key) {
        if (before != now) editor.Set(places.Create, key, now ? "true" : "false");
      };
      set(was.Create.Fresh, layout.Create.Fresh, "fresh");
      set(was.Create.FullDisk, layout.Create.FullDisk, "full-disk");
      set(was.Create.KeepParameterBlock, layout.Create.KeepParameterBlock, "keep-bpb");
    } else {
      addTable("[create]\n" + CreateLines(layout.Create));
    }
  }
  const std::optional<FileSystemFormat>& formatWas = was.FileSystem.Format;
  const std::optional<FileSystemFormat>& formatNow = layout.FileSystem.Format;
  if (formatWas && formatNow) {
    EditKeys(editor, places.FileSystem, FileSystemKeys(*formatWas), FileSystemKeys(*formatNow));
  } else if (formatWas) {
    editor.Cut(places.FileSystem);
  } else if (formatNow) {
    addTable(FileSystemText(*formatNow));
  }

  EditTables(editor, places.Records, was.Content.Records, layout.Content.Records, RecordText,
             [&](const TablePlace& place, const LayoutRecord& before, const LayoutRecord& after) {
               EditRecord(editor, place, before, after, was.Format, layout.Format);
             });
  EditTables(editor, places.Puts, was.FileSystem.Files, layout.FileSystem.Files, PutText,
             [&](const TablePlace& place, const PutFile& before, const PutFile& after) {
               EditKeys(editor, place, PutKeys(before), PutKeys(after));
             });
  return {editor.Apply(), std::nullopt};
}

TextReadOutcome ReadTextLayout(const std::string& path) {
  TextReadOutcome read;
  const std::string cannot = "Cannot load the layout " + Quoted(path) + ": ";
  const auto refuse = [&](const std::string& why) {
    read.Refusal = ErrorMessage(cannot + why);
    return std::move(read);
  };
  // Only a regular file: a FIFO under a layout's name must not hang the read.
  if (const FileProbe probe = ProbeFile(path); !probe.Ok()) return refuse(probe.Reason + ".");
  std::vector<uint8_t> bytes;
  if (const int error = ReadAll(path, kMaxTextLayoutBytes, bytes); error != 0) {
    return refuse(ErrorText(error) + ".");
  }
  if (bytes.size() > kMaxTextLayoutBytes) {
    return refuse("it is longer than the " + std::to_string(kMaxTextLayoutBytes) +
                  " bytes a text layout may take.");
  }
  std::string text(bytes.begin(), bytes.end());
  ParsedTextLayout parsed = ParseTextLayout(text);
  if (parsed.Error) return refuse(parsed.Error->Describe(path, text));
  read.Read = std::move(*parsed.Layout);
  read.Text = std::move(text);
  return read;
}

TextLoadOutcome LoadTextLayout(const std::string& path, Layout& layout,
                               const FolderSearch* search) {
  TextLoadOutcome outcome;
  TextReadOutcome read = ReadTextLayout(path);
  if (read.Refusal) {
    outcome.Load = LoadOutcome::Refused(*read.Refusal);
    return outcome;
  }
  outcome.Load = LoadOutcome::Loading(read.Read.Content.OutputPath);
  PlaceRecords(path, read.Read.Format, read.Read.Content.Records, {}, layout, search,
               outcome.Load);
  layout.SetFileSystem(read.Read.FileSystem);
  outcome.Load.RecordReports = outcome.Load.Reports.size();
  outcome.Read = std::move(read.Read);
  outcome.Text = std::move(read.Text);
  return outcome;
}

bool IsTextLayoutPath(std::string_view path) {
  // A name that is the extension alone is a hidden file, no layout's.
  const size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.size() <= kTextLayoutExtension.size()) return false;
  const std::string_view end = name.substr(name.size() - kTextLayoutExtension.size());
  return std::equal(end.begin(), end.end(), kTextLayoutExtension.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

TextLayout TextLayoutOf(const LayoutContent& content) { return {kFloppy144, content, {}, {}}; }

std::optional<std::string> WhyNoLayoutFile(const TextLayout& layout) {
  if (layout.Format != kFloppy144) {
    return "a .dlf layout is always 1.44M, and this one is " + FormatText(layout.Format);
  }
  if (layout.Create != WriteChoices{}) {
    return "a .dlf layout keeps none of Create's choices, and this one keeps some";
  }
  if (const std::optional<std::string> why = WhyNoLayoutFileFor(layout.FileSystem)) return why;
  return std::nullopt;
}

}  // namespace sectorsmith
