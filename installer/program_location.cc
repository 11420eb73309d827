#include "installer/program_location.h"

#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// The linker's name for this program's own ELF header, as mapped.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

namespace {

// The directory part of an absolute path, with its end slash.
bool bDirectoryOf(const std::string& strPath, std::string* pstrDirectory) {
  const size_t n = strPath.rfind('/');
  if (strPath.empty() || strPath[0] != '/' || n == std::string::npos) {
    errno = ENOENT;
    return false;
  }
  *pstrDirectory = strPath.substr(0, n + 1);
  return true;
}

// Whether the file at strPath opens with this program's ELF header: a copy
// of the program, never the emulator that runs it.
bool bIsThisProgram(const std::string& strPath) {
  const int nFd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (nFd < 0) return false;
  ElfW(Ehdr) stHeader;
  ssize_t nRead;
  do {
    nRead = pread(nFd, &stHeader, sizeof(stHeader), 0);
  } while (nRead < 0 && errno == EINTR);
  close(nFd);
  return nRead == static_cast<ssize_t>(sizeof(stHeader)) &&
         std::memcmp(&stHeader, &__ehdr_start, sizeof(stHeader)) == 0;
}

}  // namespace

bool bGetProgramDirectory(std::string* pstrDirectory) {
  char szLink[PATH_MAX + 1];
  const ssize_t n = readlink("/proc/self/exe", szLink, sizeof(szLink));
  if (n > 0 && n < static_cast<ssize_t>(sizeof(szLink))) {
    const std::string strExe(szLink, static_cast<size_t>(n));
    if (bIsThisProgram(strExe)) return bDirectoryOf(strExe, pstrDirectory);
  }
  // The link names the emulator (or is missing): the path the program was
  // started with. A bare name would be looked up in the current directory,
  // which is not where the kit necessarily is.
  const char* pszStarted = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (pszStarted == nullptr || std::strchr(pszStarted, '/') == nullptr) {
    errno = ENOENT;
    return false;
  }
  char szReal[PATH_MAX];
  if (realpath(pszStarted, szReal) == nullptr) return false;
  if (!bIsThisProgram(szReal)) {
    errno = ENOENT;
    return false;
  }
  return bDirectoryOf(szReal, pstrDirectory);
}
