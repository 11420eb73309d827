// The plan of an installation: every entry of the archive checked before a
// single byte is written, and turned into the path components that the
// extractor walks below the target directory.
//
// An entry is refused when its name could lead outside the target or be read
// two ways (empty, absolute, "..", ".", a backslash, a drive letter, an empty
// component, a control character, not UTF-8), when it is a symbolic link or
// a special file, when it is encrypted or compressed by a method we do not
// read, or when its name (case ignored) is another entry's, or a file's name
// is used as a directory by another entry. Names that differ only in case
// are refused because the target may sit on a file system that folds case,
// and because one of the two would silently win. A name of the form the
// installation gives its temporary files (".NAME.kqsetup-...") is refused:
// such an entry could be taken for the old file it stands beside, and
// removed with it. An archive that installs no file (empty, or directories
// only) is refused: it is no kit.
//
// Ownership: plain values. Threads: no shared state (towlower reads the
// process locale).
#ifndef KQ230_INSTALLER_INSTALL_PLAN_H_
#define KQ230_INSTALLER_INSTALL_PLAN_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "installer/zip_reader.h"

// One entry to install.
struct _stPlannedEntry {
  size_t nIndex = 0;                     // the entry's index in the directory
  bool bDirectory = false;               // a "name/" entry: a directory to create
  std::vector<std::string> vComponents;  // the path below the target, never empty
};

// Longest accepted entry name and component, in bytes.
inline constexpr size_t kMaxEntryNameBytes = 1024;
inline constexpr size_t kMaxComponentBytes = 255;

// The mark in the temporary names of the installation: "." + leaf + mark +
// "PID-N".
inline constexpr char kTemporaryNameMark[] = ".kqsetup-";

// Splits and checks one name. KQZIP_OK with the components (and whether it
// names a directory), KQZIP_UNSAFE_NAME, or KQZIP_RESERVED_NAME for a
// component of the temporary files' form.
int eSplitEntryName(const std::string& strName, std::vector<std::string>* pvComponents,
                    bool* pbDirectory);

// The name folded for comparison: decoded from UTF-8 and lower-cased
// character by character. REQUIRES: valid UTF-8 (eSplitEntryName checked it).
std::wstring strFoldName(const std::string& strName);

// The plan of a whole directory, in archive order. KQZIP_OK, or the first
// refusal with *pnFailed the index of the entry refused (the count of
// entries for KQZIP_NO_FILES, which concerns the whole archive).
int ePlanInstall(const std::vector<_stZipEntry>& vEntries, std::vector<_stPlannedEntry>* pvPlan,
                 size_t* pnFailed);

// What a plan can need at most of the target's file system: blocks of the
// given size for the files' declared sizes (the reader never writes past
// them), each file rounded up and given one block more for the file system's
// own records, one block and one inode per directory on the way, and one
// inode per file. Files the plan replaces free nothing until the commit: the
// old and new versions stand side by side meanwhile.
struct _stPlanNeeds {
  uint64_t nBlocks = 0;  // capped at UINT64_MAX, never wrapped
  uint64_t nInodes = 0;
};
// REQUIRES: nBlockSize > 0; vPlan made from vEntries by ePlanInstall.
_stPlanNeeds stPlanNeeds(const std::vector<_stZipEntry>& vEntries,
                         const std::vector<_stPlannedEntry>& vPlan, uint64_t nBlockSize);

// Whether the needs fit what the file system leaves to ordinary users, with
// a margin: an eighth more than the needs, and a hundredth of the file system
// still free afterwards (the server and the database write there too).
// nTotalInodes 0: the file system does not count inodes.
bool bPlanFits(const _stPlanNeeds& stNeeds, uint64_t nFreeBlocks, uint64_t nTotalBlocks,
               uint64_t nFreeInodes, uint64_t nTotalInodes);

#endif  // KQ230_INSTALLER_INSTALL_PLAN_H_
