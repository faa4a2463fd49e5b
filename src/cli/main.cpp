// sectorsmith-cli: the window's work without the window, for Makefiles and
// CI. The command line is read here and handed to the command it names;
// each command, with its options, lives in its own file under commands/.

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/options.h"
#include "layout/base/licence.h"

namespace sectorsmith::cli {
namespace {

// The command being parsed, empty before one is named.
std::string CommandOf(const CLI::App& app) {
  // Without a filter, CLI11 lists the subcommands met on the command line, not those defined, so
  // an empty list means that none was named.
  const std::vector<CLI::App*> subs = app.get_subcommands();
  return subs.empty() ? std::string() : subs.back()->get_name();
}

std::string NotACommand(const std::string& name) {
  return "'" + name + "' is not a " + std::string(kProgram) + " command";
}

int Main(int argc, char** argv) {
  CLI::App app{
      "Builds raw floppy images of the PC's formats from Sectorsmith layouts (.dlf, or "
      "text layouts .toml), as the Sectorsmith window does, for Makefiles and CI.\n\n"
      "Exit status: 0 success, 1 refused or failed (the reason on standard error), "
      "2 a usage error.",
      std::string(kProgram)};
  app.set_version_flag(
      "--version",
      std::string(kProgram) + " " SECTORSMITH_VERSION "\n" + std::string(kLicenceNotice),
      "Print the version and exit");
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.require_subcommand(1);
  app.fallthrough(false);
  app.get_formatter()->column_width(28);

  const std::vector<Command> commands{RegisterCreate(app), RegisterCheck(app),  RegisterVerify(app),
                                      RegisterMap(app),    RegisterInfo(app),   RegisterNew(app),
                                      RegisterAdd(app),    RegisterRemove(app), RegisterBoot(app),
                                      RegisterRelink(app), RegisterDump(app),   RegisterConvert(app),
                                      RegisterFormat(app), RegisterPut(app),    RegisterUnput(app)};

  // `help` and `help COMMAND`, as git has them.
  std::string helpTopic;
  CLI::App* help = app.add_subcommand("help", "Print the help of the program or of a command");
  help->add_option("COMMAND", helpTopic, "The command to tell about");

  // A "--" before the command ends the program's own options, as it does
  // anywhere: the word after it is the command, even one that begins with
  // a dash. The command's own options follow it as usual.
  std::vector<char*> words(argv, argv + argc);
  if (words.size() > 1 && std::string_view(words[1]) == "--") {
    words.erase(words.begin() + 1);
    if (words.size() > 1 && words[1][0] == '-') return UsageError({}, NotACommand(words[1]));
  }
  try {
    app.parse(static_cast<int>(words.size()), words.data());
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // An unknown option or command is told as such, before whatever else
    // CLI11 finds missing because of it.
    // CLI11 keeps a "--" among what it could not place: that is no word of
    // the user's gone astray, and a word after it is no option.
    struct Stray {
      std::string Word;
      bool AfterDashes = false;
    };
    const auto firstStray = [](const std::vector<std::string>& left) {
      Stray stray;
      for (const std::string& word : left) {
        if (word != "--") return Stray{word, stray.AfterDashes};
        stray.AfterDashes = true;
      }
      return Stray{};
    };
    Stray stray = firstStray(app.remaining());
    std::string command;
    for (const CLI::App* sub : app.get_subcommands()) {
      if (Stray left = firstStray(sub->remaining()); stray.Word.empty() && !left.Word.empty()) {
        stray = std::move(left);
        command = sub->get_name();
      }
    }
    if (stray.AfterDashes) {
      return UsageError(command, "The following argument was not expected: " + stray.Word);
    }
    if (!stray.Word.empty() && stray.Word.front() == '-')
      return UsageError(command, "unknown option " + stray.Word);
    if (app.get_subcommands().empty()) {
      return UsageError({}, stray.Word.empty() ? "give a command" : NotACommand(stray.Word));
    }
    return UsageError(CommandOf(app), e.what());
  }

  if (help->parsed()) {
    if (helpTopic.empty()) {
      std::cout << app.help();
      return kExitOk;
    }
    for (const Command& command : commands) {
      if (command.App->get_name() == helpTopic) {
        std::cout << command.App->help(std::string(kProgram));
        return kExitOk;
      }
    }
    return UsageError({}, NotACommand(helpTopic));
  }
  for (const Command& command : commands) {
    if (command.App->parsed()) return command.Run();
  }
  return UsageError({}, "give a command");
}

}  // namespace
}  // namespace sectorsmith::cli

// FlushOut stands first in the condition so that it runs whatever the command returned. A failed
// flush turns success into failure, but a code that already tells of an error, such as that for
// wrong usage, is kept.
int main(int argc, char** argv) {
  const int code = sectorsmith::cli::Main(argc, argv);
  // A result that did not reach standard output is no success.
  if (!sectorsmith::cli::FlushOut() && code == sectorsmith::cli::kExitOk) {
    return sectorsmith::cli::kExitFailed;
  }
  return code;
}
