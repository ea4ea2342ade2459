/*
 * Finds the section for a keyword in a help text and shows it in a framed window that scrolls
 * until Esc, Enter or the reject key closes it. HelpText reads the source again on each call and
 * returns cleaned CP437 lines; ShowHelp wraps them, sizes the window from them and runs the key
 * loop. An empty result leads to a small notice instead. A static initializer hands ShowHelpHere
 * to the keyboard code, which ties F1 to the current help keyword.
 */
#include "runtime/screen/help.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <fstream>
#include <sstream>

#include "runtime/base/values.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/window.h"
#include "runtime/screen/window_internal.h"

namespace hinv::rt {
namespace {

// Built on first use and never deleted, so the name is usable during the static initialization and
// destruction of other files.
std::string& help_file_name() {
  static auto* name = new std::string("HINV_1.HLP");
  return *name;
}

std::string& built_in_help() {
  static auto* text = new std::string();
  return *text;
}

std::string Lower(std::string s) {
  // The cast matters for UTF-8 bytes of 0x80 and above: a negative char passed to tolower is
  // undefined.
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The folder of the running program, with a trailing slash; empty if unknown.
std::string ProgramFolder() {
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the path is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string path(buf, n);
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Tries the name as given, then in the program's folder. The first file that opens wins, even an
// empty one; the built-in text counts only when neither opens.
bool ReadHelpFile(std::string* text) {
  const std::string& name = help_file_name();
  std::string candidates[] = {name, name.empty() || name[0] == '/'
                                        ? std::string()
                                        : ProgramFolder() + name};
  for (const std::string& path : candidates) {
    if (path.empty()) continue;
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    std::ostringstream ss;
    ss << in.rdbuf();
    *text = ss.str();
    return true;
  }
  if (built_in_help().empty()) return false;
  *text = built_in_help();
  return true;
}

// "[keyword]" on a line of its own (blanks around allowed) opens a section.
bool SectionName(const std::string& line, std::string* name) {
  std::string t = Trim(line);
  if (t.size() < 3 || t.front() != '[' || t.back() != ']') return false;
  *name = Trim(t.substr(1, t.size() - 2));
  return true;
}

constexpr char kKeysKeyword[] = "keys";
constexpr uint8_t kHelpAttr = 0x1F;   // white on blue
constexpr uint8_t kFrameAttr = 0x1E;  // yellow on blue
constexpr int kMaxTextRows = 19;
constexpr int kMaxTextWidth = kHelpTextWidth;

// Lines wider than the window are broken at a blank where there is one.
std::vector<std::string> Wrap(const std::vector<std::string>& lines,
                              int width) {
  std::vector<std::string> out;
  for (std::string line : lines) {
    while (static_cast<int>(line.size()) > width) {
      // The search includes index width, so a word that exactly fills the row stays whole: at
      // width 5, "abcde fgh" cuts at 5 into "abcde" and "fgh". With no blank, or one only at index
      // 0, the cut falls at width, so each pass shortens the line.
      size_t cut = line.rfind(' ', width);
      if (cut == std::string::npos || cut == 0) cut = width;
      out.push_back(TrimRight(line.substr(0, cut)));
      size_t next = line.find_first_not_of(' ', cut);
      line = next == std::string::npos ? "" : line.substr(next);
    }
    out.push_back(line);
  }
  return out;
}

void ShowNoHelp(const std::string& keyword) {
  std::string msg = "No help is available here.";
  std::string hint = "Press Esc to go back.";
  int width = 40;
  Window w({0, 0, 6, width, kHelpAttr, Frame::kDouble, kFrameAttr, true, ""});
  w.HideCursor();
  w.Text(1, (width - 6) / 2 + 1, " Help ", kFrameAttr);
  w.Text(3, (width - static_cast<int>(msg.size())) / 2 + 1, msg);
  w.Text(4, (width - static_cast<int>(hint.size())) / 2 + 1, hint);
  for (;;) {
    int k = TakeHelpKey();
    if (k == kEsc || k == kEnter || k == kRejectKey) return;
  }
}

void ShowHelpHere() { ShowHelp(CurrentHelpKeyword()); }

// F1 shows help wherever a key is taken once this file is part of the
// program (every program that shows help names its help file or text).
[[maybe_unused]] const bool help_key_installed =
    (SetHelpKeyHandler(&ShowHelpHere), true);

}  // namespace

void SetHelpFile(const std::string& name) { help_file_name() = name; }

// Copies the text, so the caller's buffer need not outlive the call.
void SetBuiltInHelp(std::string_view text) { built_in_help() = text; }

// Keywords match without regard to case or outer blanks, and the first matching section ends at
// the next header. An empty result may mean no keyword, no text, no such section or a blank one.
std::vector<std::string> HelpText(const std::string& keyword) {
  std::vector<std::string> lines;
  std::string text;
  if (keyword.empty() || !ReadHelpFile(&text)) return lines;
  const std::string wanted = Lower(Trim(keyword));
  std::istringstream in(text);
  std::string line, name;
  bool inside = false;
  while (std::getline(in, line)) {
    // The file is read in binary and getline stops at the newline, so a CRLF file leaves the
    // carriage return here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (SectionName(line, &name)) {
      if (inside) break;
      inside = Lower(name) == wanted;
      continue;
    }
    if (!inside) continue;
    std::string cp;
    // One byte per character from here on lets Wrap and ShowHelp use string sizes as screen
    // columns.
    Utf8ToCp437(line, &cp);  // the file is UTF-8; unknown characters drop
    for (char& c : cp)
      if (c == '\t') c = ' ';
    lines.push_back(TrimRight(cp));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  while (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
  return lines;
}

void ShowHelp(const std::string& keyword) {
  std::vector<std::string> lines = Wrap(HelpText(keyword), kMaxTextWidth);
  if (lines.empty()) {
    ShowNoHelp(keyword);
    return;
  }
  // F1 again shows the keys that work everywhere.
  const bool keys_link =
      Lower(Trim(keyword)) != kKeysKeyword && !HelpText(kKeysKeyword).empty();
  // The minimum leaves room for the longest legend: 14 + 9 + 11 = 34 characters in a window 32 + 4
  // = 36 wide.
  int text_width = 32;
  for (const std::string& l : lines)
    text_width = std::max<int>(text_width, l.size());
  text_width = std::min(text_width, kMaxTextWidth);
  const int rows = std::min<int>(lines.size(), kMaxTextRows);
  const int width = text_width + 4;
  const int height = rows + 2;
  Window w(
      {0, 0, height, width, kHelpAttr, Frame::kDouble, kFrameAttr, true, ""});
  w.HideCursor();
  w.Text(1, (width - 6) / 2 + 1, " Help ", kFrameAttr);
  // Keeping top between 0 and last_top keeps lines[top + r] in range. With 50 lines, rows is 19
  // and last_top 31, so the last view shows indexes 31 to 49.
  const int last_top = std::max<int>(0, lines.size() - rows);
  const std::string legend =
      std::string(last_top > 0 ? " PgUp PgDn \x18\x19 " : "") +
      (keys_link ? " F1 Keys " : "") + " Esc Leave ";
  w.Text(height, (width - static_cast<int>(legend.size())) / 2 + 1, legend,
         kFrameAttr);
  int top = 0;
  for (;;) {
    for (int r = 0; r < rows; ++r) w.Slot(2 + r, 3, text_width, lines[top + r]);
    int k = TakeHelpKey();
    switch (k) {
      case kEsc:
      case kEnter:
      case kRejectKey:
        return;
      case kF1:
        // Goes one level deep: in the nested call keys_link is false, so F1 does nothing there.
        if (keys_link) ShowHelp(kKeysKeyword);
        break;
      case kDown:
        top = std::min(top + 1, last_top);
        break;
      case kUp:
        top = std::max(top - 1, 0);
        break;
      case kPgDn:
        top = std::min(top + rows, last_top);
        break;
      case kPgUp:
        top = std::max(top - rows, 0);
        break;
      case kHome:
      case kCtrlPgUp:
        top = 0;
        break;
      case kEnd:
      case kCtrlPgDn:
        top = last_top;
        break;
      default:
        break;
    }
  }
}

}  // namespace hinv::rt
