// put and unput: files and folders put into a text layout's file system,
// and taken out of it.

#include <filesystem>
#include <memory>

#include "cli/commands.h"
#include "cli/commands/layout_change.h"
#include "cli/console.h"
#include "cli/loaded.h"
#include "cli/options.h"
#include "files/image/file_system_plan.h"
#include "files/io/inputs.h"
#include "files/store/layout_paths.h"
#include "layout/base/text.h"
#include "layout/file_system.h"
#include "layout/file_system_edits.h"

namespace sectorsmith::cli {

namespace fs = std::filesystem;

// Collects the puts of every FILE first, then adds them to a copy of the file system, plans the
// result and saves it. Each refusal comes before SaveChanged, so the layout file stays as it was
// even when an earlier FILE was fine.
int Put(const PutArgs& args) {
  std::optional<FileSystemChange> change = OpenFileSystemChange(args.Layout, "put");
  if (!change) return kExitFailed;
  Layout& layout = change->Layout.Map;
  // The code below builds folders by plain joining, so this text has to end in "/", as "/" itself
  // does for the root.
  const std::string to = PutFolderText(args.To);
  std::vector<PutFile> puts;
  for (const std::string& file : args.Files) {
    std::vector<PutFile> found = PutsOf(file, to);
    // The name it goes by, when not its own: --as's, or for "." and ".."
    // the name of the folder they are.
    fs::path top(file);
    // A path written with a trailing slash has an empty last part: "src/" becomes "src" here, so
    // that the name can be read from it.
    if (!top.has_filename()) top = top.parent_path();
    std::string name = args.As;
    if (name.empty() && (top.filename() == "." || top.filename() == "..")) {
      // With /work/disk as the current folder, "." becomes "/work/disk/." and then "/work/disk/";
      // the trailing slash is dropped on the next line and the name is "disk". For ".." the same
      // steps give "work".
      fs::path whole = fs::absolute(top).lexically_normal();
      if (!whole.has_filename()) whole = whole.parent_path();
      name = whole.filename().string();
    }
    if (!name.empty()) {
      // The folder prefix that the puts of a folder FILE share. With --to "/", FILE "src" and --as
      // "boot", it is "/src/", and a put in "/src/lib/" moves to "/boot/lib/".
      const std::string from = to + top.filename().string() + "/";
      for (PutFile& put : found) {
        if (put.Folder.starts_with(from)) {
          put.Folder = to + name + "/" + put.Folder.substr(from.size());
        } else if (put.Folder == to) {
          // A put lying directly in --to's folder is the top entry itself, so its own name changes
          // rather than its folder.
          put.Name = name;
        }
      }
    }
    // A folder FILE gives its files, each in a folder under --to's.
    if (args.First && (found.size() != 1 || found.front().What != PutFile::Kind::File ||
                       found.front().Folder != to)) {
      // The size is tested first, so front() is read only when there is exactly one put. A folder
      // with a single file in it is refused too, because that file's folder is not --to's.
      Say(Quoted(OneLine(args.Layout)) + ": not changed: --first takes a file, and " +
          Quoted(OneLine(file)) + " is a folder");
      return kExitFailed;
    }
    for (PutFile& put : found) {
      // Stored from the layout's folder, as the layout's own paths are.
      if (!put.Source.empty()) put.Source = PathForLayout(put.Source, args.Layout);
      // The options apply to every put that came of this FILE, so a folder passes them on to all
      // its files alike.
      put.Contiguous = args.Contiguous;
      put.Attributes = args.Attributes;
      puts.push_back(std::move(put));
    }
  }
  // The edits are made to a copy and handed back whole by SetFileSystem.
  LayoutFileSystem fileSystem = layout.FileSystem();
  // Appending keeps the order of the command line, after whatever was put before.
  fileSystem.Files.insert(fileSystem.Files.end(), puts.begin(), puts.end());
  // The last index is the new put: the callback lets --first through with one FILE only, and the
  // loop above refused it unless that FILE gave exactly one put.
  if (args.First) PutFirst(fileSystem, fileSystem.Files.size() - 1);
  layout.SetFileSystem(std::move(fileSystem));
  // The plan has to come before the save, since it is what finds a file that does not fit; on
  // failure the changed layout exists only in memory and is dropped.
  if (!PlanChanged(args.Layout, change->Layout)) return kExitFailed;
  return SaveChanged(args.Layout, change->Layout, change->Lock);
}

// Takes the paths out one after another from a copy of the file system, and saves only when each
// of them removed something.
int Unput(const UnputArgs& args) {
  std::optional<FileSystemChange> change = OpenFileSystemChange(args.Layout, "unput");
  if (!change) return kExitFailed;
  Layout& layout = change->Layout.Map;
  LayoutFileSystem fileSystem = layout.FileSystem();
  for (const std::string& path : args.Paths) {
    // A PATH names a file or a folder, which goes with what it holds; "/"
    // is no put's to take.
    std::string file = path;
    while (file.size() > 1 && file.back() == '/') file.pop_back();
    // The count before and after tells whether the path matched. As each PATH works on what the
    // earlier ones left, naming the same file twice refuses the change at the second.
    const size_t before = fileSystem.Files.size();
    // "/BOOT/" is trimmed to "/BOOT" and then passed as both "/BOOT" and "/BOOT/", the entry
    // itself and the prefix of what lies in it. For "/" nothing is removed, so the count stays
    // equal and the refusal below follows.
    if (file != "/") fileSystem = RemovePaths(fileSystem, {file, file + "/"}).After;
    if (fileSystem.Files.size() == before) {
      Say(Quoted(OneLine(args.Layout)) + ": not changed: nothing is put at " +
          Quoted(OneLine(path)));
      return kExitFailed;
    }
  }
  layout.SetFileSystem(std::move(fileSystem));
  return SaveChanged(args.Layout, change->Layout, change->Lock);
}

Command RegisterPut(CLI::App& app) {
  CLI::App* sub =
      app.add_subcommand("put", "Put files and folders into a text layout's file system");
  sub->footer(
      "Each FILE goes into the layout's FAT12 file system, after those put before, into\n"
      "--to's folder (default: the root), under its own name or --as's (one FILE only).\n"
      "A folder FILE puts its files, then its folders the same way, in byte order of\n"
      "their names, under --to/NAME/; an empty folder is made as one; only regular\n"
      "files and folders are taken from it, and a link to a folder is not followed.\n"
      "Folders are made where their first file needs them. The file system is planned\n"
      "at once, as create lays it: a file that does not fit (a full root folder, disk\n"
      "or folder, no run for a contiguous file, a name the file system refuses, an\n"
      "input missing) is refused, naming it and the room missing, and the layout is\n"
      "left as it was. --first (one FILE, into the root) makes its entry the root\n"
      "folder's first, ahead of the label's, and puts it before the layout's other puts.\n"
      "Without format, files go into the file system the layout's output image holds.\n"
      "A relative FILE is stored relative to the layout's folder.\n"
      "A .dlf holds no file system: convert it first.");
  const auto args = std::make_shared<PutArgs>();
  // The letters are kept as typed until the callback turns them into the value PutArgs holds; like
  // args, they must outlive this function.
  const auto attributes = std::make_shared<std::string>();
  LayoutArgument(sub, args->Layout);
  sub->add_option("FILE", args->Files, "The files and folders to put")
      ->required()
      ->type_name("");
  sub->add_option("--to", args->To, "The folder to put them into (default: /)")
      ->type_name("/FOLDER/");
  sub->add_option("--as", args->As, "The name the one FILE takes (default: its own)")
      ->type_name("NAME");
  sub->add_flag("--contiguous", args->Contiguous,
                "Give each file one run of clusters, or refuse");
  sub->add_flag("--first", args->First,
                "Make the one FILE's entry the root folder's first, and put it first");
  sub->add_option("--attributes", *attributes,
                  "Its attributes, of R (read-only), H (hidden), S (system), A (archive); "
                  "default: A")
      ->type_name("RHSA")
      ->check([](const std::string& text) {
        // CLI11 takes an empty string from a check as acceptance and any other as the error to
        // show.
        return ParsePutAttributes(text) ? std::string()
                                        : Quoted(OneLine(text)) +
                                              " are no attributes: give letters of R, H, S, A";
      });
  // Options that depend on each other are judged here, once all are parsed and before Put opens
  // the layout, so a contradiction ends as a usage error.
  return {sub, [args, attributes, sub]() -> int {
            if (const auto why = PutFolderProblem(args->To)) return UsageError("put", "--to: " + *why);
            // Asks whether --as was given, not whether it is empty: Put reads an empty name as no
            // --as at all, so an explicit empty one has to be judged here.
            if (sub->count("--as") > 0) {
              if (const auto why = PutNameProblem(args->As)) return UsageError("put", "--as: " + *why);
            }
            if (!args->As.empty() && args->Files.size() > 1) {
              return UsageError("put", "--as names one FILE, and " +
                                           std::to_string(args->Files.size()) + " are given");
            }
            if (args->First && args->Files.size() > 1) {
              return UsageError("put", "--first names one FILE, and " +
                                           std::to_string(args->Files.size()) + " are given");
            }
            // Compared in the form PutFolderText gives, the same one Put builds its folders from,
            // rather than as typed.
            if (args->First && PutFolderText(args->To) != "/") {
              return UsageError("put", "--first puts its FILE into the root folder, and --to "
                                       "gives " + Quoted(OneLine(args->To)));
            }
            // The option's check has already refused text that does not parse, so the result holds
            // a value here. Without the option, the default in PutArgs stands.
            if (sub->count("--attributes") > 0) args->Attributes = *ParsePutAttributes(*attributes);
            return Put(*args);
          }};
}

Command RegisterUnput(CLI::App& app) {
  CLI::App* sub =
      app.add_subcommand("unput", "Take files and folders out of a text layout's file system");
  sub->footer(
      "Each PATH names what put put by where it goes in the file system (\"/BOOT/KERNEL.BIN\"),\n"
      "in any case, as the file system matches names; a folder goes with all it holds.\n"
      "A PATH that names nothing put refuses the whole change, and the layout stays as\n"
      "it was.");
  const auto args = std::make_shared<UnputArgs>();
  LayoutArgument(sub, args->Layout);
  sub->add_option("PATH", args->Paths, "Where the file or folder is put, as /FOLDER/NAME")
      ->required()
      ->type_name("");
  return {sub, [args]() -> int {
            for (const std::string& path : args->Paths) {
              // Every PATH is judged by the rule --to follows, before the layout is opened, so one
              // malformed path stops the command before any is removed.
              if (const auto why = PutFolderProblem(path)) return UsageError("unput", *why);
            }
            return Unput(*args);
          }};
}

}  // namespace sectorsmith::cli
