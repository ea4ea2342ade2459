// Help texts from HINV_1.HLP: a plain-text file of sections, one per help
// keyword, each starting with a line "[keyword]". A file found on disk
// wins over the text built into the program.
#ifndef HINV_RUNTIME_SCREEN_HELP_H_
#define HINV_RUNTIME_SCREEN_HELP_H_

#include <string>
#include <string_view>
#include <vector>

namespace hinv::rt {

// Names the help file; it is looked up in the current folder, then beside
// the installed program.
void SetHelpFile(const std::string& name);
// The text used when no help file is found (the program's built-in copy);
// empty: none.
void SetBuiltInHelp(std::string_view text);
// The widest help line the help window shows whole (cp437 characters).
constexpr int kHelpTextWidth = 72;
// The lines (cp437) of a section; empty when the file or section is missing.
std::vector<std::string> HelpText(const std::string& keyword);
// Shows the help window for a keyword (a short "no help" window when there
// is none) and waits for Esc.
void ShowHelp(const std::string& keyword);

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_SCREEN_HELP_H_
