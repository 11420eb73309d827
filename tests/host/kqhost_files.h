// Files and shell words for the tests that run kqhost and the mariadb client
// as programs: scripts written to a file, outputs read back whole, paths and
// texts quoted for the shell, and the client run on a file of SQL.
//
// Ownership: plain values. Threads: any.
#ifndef KQ230_TESTS_HOST_KQHOST_FILES_H_
#define KQ230_TESTS_HOST_KQHOST_FILES_H_

#include <sys/wait.h>

#include <cstdlib>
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

// The mariadb client as root over the server's Unix socket (root has no
// password on the test servers), in strDatabase, utf8mb4, with strSql on its
// standard input (written to strDir/client.sql): what it printed, its errors
// included (strDir/client.out), in --batch form without column names.
// *pnStatus (may be null): its exit status, -1 when it did not exit.
inline std::string RunClient(const std::string& strSocket, const std::string& strDatabase,
                             const std::string& strDir, const std::string& strSql,
                             int* pnStatus = nullptr) {
  const std::string strIn = strDir + "/client.sql";
  const std::string strOut = strDir + "/client.out";
  WriteFile(strIn, strSql);
  const std::string strCommand =
      "mariadb --no-defaults --protocol=socket --socket=" + Quoted(strSocket) +
      " --user=root --default-character-set=utf8mb4 --batch --skip-column-names " +
      Quoted(strDatabase) + " <" + Quoted(strIn) + " >" + Quoted(strOut) + " 2>&1";
  const int nRaw = std::system(strCommand.c_str());
  if (pnStatus != nullptr) *pnStatus = WIFEXITED(nRaw) ? WEXITSTATUS(nRaw) : -1;
  return ReadFile(strOut);
}

// The server facts file a test uses: KQ_MARIADB_ENV's file, else
// strDefault.
inline std::string ServerEnvFile(const std::string& strDefault) {
  const char* pszEnv = std::getenv("KQ_MARIADB_ENV");
  return pszEnv != nullptr && *pszEnv != 0 ? pszEnv : strDefault;
}

// A new scratch folder made from strTemplate ("/tmp/NAME.XXXXXX"); "" when
// none could be made.
inline std::string MakeScratchDir(std::string strTemplate) {
  return mkdtemp(strTemplate.data()) != nullptr ? strTemplate : std::string();
}

// Where a test finds kqhost and the server: the i386 runner's command
// (empty when programs run natively), kqhost's path, the server's facts file
// when KQ_MARIADB_ENV names none, and the test's scratch folder.
struct KqhostPlaces {
  std::string strRunner;
  std::string strKqhost;
  std::string strDefaultEnv;
  std::string strDir;
};

// kqhost browse behind the runner, given the server's facts (KQ_MARIADB_ENV's
// file, else the default) and strOptions, with strCommands on its standard
// input (written to strDir/kqhost.in): what it wrote on its standard output
// (strDir/kqhost.out); its standard error goes to strDir/kqhost.err.
// strPrefix goes before the runner (a time limit for a browse that may not
// end). *pnStatus (may be null): its exit status, -1 when it did not exit.
inline std::string RunKqhostBrowse(const KqhostPlaces& places, const std::string& strCommands,
                                   const std::string& strOptions = "", int* pnStatus = nullptr,
                                   const std::string& strPrefix = "") {
  const std::string strIn = places.strDir + "/kqhost.in";
  const std::string strOut = places.strDir + "/kqhost.out";
  const std::string strErr = places.strDir + "/kqhost.err";
  WriteFile(strIn, strCommands);
  const std::string strEnv = ServerEnvFile(places.strDefaultEnv);
  const std::string strCommand = strPrefix + places.strRunner + " " + Quoted(places.strKqhost) +
                                 " browse --env " + Quoted(strEnv) + " " + strOptions + " <" +
                                 Quoted(strIn) + " >" + Quoted(strOut) + " 2>" + Quoted(strErr);
  const int nRaw = std::system(strCommand.c_str());
  if (pnStatus != nullptr) *pnStatus = WIFEXITED(nRaw) ? WEXITSTATUS(nRaw) : -1;
  return ReadFile(strOut);
}

}  // namespace kq230::test_support

#endif  // KQ230_TESTS_HOST_KQHOST_FILES_H_
