// Writes the seed corpus of the layout file fuzzer: small valid files and
// the damaged shapes the reader must survive. Usage: layout_file_seeds DIR

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "files/layout_file.h"

namespace {

using sectorsmith::EncodeLayoutFile;
using sectorsmith::LayoutContent;
using Bytes = std::vector<uint8_t>;

Bytes Encode(const LayoutContent& content) {
  const auto encoded = EncodeLayoutFile(content);
  if (encoded.Error) {
    std::fprintf(stderr, "cannot encode a seed: %s\n", encoded.Error->c_str());
    std::exit(1);
  }
  return encoded.Bytes;
}

Bytes WithCount(Bytes bytes, uint8_t low, uint8_t high) {
  bytes[0] = low;
  bytes[1] = high;
  return bytes;
}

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
  const LayoutContent one{"A:\\disk.img", {{"/home/u/boot.bin", "boot", 0, 0, 1}}};
  const LayoutContent two{"D:\\\u20AC\\disk.img",
                          {{"/home/u/caf\u00E9.bin", "\u00E9t\u00E9 \u2030", 1, 79, 18},
                           {"/x", "", -1, 0x12345678, 0}}};
  // The undefined bytes and a zero byte, which read as control characters.
  const LayoutContent odd{"\u0081\u008D\u008F\u0090\u009D", {{std::string(1, '\0'), "z", 0, 1, 2}}};
  const Bytes header = Encode({"/out.img", {}});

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
         Bytes bytes = Encode(one);
         bytes.insert(bytes.end(), 50, 0xEE);
         return bytes;
       }()},
      {"undefined-bytes", Encode(odd)},
  };
  for (const auto& [name, bytes] : seeds) {
    const std::string path = std::string(argv[1]) + "/" + name + ".dlf";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
