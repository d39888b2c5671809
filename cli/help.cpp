#include "cli/help.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "cli/commands.h"
#include "picture/photo.h"

namespace {

const char* const kExitStatus =
    "Exit status: 0 success, 1 a picture failed, 2 usage error, 3 find --query found no face.\n";

// "Exit status: 0 success, 2 usage error." for the statuses a command gives.
std::string exitStatusLine(const std::vector<int>& statuses) {
  std::string line = "Exit status:";
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    const int s = statuses[i];
    line += (i ? ", " : " ") + std::to_string(s) + " " +
            (s == 0   ? "success"
             : s == 1 ? "a picture failed"
             : s == 2 ? "usage error"
                      : "--query found no face");
  }
  return line + ".\n";
}

// "--min N", "-q, --query", "-o FILE|DIR".
std::string optionLabel(const CLI::Option& option) {
  std::string names;
  for (const std::string& name : option.get_snames()) names += (names.empty() ? "-" : ", -") + name;
  for (const std::string& name : option.get_lnames()) names += (names.empty() ? "--" : ", --") + name;
  if (option.get_type_size() != 0 && !option.get_type_name().empty())
    names += " " + option.get_type_name();
  return names;
}

std::vector<const CLI::Option*> namedOptions(const CLI::App& app) {
  std::vector<const CLI::Option*> options;
  for (const CLI::Option* option : app.get_options())
    if (!option->get_positional() && option->get_name() != "--help" && !option->get_description().empty())
      options.push_back(option);
  return options;
}

// Words wrapped at `width` columns, each line after the first indented by `indent`.
std::string wrapped(const std::string& text, std::size_t indent, std::size_t first, std::size_t width) {
  std::string out, line;
  std::size_t used = first;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '\n') {  // a line break of the text is kept
      out += line + "\n" + std::string(indent, ' ');
      line.clear();
      used = indent;
      ++at;
      continue;
    }
    const std::size_t end = std::min(text.find_first_of(" \n", at), text.size());
    const std::string word = text.substr(at, end - at);
    if (!line.empty() && used + 1 + word.size() > width) {
      out += line + "\n" + std::string(indent, ' ');
      line.clear();
      used = indent;
    }
    if (!line.empty()) {
      line += ' ';
      ++used;
    }
    line += word;
    used += word.size();
    at = text[end] == ' ' ? end + 1 : end;
  }
  return out + line;
}

// A synopsis wrapped at `width` columns between its [options], never inside one.
std::string synopsisWrapped(const std::string& text, std::size_t indent, std::size_t first, std::size_t width) {
  std::vector<std::string> chunks;
  int depth = 0;
  std::string chunk;
  for (char c : text) {
    if (c == ' ' && depth == 0) {
      chunks.push_back(chunk);
      chunk.clear();
      continue;
    }
    depth += c == '[' ? 1 : c == ']' ? -1 : 0;
    chunk += c;
  }
  chunks.push_back(chunk);
  std::string out;
  std::size_t used = first;
  for (const std::string& piece : chunks) {
    if (piece.empty()) continue;
    if (used > indent && used + 1 + piece.size() > width) {
      out += "\n" + std::string(indent, ' ');
      used = indent;
    } else if (!out.empty()) {
      out += ' ';
      ++used;
    }
    out += piece;
    used += piece.size();
  }
  return out;
}

// The description's first sentence.
std::string summary(const std::string& description) {
  const std::size_t end = description.find(". ");
  return end == std::string::npos ? description : description.substr(0, end + 1);
}

// Text for roff: backslashes and hyphens escaped, no line starting with a dot.
std::string roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  std::string safe;
  bool lineStart = true;
  for (char c : out) {
    if (lineStart && (c == '.' || c == '\'')) safe += "\\&";
    safe += c;
    lineStart = c == '\n';
  }
  return safe;
}

}  // namespace

const Command* findCommand(const CommandTable& commands, const std::string& name) {
  for (const Command& command : commands)
    if (command.app->get_name() == name) return &command;
  return nullptr;
}

std::string overallUsage(const CommandTable& commands) {
  std::string text = "usage:\n";
  for (const Command& c : commands)
    text += "  " + synopsisWrapped("ovalface-cli " + c.app->get_name() + " " + c.synopsis,
                                   15 + c.app->get_name().size(), 2, 92) + "\n";
  text += "  ovalface-cli COMMAND --help | help COMMAND | --help | --version\n\n";
  for (const Command& c : commands)
    text += "  " + c.app->get_name() + std::string(10 - std::min<std::size_t>(9, c.app->get_name().size()), ' ') +
            wrapped(summary(c.app->get_description()), 12, 12, 92) + "\n";
  text += "\nPictures: " + shownExtensions() + " (told apart by content), .ico, .emf,\n"
          ".wmf; a folder stands for its pictures (not its subfolders'), in name order; - is standard\n"
          "input. Output pictures: .bmp (24-bit) or .png.\n";
  text += "'ovalface-cli COMMAND --help' gives a command's options.\n";
  return text + kExitStatus;
}

std::string commandHelp(const Command& command) {
  const CLI::App& app = *command.app;
  std::string text = "usage: " + synopsisWrapped("ovalface-cli " + app.get_name() + " " + command.synopsis,
                                                  20 + app.get_name().size(), 7, 92) + "\n\n";
  text += wrapped(app.get_description(), 0, 0, 80) + "\n";
  const std::vector<const CLI::Option*> options = namedOptions(app);
  if (!options.empty()) text += "\noptions:\n";
  for (const CLI::Option* option : options) {
    const std::string label = "  " + optionLabel(*option);
    std::string line = label.size() < 24 ? label + std::string(24 - label.size(), ' ') : label + "\n" + std::string(24, ' ');
    text += line + wrapped(option->get_description(), 24, 24, 92) + "\n";
  }
  if (!app.get_footer().empty()) text += "\n" + wrapped(app.get_footer(), 0, 0, 80) + "\n";
  if (command.now) text += "\n" + wrapped(command.now(), 0, 0, 80) + "\n";
  return text + "\n" + exitStatusLine(command.exitStatuses);
}

namespace {

// "JPEG .jpg and .jpeg, PNG .png, ...": each photo format with the extensions the help names.
std::string photoList() {
  std::string list;
  for (const PictureFormatRecord& record : pictureFormats()) {
    if (!record.isPhoto()) continue;
    list += (list.empty() ? "" : ", ") + std::string(record.name);
    for (std::size_t i = 0; i < record.shown; ++i)
      list += (i == 0 ? " ." : " and .") + std::string(record.extensions[i]);
  }
  return list;
}

}  // namespace

std::string manPage(const CommandTable& commands) {
  std::string page =
      ".\\\" Made by `ovalface-cli help --man` from the commands' own option definitions.\n"
      ".TH OVALFACE\\-CLI 1 \"\" ovalface \"User Commands\"\n"
      ".SH NAME\n"
      "ovalface\\-cli \\- the ovalface operations on picture files, for scripts and batches\n"
      ".SH SYNOPSIS\n";
  for (const Command& c : commands)
    page += ".B ovalface\\-cli " + roff(c.app->get_name()) + "\n" + roff(c.synopsis) + "\n.br\n";
  page +=
      ".B ovalface\\-cli\n"
      "\\fICOMMAND\\fR \\-\\-help | help \\fICOMMAND\\fR | \\-\\-help | \\-\\-version\n"
      ".SH DESCRIPTION\n"
      ".B ovalface\\-cli\n"
      "runs the operations of the\n"
      ".BR ovalface (1)\n"
      "window on picture files, with the same picture loader and the same messages.\n"
      "Pictures are Windows bitmaps (.bmp), photos (" + roff(photoList()) + ";\n"
      "JPEG turned upright by its EXIF orientation,\n"
      "transparency on white), icons (.ico), enhanced metafiles (.emf) and Windows\n"
      "metafiles (.wmf); bitmaps and photos are told apart by their content. A folder\n"
      "stands for the pictures in it (not in its subfolders), in name order; \\- is\n"
      "standard input.\n"
      "Output pictures are written as 24\\-bit .bmp or as .png, chosen by the extension.\n"
      "With several pictures an output option names a folder (an existing one, or a\n"
      "name ending in /), where each result is named after its picture; an output that\n"
      "would replace a picture or another output, an unknown output extension or a\n"
      "missing folder is refused before any picture is read.\n"
      "Every failure line names its picture and the batch goes on; control characters\n"
      "in names are printed as \\exHH.\n"
      ".SH COMMANDS\n";
  for (const Command& c : commands) {
    const CLI::App& app = *c.app;
    page += ".SS " + roff(app.get_name()) + "\n.B ovalface\\-cli " + roff(app.get_name()) + "\n" +
            roff(c.synopsis) + "\n.PP\n" + roff(app.get_description()) + "\n";
    for (const CLI::Option* option : namedOptions(app))
      page += ".TP\n.B " + roff(optionLabel(*option)) + "\n" + roff(option->get_description()) + "\n";
    if (!app.get_footer().empty()) page += ".PP\n" + roff(app.get_footer()) + "\n";
  }
  page +=
      ".SH EXIT STATUS\n"
      ".TP\n.B 0\nSuccess (find \\-\\-query: a face was found).\n"
      ".TP\n.B 1\nA picture failed (its message is printed on standard error).\n"
      ".TP\n.B 2\nA usage error: one line naming the problem, and where to read more.\n"
      ".TP\n.B 3\nfind \\-\\-query found no face.\n"
      ".SH EXAMPLES\n"
      "Find the faces in a photo and keep the picture with their ellipses:\n"
      ".PP\n.RS\n.EX\novalface\\-cli find photo.bmp \\-\\-src\\-out found.png\n.EE\n.RE\n.PP\n"
      "The exact search on every bitmap in a folder, four at a time, the results in out/:\n"
      ".PP\n.RS\n.EX\novalface\\-cli detect pictures/*.bmp \\-\\-jobs 4 \\-\\-src\\-out out/\n.EE\n.RE\n"
      ".SH SEE ALSO\n.BR ovalface (1)\n";
  return page;
}
