// Files and shell words for the tests that run kqhost and the mariadb client
// as programs: scripts written to a file, outputs read back whole, paths and
// texts quoted for the shell.
//
// Ownership: plain values. Threads: any.
#ifndef KQ230_TESTS_HOST_KQHOST_FILES_H_
#define KQ230_TESTS_HOST_KQHOST_FILES_H_

#include <fstream>
#include <ios>
#include <sstream>
#include <string>

namespace kq230::test_support {

// The whole file, or an empty text if it cannot be read.
inline std::string ReadFile(const std::string& strPath) {
  std::ifstream in(strPath, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteFile(const std::string& strPath, const std::string& strText) {
  std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
  out << strText;
}

// A text in single quotes for the shell.
inline std::string Quoted(const std::string& str) {
  std::string strOut = "'";
  for (char c : str) strOut += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return strOut + "'";
}

}  // namespace kq230::test_support

#endif  // KQ230_TESTS_HOST_KQHOST_FILES_H_
