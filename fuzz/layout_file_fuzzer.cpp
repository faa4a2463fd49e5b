// libFuzzer target for the layout file reader: any bytes at all must decode
// without a fault, into what the format says they hold, and pack back into
// the very bytes they came from.
//
// Only the pure decoder is driven. LoadLayout would hand the decoded paths
// to the file system, and opening arbitrary device paths is not harmless.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "files/codepage.h"
#include "files/layout_file.h"
#include "layout/text.h"

namespace {

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "layout file fuzzer: %s\n", what);
  std::abort();
}

void CheckLayoutFile(std::span<const uint8_t> bytes) {
  using namespace sectorsmith;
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

  Require(CharCount(decoded.Content.OutputPath) == kOutputPathWidth, "output path width");
  for (const LayoutRecord& record : decoded.Content.Records) {
    Require(CharCount(record.File) == kFilePathWidth, "path width");
    Require(CharCount(record.FileName) == kFileNameWidth, "display name width");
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
  using namespace sectorsmith;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  CheckLayoutFile(bytes);
  CheckCodePage(bytes);
  return 0;
}
