// Writes the seed corpus of the layout file fuzzer: small valid files, the
// damaged shapes the reader must survive, and records that name the
// fuzzer's own inputs, placed, overlapping, off the disk or missing.
// Usage: layout_file_seeds DIR

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "files/store/layout_file.h"
#include "placement_inputs.h"

namespace {

using sectorsmith::EncodeLayoutFile;
using sectorsmith::LayoutContent;
using Bytes = std::vector<uint8_t>;

// All seeds are encoded before the first one is written, so a failure here leaves the output
// folder untouched.
Bytes Encode(const LayoutContent& content) {
  const auto encoded = EncodeLayoutFile(content);
  if (encoded.Error) {
    std::fprintf(stderr, "cannot encode a seed: %s\n", encoded.Error->c_str());
    std::exit(1);
  }
  return encoded.Bytes;
}

// The record count is the first two bytes, low byte first: 0xFF, 0xFF reads as -1 and 0xFF, 0x7F
// as 32767 when signed. `bytes` is a copy, so the shared `header` keeps its own count. It must
// hold at least two bytes.
Bytes WithCount(Bytes bytes, uint8_t low, uint8_t high) {
  bytes[0] = low;
  bytes[1] = high;
  return bytes;
}

// A size beyond the end adds zero bytes instead of cutting. "short-last-record" relies on this:
// two records end at 258 + 664 = 922, and the cut at 1022 leaves 100 zero bytes as the start of a
// third.
Bytes Cut(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  // The three numbers of a record are head, cylinder and sector. Heads and cylinders count from 0,
  // sectors from 1, so 1, 79, 18 is the last sector of a 1.44M disk.
  const LayoutContent one{"A:\\disk.img", {{"/home/u/boot.bin", "boot", 0, 0, 1}}};
  const LayoutContent two{"D:\\\u20AC\\disk.img",
                          {{"/home/u/caf\u00E9.bin", "\u00E9t\u00E9 \u2030", 1, 79, 18},
                           {"/x", "", -1, 0x12345678, 0}}};
  // The undefined bytes and a zero byte, which read as control characters;
  // the zero byte makes it no layout.
  const LayoutContent odd{"\u0081\u008D\u008F\u0090\u009D", {{std::string(1, '\0'), "z", 0, 1, 2}}};
  // A header with no records is 258 bytes, and each record adds 332. The cut to 257 is therefore
  // one byte short of a header.
  const Bytes header = Encode({"/out.img", {}});

  using sectorsmith::kAbsentInput, sectorsmith::kInputFolder;
  const std::string oneSector(sectorsmith::kOneSector.Path);
  const std::string threeSectors(sectorsmith::kThreeSectors.Path);
  const std::string emptyInput(sectorsmith::kEmptyInput.Path);
  // An empty file takes no sector, so the last record still fits.
  const LayoutContent placed{"/out.img",
                             {{oneSector, "boot", 0, 0, 1},
                              {threeSectors, "kernel", 0, 0, 2},
                              {emptyInput, "", 1, 79, 18},
                              {oneSector, "last", 1, 79, 18}}};
  // The first file covers sectors 1 to 3, so the second record hits its last sector and the third
  // starts just behind it. The last record would need sectors 17 to 19 of the final track, which
  // ends at 18.
  const LayoutContent overlaps{"/out.img",
                               {{threeSectors, "a", 0, 0, 1},
                                {oneSector, "on a", 0, 0, 3},
                                {oneSector, "after a", 0, 0, 4},
                                {threeSectors, "past the end", 1, 79, 17}}};
  // Each of the middle records puts one number just outside its range, then one puts all three at
  // the limits of the type. The valid record comes last, to show that the refusals before it don't
  // stop the reading.
  const LayoutContent refused{"/out.img",
                              {{std::string(kAbsentInput), "gone", 0, 0, 1},
                               {std::string(kInputFolder), "", 0, 0, 1},
                               {oneSector, "head 2", 2, 0, 1},
                               {oneSector, "sector 0", 0, 0, 0},
                               {oneSector, "cylinder 80", 0, 80, 1},
                               {oneSector, "", INT32_MIN, INT32_MAX, INT32_MIN},
                               {oneSector, "ok", 0, 0, 1}}};
  // Leading spaces, which the encoder keeps and the reader trims.
  const LayoutContent padded{
      "   /out.img",
      {{"  " + oneSector, "  boot", 0, 0, 1}, {"    " + threeSectors, "      ", 1, 0, 1}}};
  LayoutContent manyRefused{"/out.img", {}};
  for (int i = 0; i < 22; ++i) {
    // 1 + i % 18 keeps the sector within 1 to 18 (i = 17 gives 18, i = 18 gives 1 again), so the
    // absent file is the one reason to refuse these records.
    manyRefused.Records.push_back({std::string(kAbsentInput), "", 0, 0, 1 + i % 18});
  }

  const std::vector<std::pair<std::string, Bytes>> seeds = {
      {"empty", {}},
      {"short-header", Cut(header, 257)},
      {"header-n0", header},
      {"n-negative", WithCount(Encode(one), 0xFF, 0xFF)},
      {"n-max-header-only", WithCount(header, 0xFF, 0x7F)},
      {"one-record", Encode(one)},
      {"two-records", Encode(two)},
      {"short-last-record", Cut(WithCount(Encode(two), 3, 0), 258 + 332 * 2 + 100)},
      {"trailing-bytes",
       [&] {
         // The count still says one record, so the 50 added bytes lie behind everything it covers.
         Bytes bytes = Encode(one);
         bytes.insert(bytes.end(), 50, 0xEE);
         return bytes;
       }()},
      {"undefined-bytes", Encode(odd)},
      {"inputs-placed", Encode(placed)},
      {"inputs-overlapping", Encode(overlaps)},
      {"inputs-refused", Encode(refused)},
      {"inputs-padded", Encode(padded)},
      {"inputs-refused-past-the-list", Encode(manyRefused)},
      {"inputs-placed-then-cut", Cut(WithCount(Encode(placed), 6, 0), 258 + 332 * 4 + 200)},
  };
  for (const auto& [name, bytes] : seeds) {
    const std::string path = std::string(argv[1]) + "/" + name + ".dlf";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // The flush comes before the test because a small seed may still sit in the stream's buffer,
    // where a full disk would not show yet.
    if (!out.flush()) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
