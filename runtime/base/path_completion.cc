/*
 * Completes a path in one pass with nothing remembered between calls. CompletePath expands the
 * home folder, cuts the path after its last slash, reads that folder for names beginning with the
 * rest, and narrows them to the start they share.
 */
#include "runtime/base/path_completion.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <vector>

namespace hinv::rt {

namespace {

std::string Expand(const std::string& typed) {
  if (typed.rfind("~/", 0) != 0) return typed;
  const char* home = std::getenv("HOME");
  // Dropping just the "~" keeps the slash: with HOME=/home/a, "~/x" becomes "/home/a/x".
  return home == nullptr ? typed : std::string(home) + typed.substr(1);
}

std::vector<std::string> NamesStartingWith(const std::string& folder,
                                           const std::string& start) {
  std::vector<std::string> names;
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (d == nullptr) return names;
  while (const struct dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Hidden names only when asked for.
    if (start.empty() && name[0] == '.') continue;
    if (name.compare(0, start.size(), start) == 0) names.push_back(name);
  }
  ::closedir(d);
  return names;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a folder counts as one.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string CompletePath(const std::string& typed) {
  const std::string path = Expand(typed);
  const size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string start =
      slash == std::string::npos ? path : path.substr(slash + 1);
  const std::vector<std::string> names =
      NamesStartingWith(folder.empty() ? "." : folder, start);
  // With no match the "~/" stays as typed; the expanded form is returned once something matches.
  if (names.empty()) return typed;
  std::string common = names[0];
  for (const std::string& n : names) {
    size_t i = 0;
    while (i < common.size() && i < n.size() && common[i] == n[i]) ++i;
    // "report1" and "report2" leave "report".
    common.resize(i);
  }
  std::string done = folder + common;
  if (names.size() == 1 && IsFolder(done)) done += '/';
  return done;
}

}  // namespace hinv::rt
