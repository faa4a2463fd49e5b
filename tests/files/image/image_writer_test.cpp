#include "files/image/image_writer.h"
#include "files/io/inputs.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <ostream>
#include <random>

#include "cli_process.h"
#include "layout/base/text.h"
#include "test_files.h"

namespace sectorsmith {
void PrintTo(const Message& m, std::ostream* os) {
  *os << (m.Icon == MessageIcon::Critical ? "critical" : "information") << " \"" << m.Title
      << "\": \"" << m.Text << "\"";
}

namespace {

// What Create shows, for the cases that look at the message alone.
std::optional<Message> CreateReport(const Layout& layout, const std::string& output,
                                    const CreateProgress& progress) {
  return CreateImage(layout, output, progress).Report;
}

namespace fs = std::filesystem;
using Bytes = std::vector<char>;

Message Success() { return {std::string(kImageCreatedText), MessageIcon::Information, "Success"}; }

Message Failed(const std::string& detail) {
  return {std::string(kImageFailedText) + "\n" + detail, MessageIcon::Critical, "Error"};
}

// Byte offset of a sector, worked out here rather than taken from the code
// under test.
int64_t OffsetOf(const SectorAddress& at) {
  return ((int64_t{at.Cylinder} * kHeads + at.Head) * kSectorsPerTrack + at.Sector - 1) *
         kBytesPerSector;
}

Bytes Pattern(uint32_t seed, size_t size) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// The expected image: what was there (or nothing), with each file's bytes
// copied in at its offset and any gap before it read as zeros.
struct Copy {
  int64_t Offset;
  Bytes Data;
};
Bytes Reference(Bytes image, const std::vector<Copy>& copies) {
  for (const Copy& copy : copies) {
    if (copy.Data.empty()) continue;  // an empty file has no run to reach
    const auto end = static_cast<size_t>(copy.Offset) + copy.Data.size();
    if (image.size() < end) image.resize(end, 0);
    std::copy(copy.Data.begin(), copy.Data.end(), image.begin() + copy.Offset);
  }
  return image;
}

// Byte for byte, saying where the first difference lies instead of
// printing a megabyte.
::testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected) {
  const size_t common = std::min(actual.size(), expected.size());
  for (size_t i = 0; i < common; ++i) {
    if (actual[i] != expected[i]) {
      return ::testing::AssertionFailure()
             << "first difference at byte " << i << " (row " << i / kBytesPerSector + 1
             << "): " << int(uint8_t(actual[i])) << ", expected " << int(uint8_t(expected[i]));
    }
  }
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure() << actual.size() << " bytes, expected " << expected.size();
  }
  return ::testing::AssertionSuccess();
}

// Every row the progress callback was told, in order.
struct Progress {
  std::vector<int> Rows;
  CreateProgress Callback() {
    return [this](int row) { Rows.push_back(row); };
  }
};

// Writes `bytes` to `name` in `dir` (the name may hold a folder) and places
// it at `at`, its display name the name's last component.
std::string Place(const TempDir& dir, Layout& layout, const std::string& name, const Bytes& bytes,
                  SectorAddress at) {
  const std::string path = dir.Path(name);
  fs::create_directories(fs::path(path).parent_path());
  dir.Write(name, bytes);
  const PlaceResult result = AddFile(layout, path, "", at.Head, at.Cylinder, at.Sector);
  EXPECT_TRUE(result.Placed()) << name;
  return path;
}

int FirstRowOf(const SectorAddress& at) {
  return static_cast<int>(OffsetOf(at) / kBytesPerSector) + 1;
}

TEST(ImageWriter, EachPlacedFileLandsAtItsOffsetAndNothingElseChanges) {
  struct Placement {
    const char* File;  // the display name is its last component
    size_t Size;
    SectorAddress At;
  };
  struct Case {
    const char* Name;
    std::optional<size_t> Existing;  // bytes of an image already there
    std::vector<Placement> Placed;
    int Removed = -1;          // index into Placed
    int Rewritten = -1;        // index into Placed, whose file then holds...
    size_t RewrittenSize = 0;  // ...this many other bytes
  };
  const Case cases[] = {
      {"300 bytes at the first sector", {}, {{"a", 300, {0, 0, 1}}}},
      {"at the second sector, zeros first", {}, {{"a", 300, {0, 0, 2}}}},
      {"patching a longer image keeps its length",
       20 * kBytesPerSector,
       {{"a", 700, {0, 0, 2}}, {"b", kBytesPerSector, {0, 0, 10}}}},
      {"a shorter image grows only to the last run", 100, {{"a", 300, {0, 0, 5}}}},
      {"a removed file is not written",
       {},
       {{"a", 600, {0, 0, 1}}, {"b", 300, {0, 0, 4}}},
       /*Removed=*/0},
      {"one display name, each entry its own bytes",
       4 * kBytesPerSector,
       {{"one/boot.bin", 400, {0, 0, 1}}, {"two/boot.bin", 900, {0, 0, 3}}}},
      {"runs across a track and a cylinder",
       {},
       {{"a", 3 * kBytesPerSector, {1, 0, 18}}, {"b", 1, {0, 1, 3}}, {"c", 513, {1, 1, 1}}}},
      {"the last sector ends the disk",
       {},
       {{"a", kBytesPerSector, {1, 79, 18}}, {"b", 10, {0, 0, 1}}}},
      {"empty table: an empty image", {}, {}},
      {"empty table: an existing image untouched", 3000, {}},
      {"an input that shrank writes what it holds now",
       3 * kBytesPerSector,
       {{"a", 1000, {0, 0, 1}}},
       -1,
       /*Rewritten=*/0,
       600},
      {"an input that grew within its last sector is written whole",
       {},
       {{"a", 600, {0, 0, 1}}, {"b", 100, {0, 0, 3}}},
       -1,
       /*Rewritten=*/0,
       1024},
  };
  uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    Layout layout;
    Progress progress;
    const std::string output = dir.Path("disk.img");
    Bytes before;
    if (c.Existing) {
      before = Pattern(seed++, *c.Existing);
      dir.Write("disk.img", before);
    }
    std::vector<Copy> copies;
    for (size_t i = 0; i < c.Placed.size(); ++i) {
      const Placement& p = c.Placed[i];
      Bytes data = Pattern(seed++, p.Size);
      Place(dir, layout, p.File, data, p.At);
      if (static_cast<int>(i) == c.Rewritten) {
        data = Pattern(seed++, c.RewrittenSize);
        dir.Write(p.File, data);
      }
      if (static_cast<int>(i) == c.Removed) {
        ASSERT_FALSE(layout.RemoveFile(FirstRowOf(p.At)).Empty());
        continue;
      }
      copies.push_back({OffsetOf(p.At), data});
    }

    EXPECT_EQ(CreateReport(layout, output, progress.Callback()), Success());
    ASSERT_TRUE(fs::exists(output));
    EXPECT_TRUE(SameBytes(ReadAll(output), Reference(before, copies)));
    ASSERT_FALSE(progress.Rows.empty());
    EXPECT_EQ(progress.Rows.front(), 1);
    EXPECT_EQ(progress.Rows.back(), kSectorsOnDisk);
    EXPECT_TRUE(std::is_sorted(progress.Rows.begin(), progress.Rows.end()));
  }
}

TEST(ImageWriter, ProgressVisitsFreeRowsAndTheFirstRowOfEachRunThenEndsAtTheLast) {
  TempDir dir;
  Layout layout;
  Progress progress;
  Place(dir, layout, "head", Pattern(1, 3 * kBytesPerSector), {0, 0, 1});  // rows 1 to 3
  Place(dir, layout, "tail", Pattern(2, 600), {1, 79, 17});                // the last two rows

  ASSERT_EQ(CreateReport(layout, dir.Path("disk.img"), progress.Callback()), Success());
  std::vector<int> expected{1};
  for (int row = 4; row <= kSectorsOnDisk - 1; ++row) expected.push_back(row);
  expected.push_back(kSectorsOnDisk);
  EXPECT_EQ(progress.Rows, expected);
}

TEST(ImageWriter, AnEmptyOutputPathDoesNothingAndShowsNothing) {
  TempDir dir;
  Layout layout;
  Progress progress;
  Place(dir, layout, "a", Pattern(1, 300), {0, 0, 1});

  EXPECT_EQ(CreateReport(layout, "", progress.Callback()), std::nullopt);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path("")), {}), 1) << "only the input";
  EXPECT_TRUE(progress.Rows.empty());
}

// The first input is fine, the second has changed since it was placed:
// nothing may be written, not even the first.
TEST(ImageWriter, AnInputThatChangedSincePlacementLeavesTheOutputAsItWas) {
  struct Case {
    const char* Name;
    std::function<void(const std::string& path)> Change;
    std::string Detail;  // what changed, as the map's mark says it too
  };
  const auto rewrite = [](size_t size) {
    return [size](const std::string& path) {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(size, 'g');
    };
  };
  const Case cases[] = {
      {"deleted", [](const std::string& path) { fs::remove(path); }, "the file is gone"},
      {"grown one byte past its run", rewrite(1025),
       "it is 1025 bytes now, more than the 1024 bytes its 2 sectors hold"},
      // Sparse, and more than any machine could hold: reading it before
      // measuring it fails at once instead of passing slowly.
      {"grown to a terabyte",
       [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), int64_t{1} << 40), 0); },
       "it is 1099511627776 bytes now, more than the 1024 bytes its 2 sectors hold"},
      {"emptied", rewrite(0), "it is empty now; it had 600 bytes"},
      {"replaced by a folder",
       [](const std::string& path) {
         fs::remove(path);
         fs::create_directory(path);
       },
       "it is a folder now"},
      {"replaced by a FIFO",
       [](const std::string& path) {
         fs::remove(path);
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       },
       "it is not a regular file now"},
  };
  for (const Case& c : cases) {
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (existing ? ", existing image" : ", new image"));
      TempDir dir;
      Layout layout;
      const std::string first = dir.Write("first", Pattern(1, 300));
      const std::string second = dir.Write("second", Pattern(2, 600));
      ASSERT_TRUE(AddFile(layout, first, "", 0, 0, 1).Placed());
      ASSERT_TRUE(AddFile(layout, second, "", 0, 0, 5).Placed());
      const std::string output = dir.Path("disk.img");
      const Bytes before = Pattern(3, 4000);
      if (existing) dir.Write("disk.img", before);
      c.Change(second);

      EXPECT_EQ(CreateReport(layout, output, {}),
                Failed(Quoted(second) + " (placed at H0 C0 S5): " + c.Detail +
                       ". Remove it and add it again."));
      if (existing) {
        EXPECT_TRUE(SameBytes(ReadAll(output), before));
      } else {
        EXPECT_FALSE(fs::exists(output));
      }
    }
  }
}

TEST(ImageWriter, AnOutputThatCannotBeOpenedOrWrittenIsAnErrorNotASuccess) {
  TempDir dir;
  Layout layout;
  const std::string input = Place(dir, layout, "a", Pattern(1, 300), {0, 0, 1});
  const std::string folder = dir.Path("folder");
  fs::create_directory(folder);
  struct Case {
    std::string Output;
    std::string Detail;
  };
  const Case cases[] = {
      {folder, Quoted(folder) + ": it is a folder. Choose a file name for the image."},
      {folder + "/", Quoted(folder + "/") +
                         ": its path ends with \"/\", so it names a folder. Choose a file name "
                         "for the image."},
      // Nothing is made on the way: the folder must be there.
      {dir.Path("missing/disk.img"), Quoted(dir.Path("missing/disk.img")) + ": its folder " +
                                         Quoted(dir.Path("missing")) +
                                         " cannot be used: No such file or directory"},
      // A device that is no disk takes no image whole: /dev/full takes nothing.
      {"/dev/full",
       "\"/dev/full\": it is not a regular file or a disk, so the image could not "
       "be written whole. Choose a file name for the image."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Output);
    EXPECT_EQ(CreateReport(layout, c.Output, {}), Failed(c.Detail));
  }
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_FALSE(fs::exists(dir.Path("missing")));
}

// Lowers this process's file size limit, so that writes past it fail the
// way a full disk does, part way through.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  bool Ok() const { return ok_; }

 private:
  rlimit saved_{};
  void (*oldHandler_)(int) = nullptr;
  bool ok_ = false;
};

// An image that cannot be as long as its runs need fails on the new file,
// beside the image, so the image is still as it was: an existing one keeps
// its bytes and length, a new one is not left behind.
TEST(ImageWriter, NoRoomForTheRunsIsFoundBeforeAnyByteChanges) {
  constexpr int64_t kLimit = 2048;
  struct Case {
    const char* Name;
    std::optional<size_t> Existing;  // bytes of an image already there
    bool Made;                       // whether the image would be new
  };
  const Case cases[] = {
      {"new image", {}, true},
      // The first run would lengthen it before the second finds no room.
      {"existing image shorter than the first run", 100, false},
      {"existing image up to the limit", kLimit, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    Layout layout;
    ASSERT_TRUE(AddFile(layout, dir.Write("first", Pattern(1, 300)), "", 0, 0, 1).Placed());
    ASSERT_TRUE(AddFile(layout, dir.Write("second", Pattern(2, 1000)), "", 0, 0, 4).Placed());
    const std::string output = dir.Path("disk.img");
    Bytes before;
    if (c.Existing) {
      before = Pattern(4, *c.Existing);
      dir.Write("disk.img", before);
    }
    Progress progress;

    CreateResult result;
    {
      const FileSizeLimit limit(kLimit);
      ASSERT_TRUE(limit.Ok());
      result = CreateImage(layout, output, progress.Callback());
    }
    EXPECT_EQ(result.Outcome, CreateOutcome::Refused);
    EXPECT_EQ(result.Report,
              Failed(Quoted(output) + ": File too large, setting the image's length.\n" +
                     (c.Made ? "No image was made at " + Quoted(output) + "."
                             : "The image " + Quoted(output) + " is unchanged.")));
    if (c.Existing) {
      EXPECT_TRUE(SameBytes(ReadAll(output), before));
    } else {
      EXPECT_FALSE(fs::exists(output));
    }
    EXPECT_TRUE(progress.Rows.empty()) << "no row was written";
  }
}

// Layouts of every kind, drawn at random, against the reference.
TEST(ImageWriter, RandomLayoutsMatchTheReference) {
  for (const uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto draw = [&](int from, int to) {
      return std::uniform_int_distribution<int>(from, to)(random);
    };
    TempDir dir;
    Layout layout;
    struct Placed {
      SectorAddress At;
      Bytes Data;
      bool Removed = false;
    };
    std::vector<Placed> placed;
    const char* const names[] = {"boot.bin", "kernel", "data"};  // shared on purpose
    const int attempts = draw(0, 40);
    for (int i = 0; i < attempts; ++i) {
      const int sectors = draw(0, 30);
      const size_t size =
          sectors == 0 ? 0
                       : size_t(sectors - 1) * kBytesPerSector +
                             size_t(draw(0, 3) == 0 ? kBytesPerSector : draw(1, kBytesPerSector));
      const SectorAddress at{draw(0, 1), draw(0, 79), draw(1, 18)};
      Bytes data = Pattern(seed * 1000 + uint32_t(i), size);
      const std::string path = dir.Write("in" + std::to_string(i), data);
      if (AddFile(layout, path, names[draw(0, 2)], at.Head, at.Cylinder, at.Sector).Placed()) {
        placed.push_back({at, std::move(data)});
      }
      if (!placed.empty() && draw(0, 5) == 0) {
        Placed& victim = placed[size_t(draw(0, int(placed.size()) - 1))];
        if (!victim.Removed && !victim.Data.empty()) {
          const int sectorCount = int(victim.Data.size() + kBytesPerSector - 1) / kBytesPerSector;
          layout.RemoveFile(FirstRowOf(victim.At) + draw(0, sectorCount - 1));
          victim.Removed = true;
        }
      }
    }
    const std::string output = dir.Path("disk.img");
    Bytes before;
    if (draw(0, 1) == 1) {
      before = Pattern(seed, size_t(draw(0, int(kDiskBytes) + 700)));
      dir.Write("disk.img", before);
    }
    std::vector<Copy> copies;
    for (const Placed& p : placed) {
      if (!p.Removed) copies.push_back({OffsetOf(p.At), p.Data});
    }
    Progress progress;

    EXPECT_EQ(CreateReport(layout, output, progress.Callback()), Success());
    EXPECT_TRUE(SameBytes(ReadAll(output), Reference(before, copies)));
    ASSERT_FALSE(progress.Rows.empty());
    EXPECT_EQ(progress.Rows.back(), kSectorsOnDisk);
  }
}

// A one-sector run is "1 sector" in the refusal, as everywhere else.
TEST(ImageWriter, AGrownInputOfOneSectorIsToldInTheSingular) {
  TempDir dir;
  Layout layout;
  const std::string input = dir.Write("boot", Pattern(1, kBytesPerSector));
  ASSERT_TRUE(AddFile(layout, input, "", 0, 0, 1).Placed());
  dir.Write("boot", Pattern(2, kBytesPerSector + 1));

  EXPECT_EQ(CreateReport(layout, dir.Path("disk.img"), {}),
            Failed(Quoted(input) +
                   " (placed at H0 C0 S1): it is 513 bytes now, more than the 512 bytes its 1 "
                   "sector holds. Remove it and add it again."));
}

}  // namespace
}  // namespace sectorsmith

namespace sectorsmith {
namespace {

// Outputs that Create refuses before it touches anything: the image (or
// its absence) and every input stay exactly as they were.
TEST(ImageWriter, OutputsThatWouldDestroyAnInputOrNameAnotherFileAreRefused) {
  struct Case {
    const char* Name;
    // The output path, given the folder and the placed input's path.
    std::function<std::string(const TempDir&, const std::string& input)> Output;
    std::function<std::string(const std::string& output, const std::string& input)> Detail;
  };
  const auto sameFile = [](const std::string& output, const std::string& input) {
    return Quoted(output) + ": it is the input \"" + input +
           "\" placed at H0 C0 S3, which the image would overwrite. Choose another file for the "
           "image.";
  };
  const Case cases[] = {
      {"the input itself", [](const TempDir&, const std::string& input) { return input; },
       sameFile},
      {"another spelling of it",
       [](const TempDir& dir, const std::string&) { return dir.Path("in/../in/./victim.bin"); },
       sameFile},
      {"a hard link to it",
       [](const TempDir& dir, const std::string& input) {
         fs::create_hard_link(input, dir.Path("link.img"));
         return dir.Path("link.img");
       },
       sameFile},
      {"a symbolic link to it",
       [](const TempDir& dir, const std::string& input) {
         fs::create_symlink(input, dir.Path("symlink.img"));
         return dir.Path("symlink.img");
       },
       sameFile},
      {"a path ending in a space",
       [](const TempDir& dir, const std::string&) { return dir.Path("disk.img "); },
       [](const std::string& output, const std::string&) {
         return "\"" + output +
                "\": its path begins or ends with a space, which a layout cannot keep. Choose "
                "another name for the image.";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    fs::create_directory(dir.Path("in"));
    const Bytes victim = Pattern(7, 700);
    const std::string input = dir.Write("in/victim.bin", victim);
    Layout layout;
    ASSERT_TRUE(AddFile(layout, input, "", 0, 0, 3).Placed());
    const std::string output = c.Output(dir, input);
    const auto before = fs::directory_iterator(dir.Path("")), end = fs::directory_iterator();
    const auto entries = std::distance(before, end);

    const CreateResult result = CreateImage(layout, output, {});
    EXPECT_EQ(result.Outcome, CreateOutcome::Refused);
    EXPECT_EQ(result.Report, Failed(c.Detail(output, input)));
    EXPECT_TRUE(SameBytes(ReadAll(input), victim));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path("")), end), entries)
        << "no file was made";
  }
}

// A fresh image keeps nothing of the old one, a full-disk one is the disk's
// length, and a fresh image that fails leaves the old one whole.
// The image is replaced by a new file, which takes the old one's
// permissions and, where this user may give it, its owner; a new image
// gets what the umask leaves of 0666.
TEST(ImageWriter, AReplacedImageKeepsItsPermissionsAndOwner) {
  TempDir dir;
  Layout layout;
  Place(dir, layout, "boot.bin", Pattern(1, 300), {0, 0, 1});
  const std::string output = dir.Write("disk.img", Pattern(2, 4000));
  ASSERT_EQ(::chmod(output.c_str(), 0604), 0);
  // Root may give the file away; anyone else keeps it, as any save does.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(output.c_str(), 65534, 65534), 0);
  }
  struct stat before {};
  ASSERT_EQ(::stat(output.c_str(), &before), 0);

  for (const bool fresh : {false, true}) {
    SCOPED_TRACE(fresh ? "fresh" : "patched");
    CreateOptions options;
    options.Fresh = fresh;
    ASSERT_EQ(CreateImage(layout, output, {}, options).Report, Success());
    struct stat after {};
    ASSERT_EQ(::stat(output.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0604u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
  }
  const mode_t mask = ::umask(027);
  const CreateResult made = CreateImage(layout, dir.Path("new.img"), {});
  ::umask(mask);
  ASSERT_TRUE(made.Created());
  struct stat created {};
  ASSERT_EQ(::stat(dir.Path("new.img").c_str(), &created), 0);
  EXPECT_EQ(created.st_mode & 07777, 0640u);
}

// What guards an image beyond its mode: an access list (whose mask the
// group bits show), extended attributes, the set-user- and set-group-ID
// bits. A replaced image keeps each as it was, so nobody gains access and
// nobody loses it.
TEST(ImageWriter, AReplacedImageKeepsItsAccessListAttributesAndSetIdBits) {
  const auto tool = [](const std::string& program, const std::vector<std::string>& args) {
    const Ran ran = RunProgram(program, args);
    return ran.Code == 0 ? ran.Out : "failed: " + ran.Err;
  };
  if (RunProgram("/usr/bin/getfacl", {"--version"}).Code != 0 ||
      RunProgram("/usr/bin/getfattr", {"--version"}).Code != 0) {
    GTEST_SKIP() << "getfacl and getfattr are missing (packages acl and attr)";
  }
  struct Case {
    const char* Name;
    std::vector<std::vector<std::string>> Setup;  // commands run on the image, in turn
  };
  const Case cases[] = {
      // The named user's entry widens the mask to rw-, which the group bits
      // then show: dropped, the group would gain write and the user lose it.
      {"an access list", {{"/usr/bin/setfacl", "-m", "u:65534:rw-,g::r--"}}},
      {"a named group's entry, the others shut out",
       {{"/usr/bin/setfacl", "-m", "g:65534:r--,o::---"}}},
      {"user attributes",
       {{"/usr/bin/setfattr", "-n", "user.origin", "-v", "build 42"},
        {"/usr/bin/setfattr", "-n", "user.empty"}}},
      {"set-user- and set-group-ID bits", {{"/bin/chmod", "6750"}}},
      {"all of them",
       {{"/usr/bin/setfacl", "-m", "u:65534:r--"},
        {"/usr/bin/setfattr", "-n", "user.origin", "-v", "x"},
        {"/bin/chmod", "u+s,g+s"}}},
  };
  int tried = 0;
  for (const Case& c : cases) {
    for (const bool fresh : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (fresh ? ", fresh" : ", patched"));
      TempDir dir;
      Layout layout;
      Place(dir, layout, "boot.bin", Pattern(1, 300), {0, 0, 1});
      const std::string output = dir.Write("disk.img", Pattern(2, 4000));
      ASSERT_EQ(::chmod(output.c_str(), 0640), 0);
      bool refused = false;
      for (std::vector<std::string> command : c.Setup) {
        const std::string program = command.front();
        command.erase(command.begin());
        command.push_back(output);
        const Ran ran = RunProgram(program, command);
        refused = refused || ran.Code != 0;
        if (ran.Code != 0) std::cout << c.Name << ": not tried, " << program << ": " << ran.Err;
      }
      if (refused) continue;  // the file system refuses what the case sets
      ++tried;
      const auto guards = [&] {
        struct stat info {};
        EXPECT_EQ(::stat(output.c_str(), &info), 0);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o\n", info.st_mode & 07777);
        return mode +
               tool("/usr/bin/getfacl", {"-n", "-p", output}) +
               tool("/usr/bin/getfattr", {"-d", "-m", "-", "--absolute-names", output});
      };
      const std::string before = guards();

      CreateOptions options;
      options.Fresh = fresh;
      ASSERT_EQ(CreateImage(layout, output, {}, options).Report, Success());
      EXPECT_EQ(guards(), before);
      EXPECT_EQ(ReadAll(output).size(), fresh ? 300u : 4000u) << "the image itself was written";
    }
  }
  if (tried == 0) GTEST_SKIP() << "this file system keeps no access lists or attributes";
}

TEST(ImageWriter, FreshAndFullDiskImages) {
  struct Case {
    const char* Name;
    CreateOptions Options;
    size_t OldSize;  // of an image already there, 0 for none
    bool KeepsOld;   // the old bytes outside the runs survive
    size_t Size;     // of the result
  };
  const Case cases[] = {
      {"patched", {false, false, false, {}}, 4000, true, 4000},
      {"patched, full disk", {false, true, false, {}}, 4000, true, size_t(kDiskBytes)},
      {"patched, longer than the disk, full disk",
       {false, true, false, {}},
       size_t(kDiskBytes) + 100,
       true,
       size_t(kDiskBytes) + 100},
      {"fresh over an old image", {true, false, false, {}}, 4000, false, 1536 + 200},
      {"fresh over a longer old image, full disk",
       {true, true, false, {}},
       size_t(kDiskBytes) + 100,
       false,
       size_t(kDiskBytes)},
      {"fresh, none before, full disk", {true, true, false, {}}, 0, false, size_t(kDiskBytes)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    Layout layout;
    const Bytes boot = Pattern(1, 300), kernel = Pattern(2, 200);
    ASSERT_TRUE(AddFile(layout, dir.Write("boot", boot), "", 0, 0, 1).Placed());
    ASSERT_TRUE(AddFile(layout, dir.Write("kernel", kernel), "", 0, 0, 4).Placed());
    const std::string output = dir.Path("disk.img");
    const Bytes old = Pattern(3, c.OldSize);
    if (c.OldSize > 0) dir.Write("disk.img", old);
    Bytes start = c.KeepsOld ? old : Bytes{};
    if (start.size() < c.Size) start.resize(c.Size, 0);
    const Bytes expected = Reference(start, {{0, boot}, {1536, kernel}});

    EXPECT_EQ(CreateImage(layout, output, {}, c.Options).Report, Success());
    EXPECT_TRUE(SameBytes(ReadAll(output), expected));
  }
  {
    SCOPED_TRACE("fresh, failing");
    TempDir dir;
    Layout layout;
    ASSERT_TRUE(AddFile(layout, dir.Write("boot", Pattern(1, 300)), "", 0, 0, 1).Placed());
    const std::string output = dir.Write("disk.img", Pattern(3, 4000));
    const Bytes old = ReadAll(output);
    CreateResult result;
    {
      const FileSizeLimit limit(100);
      ASSERT_TRUE(limit.Ok());
      result = CreateImage(layout, output, {}, {true, false, false, {}});
    }
    EXPECT_EQ(result.Outcome, CreateOutcome::Refused);
    ASSERT_TRUE(result.Report);
    EXPECT_NE(result.Report->Text.find("File too large"), std::string::npos) << result.Report->Text;
    EXPECT_NE(result.Report->Text.find("The image " + Quoted(output) + " is unchanged."),
              std::string::npos)
        << result.Report->Text;
    EXPECT_TRUE(SameBytes(ReadAll(output), old));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path("")), fs::directory_iterator()), 2)
        << "no temporary file is left behind";
  }
}

TEST(ImageWriter, KeepParameterBlockKeepsBytes3To61OfAnImageThatHoldsOne) {
  const Bytes withBlock = [] {
    Bytes image = Pattern(8, 6000);
    const Bytes boot = FloppyBootSector();
    std::copy(boot.begin(), boot.end(), image.begin());
    return image;
  }();
  struct Case {
    const char* Name;
    Bytes Old;      // the image there before; empty for none
    size_t Placed;  // bytes of the file placed at `At`
    SectorAddress At;
    bool Kept;                  // bytes 3 to 61 come from the old image
    bool SecondAtRow2 = false;  // a 600-byte file follows at row 2
  };
  const Case cases[] = {
      {"patched, a parameter block there", withBlock, 700, {0, 0, 1}, true},
      {"a file shorter than the block", withBlock, 40, {0, 0, 1}, true},
      {"a file of a sector less a byte", withBlock, 511, {0, 0, 1}, true},
      {"a file shorter than a sector, then one at row 2", withBlock, 300, {0, 0, 1}, true, true},
      {"no parameter block there", Pattern(9, 6000), 700, {0, 0, 1}, false},
      {"no image there", {}, 700, {0, 0, 1}, false},
      {"no run at row 1", withBlock, 700, {0, 0, 3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    Layout layout;
    const Bytes boot = Pattern(10, c.Placed);
    Place(dir, layout, "boot.bin", boot, c.At);
    const std::string output = dir.Path("disk.img");
    if (!c.Old.empty()) dir.Write("disk.img", c.Old);

    // The sector kept is whole: past a short file's end it is the old
    // image's own.
    Bytes placed = boot;
    if (c.Kept) {
      if (placed.size() < kBytesPerSector) {
        placed.insert(placed.end(), c.Old.begin() + static_cast<ptrdiff_t>(placed.size()),
                      c.Old.begin() + kBytesPerSector);
      }
      for (size_t i = 3; i < 62; ++i) placed[i] = c.Old[i];
    }
    std::vector<Copy> copies{{OffsetOf(c.At), placed}};
    if (c.SecondAtRow2) {
      const Bytes second = Pattern(11, 600);
      Place(dir, layout, "second.bin", second, {0, 0, 2});
      copies.push_back({OffsetOf({0, 0, 2}), second});
    }
    const Bytes expected = Reference(c.Old, copies);

    CreateOptions options;
    options.KeepParameterBlock = true;
    EXPECT_EQ(CreateImage(layout, output, {}, options).Report, Success());
    EXPECT_TRUE(SameBytes(ReadAll(output), expected));
  }
}

// A patch starts from a copy of the image, and a kept parameter block from
// its sector 1: an image that cannot be read is refused before anything is
// made, with or without the block.
TEST(ImageWriter, AnImageThatCannotBeReadIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "keeping its parameter block" : "patched");
    TempDir dir;
    Layout layout;
    Place(dir, layout, "boot.bin", Pattern(10, 512), {0, 0, 1});
    const std::string output = dir.Write("disk.img", Pattern(9, 6000));
    fs::permissions(output, fs::perms::owner_write);
    CreateOptions options;
    options.KeepParameterBlock = keep;
    const CreateResult result = CreateImage(layout, output, {}, options);
    fs::permissions(output, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(result.Outcome, CreateOutcome::Refused);
    EXPECT_EQ(result.Report, Failed(Quoted(output) + ": Permission denied"));
    EXPECT_TRUE(SameBytes(ReadAll(output), Pattern(9, 6000)));
  }
}

}  // namespace
}  // namespace sectorsmith
