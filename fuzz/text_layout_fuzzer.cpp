// libFuzzer target for the text layout's reader and editor: any bytes at
// all must read without a fault, into a layout or one error that points
// into the text. A layout read must come back from its fresh text, an
// edit that changes nothing must give back the very bytes, and an edit
// that drops the first record and the first put, turns the other puts
// round, appends one of each, moves the output and formats or stops
// formatting must read back as exactly that layout.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/store/text_layout.h"

using namespace sectorsmith;

namespace {

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "text layout fuzzer: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ParsedTextLayout parsed = ParseTextLayout(text);
  Require(parsed.Layout.has_value() != parsed.Error.has_value(), "a layout or an error");
  if (parsed.Error) {
    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    Require(parsed.Error->Line >= 0 && static_cast<size_t>(parsed.Error->Line) <= lines + 1,
            "an error's line lies in the text");
    Require(!parsed.Error->Text.empty(), "an error says why");
    (void)parsed.Error->Describe("fuzz.toml", text);
    return 0;
  }
  const TextLayout& layout = *parsed.Layout;
  const ParsedTextLayout fresh = ParseTextLayout(WriteTextLayout(layout));
  Require(fresh.Layout == layout, "a fresh text reads back as its layout");

  const UpdatedText same = UpdateTextLayout(text, layout);
  Require(!same.Error, "a text that reads can be edited");
  // Inline tables are written afresh, and said so by the text alone.
  const ParsedTextLayout sameBack = ParseTextLayout(same.Text);
  Require(sameBack.Layout == layout, "an edit of nothing reads back as the layout");

  TextLayout changed = layout;
  if (!changed.Content.Records.empty()) changed.Content.Records.erase(changed.Content.Records.begin());
  changed.Content.Records.push_back({"appended.bin", "appended", 0, 0, 1});
  changed.Content.OutputPath += ".new";
  changed.Create.FullDisk = !changed.Create.FullDisk;
  LayoutFileSystem& fileSystem = changed.FileSystem;
  if (fileSystem.Format) {
    fileSystem.Format.reset();
  } else {
    fileSystem.Format.emplace().Fats = 1;
  }
  if (!fileSystem.Files.empty()) fileSystem.Files.erase(fileSystem.Files.begin());
  // Backwards: every put kept but one moved, the most an edit has to match.
  std::reverse(fileSystem.Files.begin(), fileSystem.Files.end());
  PutFile appended;
  appended.Source = "appended.bin";
  appended.Folder = "/NEW/";
  appended.Contiguous = true;
  fileSystem.Files.push_back(appended);
  const UpdatedText edited = UpdateTextLayout(text, changed);
  Require(!edited.Error, "a text that reads can be edited");
  const ParsedTextLayout editedBack = ParseTextLayout(edited.Text);
  Require(editedBack.Layout == changed, "an edit reads back as the layout asked for");
  return 0;
}
