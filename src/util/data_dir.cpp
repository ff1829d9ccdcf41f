// The default directories of the installation: the toolkit's data files (models along PRIOR_PATH,
// substitution matrices along BLASTMAT), <install prefix>/lib/qor, and its documentation,
// <install prefix>/share/doc/qor. Each is the one beside the running program's bin directory when
// the installation has it, else the one fixed when the build was configured (install_dirs.cpp,
// generated in the build tree).
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "util/util.h"

namespace qor {

// The directory `relative` of the installation the running program lies in (P/relative for
// P/bin/prog), or the empty string when the program does not lie in a bin directory beside one.
static std::string installation_dir(const char *relative) {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  std::string path(exe, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  std::string bin = path.substr(0, slash);
  const std::string suffix = "/bin";
  if (bin.size() < suffix.size() || bin.compare(bin.size() - suffix.size(), suffix.size(), suffix) != 0)
    return "";
  std::string dir = bin.substr(0, bin.size() - suffix.size()) + "/" + relative;
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return dir;
}

// The directory a library caller named (set_default_data_dir), or empty.
static std::string &chosen_data_dir() {
  static std::string dir;
  return dir;
}

void set_default_data_dir(const char *dir) {
  chosen_data_dir() = dir != nullptr ? dir : "";
}

const char *default_data_dir() {
  if (!chosen_data_dir().empty()) return chosen_data_dir().c_str();
  static const std::string dir = [] {
    std::string installed = installation_dir("lib/qor");
    return installed.empty() ? std::string(configured_data_dir()) : installed;
  }();
  return dir.c_str();
}

const char *default_doc_dir() {
  static const std::string dir = [] {
    std::string installed = installation_dir("share/doc/qor");
    return installed.empty() ? std::string(configured_doc_dir()) : installed;
  }();
  return dir.c_str();
}

}  // namespace qor
