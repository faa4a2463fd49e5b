// sectorsmith-cli: the window's work without the window, for Makefiles and
// CI. The command line is read here; each command lives in commands.h.

#include <CLI/CLI.hpp>

#include <charconv>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console.h"

namespace sectorsmith::cli {
namespace {

constexpr std::string_view kAddressFormat = "H/C/S";

// "0/0/1" as head 0, cylinder 0, sector 1: three decimal numbers, nothing else.
std::optional<SectorAddress> ParseAddress(std::string_view text) {
  int32_t parts[3] = {};
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (at == end || *at != '/') return std::nullopt;
      ++at;
    }
    const auto [next, error] = std::from_chars(at, end, parts[i]);
    if (error != std::errc() || next == at) return std::nullopt;
    at = next;
  }
  if (at != end) return std::nullopt;
  return SectorAddress{parts[0], parts[1], parts[2]};
}

std::string CheckAddress(const std::string& text) {
  if (ParseAddress(text)) return {};
  return "\"" + text + "\" is not an address " + std::string(kAddressFormat) +
         " (head/cylinder/sector, e.g. 0/0/1)";
}

const CLI::Range kRows(1, kSectorsOnDisk, "ROW");

// Wraps a command's options: what it was given, and how to run it.
struct Command {
  CLI::App* App;
  std::function<int()> Run;
};

CLI::Option* LayoutArgument(CLI::App* app, std::string& layout) {
  return app->add_option("LAYOUT", layout, "The layout file (.dlf)")->required();
}

CLI::Option* OutputOption(CLI::App* app, std::string& output, const std::string& what) {
  return app->add_option("-o,--output", output, what)->type_name("IMAGE");
}

// Says what is wrong with the command line and how to get help, on one
// line: "sectorsmith-cli: add: LAYOUT is required (see 'sectorsmith-cli add --help')".
int UsageError(const CLI::App& app, const std::string& what) {
  std::string command;
  for (const CLI::App* sub : app.get_subcommands()) command = sub->get_name();
  std::string line = command.empty() ? what : command + ": " + what;
  // CLI11's own texts may end in a newline or a full stop: one line, our ending.
  while (!line.empty() && (line.back() == '\n' || line.back() == '.')) line.pop_back();
  const std::string help = std::string(kProgram) + (command.empty() ? "" : " " + command);
  Say(line + " (see '" + help + " --help')");
  return kExitUsage;
}

int Main(int argc, char** argv) {
  CLI::App app{"Builds raw 1.44 MB floppy images from Sectorsmith layout files (.dlf), as the "
               "Sectorsmith window does, for Makefiles and CI.\n\n"
               "Exit status: 0 success, 1 refused or failed (the reason on standard error), "
               "2 a usage error.",
               std::string(kProgram)};
  app.set_version_flag("--version", std::string(kProgram) + " " SECTORSMITH_VERSION,
                       "Print the version and exit");
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.require_subcommand(1);
  app.fallthrough(false);
  app.get_formatter()->column_width(28);

  std::vector<Command> commands;

  CreateArgs create;
  {
    CLI::App* sub = app.add_subcommand(
        "create",
        "Write the image of a layout, exactly as the window's \"Create file!\" does");
    LayoutArgument(sub, create.Layout);
    OutputOption(sub, create.Output, "The image to write (default: the layout's output path)");
    sub->add_flag("--fresh", create.Fresh,
                  "Build the image anew in a temporary file and rename it over the output only "
                  "once complete: nothing of an older image survives, and a failure leaves it "
                  "whole");
    sub->add_flag("--full-disk", create.FullDisk,
                  "Make the image the full 1,474,560 bytes, zeros after the last file");
    sub->add_flag("-q,--quiet", create.Quiet, "Print no summary line");
    commands.push_back({sub, [&] { return Create(create); }});
  }

  CheckArgs check;
  {
    CLI::App* sub = app.add_subcommand(
        "check", "Load a layout and tell for each file whether it is placed and fits; "
                 "exits 0 only when create would succeed");
    LayoutArgument(sub, check.Layout);
    OutputOption(sub, check.Output, "The image create would write (default: the layout's)");
    commands.push_back({sub, [&] { return Check(check); }});
  }

  VerifyArgs verify;
  {
    CLI::App* sub = app.add_subcommand(
        "verify", "Compare an image with the current bytes of each placed file; exits 0 only "
                  "when every file matches");
    LayoutArgument(sub, verify.Layout);
    OutputOption(sub, verify.Output, "The image to read (default: the layout's output path)");
    commands.push_back({sub, [&] { return Verify(verify); }});
  }

  MapArgs map;
  {
    CLI::App* sub = app.add_subcommand(
        "map", "List the placed runs in disk order, then the free sectors");
    LayoutArgument(sub, map.Layout);
    sub->add_flag("--free", map.Free, "List the free runs too");
    sub->add_flag("--json", map.Json, "Print one JSON document instead (see the README)");
    commands.push_back({sub, [&] { return Map(map); }});
  }

  NewArgs made;
  {
    CLI::App* sub = app.add_subcommand("new", "Write an empty layout whose output is IMAGE");
    LayoutArgument(sub, made.Layout);
    OutputOption(sub, made.Output,
                 "The image the layout makes; relative to the current folder, stored relative "
                 "to the layout's")
        ->required();
    sub->add_flag("--force", made.Force, "Replace LAYOUT when it exists");
    commands.push_back({sub, [&] { return New(made); }});
  }

  AddArgs add;
  std::string addAt;
  int addRow = 0;
  {
    CLI::App* sub = app.add_subcommand(
        "add", "Place FILE in a layout, as the window's Add does, and save the layout");
    LayoutArgument(sub, add.Layout);
    sub->add_option("FILE", add.File,
                    "The file to place; relative to the current folder, stored relative to the "
                    "layout's")
        ->required();
    CLI::Option* at = sub->add_option("--at", addAt, "Its first sector (e.g. 0/0/1)")
                          ->type_name(std::string(kAddressFormat))
                          ->check(CheckAddress);
    CLI::Option* row = sub->add_option("--row", addRow, "Its first sector as a row of the map, "
                                                        "1 to 2880")
                           ->check(kRows);
    at->excludes(row);
    sub->add_option("--name", add.Name, "Its display name (default: FILE's name)");
    commands.push_back({sub, [&, at, row]() -> int {
                          if (at->count() == 0 && row->count() == 0) {
                            return UsageError(app, "say where with --at H/C/S or --row N");
                          }
                          if (at->count() > 0) add.At = ParseAddress(addAt);
                          if (row->count() > 0) add.Row = addRow;
                          return Add(add);
                        }});
  }

  RemoveArgs remove;
  int removeRow = 0;
  std::string removeName;
  {
    CLI::App* sub = app.add_subcommand(
        "remove", "Take a file off a layout, as the window's Remove does, and save the layout");
    LayoutArgument(sub, remove.Layout);
    CLI::Option* row =
        sub->add_option("--row", removeRow, "Any row of the file's run, 1 to 2880")->check(kRows);
    CLI::Option* name =
        sub->add_option("--name", removeName, "The display name of the file (one file only)");
    row->excludes(name);
    commands.push_back({sub, [&, row, name]() -> int {
                          if (row->count() == 0 && name->count() == 0) {
                            return UsageError(app, "say which file with --row N or --name NAME");
                          }
                          if (row->count() > 0) remove.Row = removeRow;
                          if (name->count() > 0) remove.Name = removeName;
                          return Remove(remove);
                        }});
  }

  // `help` and `help COMMAND`, as git has them.
  std::string helpTopic;
  CLI::App* help = app.add_subcommand("help", "Print the help of the program or of a command");
  help->add_option("COMMAND", helpTopic, "The command to tell about");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // An unknown command reads as a stray argument to CLI11.
    if (app.get_subcommands().empty() && argc > 1 && argv[1][0] != '-') {
      return UsageError(app, "'" + std::string(argv[1]) + "' is not a " + std::string(kProgram) +
                                 " command");
    }
    return UsageError(app, e.what());
  }

  if (help->parsed()) {
    if (helpTopic.empty()) {
      std::cout << app.help();
      return kExitOk;
    }
    for (const Command& command : commands) {
      if (command.App->get_name() == helpTopic) {
        std::cout << command.App->help();
        return kExitOk;
      }
    }
    return UsageError(app, "'" + helpTopic + "' is not a " + std::string(kProgram) + " command");
  }
  for (const Command& command : commands) {
    if (command.App->parsed()) return command.Run();
  }
  return UsageError(app, "no command given");
}

}  // namespace
}  // namespace sectorsmith::cli

int main(int argc, char** argv) {
  const int code = sectorsmith::cli::Main(argc, argv);
  // A result that did not reach standard output is no success.
  if (!sectorsmith::cli::FlushOut() && code == sectorsmith::cli::kExitOk) {
    return sectorsmith::cli::kExitFailed;
  }
  return code;
}
