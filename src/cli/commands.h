#pragma once

// The commands of sectorsmith-cli, each given its parsed command line and
// returning the program's exit code (see console.h). Paths are as the user
// typed them, relative to the current folder.

#include <optional>
#include <string>

#include "layout/geometry.h"

namespace sectorsmith::cli {

struct CreateArgs {
  std::string Layout;
  std::string Output;  // empty: the layout's own output path
  bool Fresh = false;
  bool FullDisk = false;
  bool KeepBpb = false;  // keep the image's own parameter block in sector 1
  bool Force = false;    // write a disk that may be no floppy
  bool Strict = false;   // a warning refuses, before anything is written
  bool Quiet = false;
  std::string Search;  // a folder to find missing inputs in by name; empty: none
};

// The options of create that change what it writes, which check judges too.
struct CheckArgs {
  std::string Layout;
  std::string Output;  // empty: the layout's own output path
  bool Fresh = false;
  bool FullDisk = false;
  bool KeepBpb = false;  // judge sector 1 as create --keep-bpb writes it
  bool Force = false;
  bool Strict = false;   // a warning fails the check
  std::string Search;    // as create's
};

struct VerifyArgs {
  std::string Layout;
  std::string Output;    // empty: the layout's own output path
  bool KeepBpb = false;  // compare sector 1 as create --keep-bpb writes it
};

struct MapArgs {
  std::string Layout;
  std::string Output;  // the image whose file system is shown; empty: the layout's
  bool Free = false;
  bool Json = false;
};

struct NewArgs {
  std::string Layout;
  std::string Output;
  bool Force = false;
};

// Exactly one of At and Row is set (--seek and --offset are given as a row).
struct AddArgs {
  std::string Layout;
  std::string File;
  std::optional<SectorAddress> At;
  std::optional<int> Row;     // 1 to 2880
  std::string Name;           // empty: the file's own name
  bool AllowMissing = false;  // a FILE that does not exist is stored unplaced
};

// Exactly one of Row and Name is set. A name may be that of a record not
// placed; a row names a placed file.
struct RemoveArgs {
  std::string Layout;
  std::optional<int> Row;
  std::optional<std::string> Name;
};

// Finds the inputs a layout does not hold where it says, and rewrites
// their stored paths to where they were found.
struct RelinkArgs {
  std::string Layout;
  std::string Search;  // the folder searched by name
  bool DryRun = false;
};

int Create(const CreateArgs& args);
int Check(const CheckArgs& args);
int Verify(const VerifyArgs& args);
int Map(const MapArgs& args);
int New(const NewArgs& args);
int Add(const AddArgs& args);
int Remove(const RemoveArgs& args);
int Relink(const RelinkArgs& args);

}  // namespace sectorsmith::cli
