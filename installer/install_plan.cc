/*
 * Checks an archive's entries before anything is installed and sizes what they will take.
 * ePlanInstall runs eSplitEntryName on each entry and compares case-folded paths from strFoldName,
 * producing the component lists the extractor walks. stPlanNeeds then sums blocks and inodes over
 * that plan, and bPlanFits compares the sums with the target file system's free counts. The only
 * state lives in locals; the functions share nothing between calls.
 */
#include "installer/install_plan.h"

#include <sys/stat.h>

#include <cstdint>
#include <cwctype>
#include <map>
#include <set>

#include "core/unicode.h"

int eSplitEntryName(const std::string& strName, std::vector<std::string>* pvComponents,
                    bool* pbDirectory) {
  pvComponents->clear();
  *pbDirectory = false;
  if (strName.empty() || strName.size() > kMaxEntryNameBytes) return KQZIP_UNSAFE_NAME;
  // Each byte is tested, so a byte at 0x80 or above passes here and is judged by the UTF-8 check
  // below.
  for (const unsigned char c : strName) {
    // Control characters (NUL included) and the backslash: a name must read
    // the same to us, to the file system and to the person who reads it.
    if (c < 0x20 || c == 0x7F || c == '\\') return KQZIP_UNSAFE_NAME;
  }
  if (strName[0] == '/') return KQZIP_UNSAFE_NAME;
  const unsigned char c0 = static_cast<unsigned char>(strName[0]);
  // OR-ing 0x20 lower-cases an ASCII letter, so "C:x" and "c:x" are both refused; a non-letter
  // before ':' is not.
  if (strName.size() >= 2 && strName[1] == ':' && ((c0 | 0x20) >= 'a' && (c0 | 0x20) <= 'z'))
    return KQZIP_UNSAFE_NAME;  // "C:..." is a drive on the system that made it
  // With a null buffer and length 0 the call only measures, so a negative answer means the bytes
  // are not strict UTF-8.
  if (UTF8ToWideStrict(strName.data(), static_cast<int>(strName.size()), nullptr, 0) < 0)
    return KQZIP_UNSAFE_NAME;
  std::string strPath = strName;
  // A trailing slash marks a directory entry; it is removed so the split below sees no empty last
  // component.
  if (strPath.back() == '/') {
    *pbDirectory = true;
    strPath.pop_back();
    if (strPath.empty()) return KQZIP_UNSAFE_NAME;
  }
  size_t nStart = 0;
  while (true) {
    const size_t nSlash = strPath.find('/', nStart);
    const std::string strPart =
        strPath.substr(nStart, nSlash == std::string::npos ? std::string::npos : nSlash - nStart);
    // "a//b" gives an empty component and "a/./b" a "." one; both refuse the whole name.
    if (strPart.empty() || strPart == "." || strPart == ".." || strPart.size() > kMaxComponentBytes) {
      // Cleared so a refused name never leaves the caller a partial component list.
      pvComponents->clear();
      return KQZIP_UNSAFE_NAME;
    }
    // Only a component starting with '.' can have the temporary names' form ".NAME" + mark, so
    // others are not searched.
    if (strPart[0] == '.' && strPart.find(kTemporaryNameMark) != std::string::npos) {
      pvComponents->clear();
      return KQZIP_RESERVED_NAME;
    }
    pvComponents->push_back(strPart);
    if (nSlash == std::string::npos) break;
    nStart = nSlash + 1;
  }
  return KQZIP_OK;
}

std::wstring strFoldName(const std::string& strName) {
  const int n = UTF8ToWideStrict(strName.data(), static_cast<int>(strName.size()), nullptr, 0);
  // Empty on a decoding failure; eSplitEntryName has already refused such names.
  if (n <= 0) return std::wstring();
  std::wstring str(static_cast<size_t>(n), L'\0');
  UTF8ToWideStrict(strName.data(), static_cast<int>(strName.size()), str.data(), n);
  // Each wide character is lowered on its own; a fold that changes the character count is not
  // made.
  for (wchar_t& c : str) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return str;
}

int ePlanInstall(const std::vector<_stZipEntry>& vEntries, std::vector<_stPlannedEntry>* pvPlan,
                 size_t* pnFailed) {
  pvPlan->clear();
  // And the folded names that entries give explicitly.
  // Every folded path the archive uses: whether as a directory, and its
  // exact spelling (one directory spelt two ways is two names that collide).
  std::map<std::wstring, std::pair<bool, std::string>> mapUsed;
  // Each entry's full folded path; mapUsed allows a directory prefix to recur, so this is what
  // refuses two entries naming the same path, such as "a/" twice.
  std::set<std::wstring> setNamed;
  bool bAnyFile = false;
  for (size_t i = 0; i < vEntries.size(); ++i) {
    const _stZipEntry& e = vEntries[i];
    *pnFailed = i;
    _stPlannedEntry stPlan;
    stPlan.nIndex = i;
    if (const int n = eSplitEntryName(e.strName, &stPlan.vComponents, &stPlan.bDirectory); n != 0)
      return n;
    const uint32_t nType = e.nUnixFileType();
    if (nType != 0 && nType != S_IFREG && nType != S_IFDIR) return KQZIP_LINK_ENTRY;
    // A directory type on a name without a trailing slash is refused, since the name alone decides
    // how the entry is installed.
    if (nType == S_IFDIR && !stPlan.bDirectory) return KQZIP_LINK_ENTRY;
    if (!stPlan.bDirectory) {
      if (e.bEncrypted()) return KQZIP_ENCRYPTED;
      // 0 is stored and 8 is deflate; directory entries carry no data, so their method and
      // encryption are not checked.
      if (e.nMethod != 0 && e.nMethod != 8) return KQZIP_UNSUPPORTED_METHOD;
    }
    std::wstring strFolded;
    std::string strExact;
    for (size_t k = 0; k < stPlan.vComponents.size(); ++k) {
      if (k != 0) {
        strFolded += L'/';
        strExact += '/';
      }
      strFolded += strFoldName(stPlan.vComponents[k]);
      strExact += stPlan.vComponents[k];
      const bool bAsDirectory = k + 1 < stPlan.vComponents.size() || stPlan.bDirectory;
      auto [it, bNew] = mapUsed.emplace(strFolded, std::make_pair(bAsDirectory, strExact));
      // A clash arises when the earlier use was a file, this use is a file, or the spelling
      // differs: "a/b" then "a/c" share "a"; "Lib/x" then "lib/y", or a file "a" then "a/b", are
      // refused.
      if (!bNew && (!it->second.first || !bAsDirectory || it->second.second != strExact))
        return KQZIP_DUPLICATE_NAME;
    }
    if (!setNamed.insert(strFolded).second) return KQZIP_DUPLICATE_NAME;
    bAnyFile = bAnyFile || !stPlan.bDirectory;
    pvPlan->push_back(std::move(stPlan));
  }
  *pnFailed = vEntries.size();
  if (!bAnyFile) {
    pvPlan->clear();
    return KQZIP_NO_FILES;
  }
  return KQZIP_OK;
}

namespace {

// A sum that stops at the largest value instead of wrapping: a lying
// archive declares sizes near 2^64.
uint64_t nAddCapped(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

_stPlanNeeds stPlanNeeds(const std::vector<_stZipEntry>& vEntries,
                         const std::vector<_stPlannedEntry>& vPlan, uint64_t nBlockSize) {
  _stPlanNeeds stNeeds;
  std::set<std::string> setDirectories;
  for (const _stPlannedEntry& stPlan : vPlan) {
    std::string strPath;
    // A directory entry counts all its components as directories; a file counts all but its leaf.
    const size_t nDirectories = stPlan.vComponents.size() - (stPlan.bDirectory ? 0 : 1);
    for (size_t k = 0; k < nDirectories; ++k) {
      strPath += stPlan.vComponents[k];
      strPath += '/';
      // Prefixes end in '/' and go into a set, so a directory shared by many entries is counted
      // once.
      setDirectories.insert(strPath);
    }
    if (stPlan.bDirectory) continue;
    const uint64_t nSize = vEntries[stPlan.nIndex].nSize;
    // Blocks rounded up plus one: 10000 bytes at 4096 gives 2 + 1 + 1 = 4, and an empty file gives
    // 1.
    const uint64_t nBlocks = nAddCapped(nSize / nBlockSize, (nSize % nBlockSize != 0 ? 1 : 0) + 1);
    stNeeds.nBlocks = nAddCapped(stNeeds.nBlocks, nBlocks);
    ++stNeeds.nInodes;
  }
  stNeeds.nInodes += setDirectories.size();
  stNeeds.nBlocks = nAddCapped(stNeeds.nBlocks, setDirectories.size());
  return stNeeds;
}

bool bPlanFits(const _stPlanNeeds& stNeeds, uint64_t nFreeBlocks, uint64_t nTotalBlocks,
               uint64_t nFreeInodes, uint64_t nTotalInodes) {
  const auto bFits = [](uint64_t nNeeded, uint64_t nFree, uint64_t nTotal) {
    const uint64_t nReserve = nTotal / 100;
    if (nFree < nReserve) return false;
    // nNeeded * 9 / 8 <= what is left, written so that nothing can wrap.
    const uint64_t nLeft = nFree - nReserve;
    // With nLeft = 9q + r this is floor(8 * nLeft / 9) with no product that can wrap: nLeft 100
    // gives 88 + 0 = 88.
    return nNeeded <= nLeft / 9 * 8 + nLeft % 9 * 8 / 9;
  };
  if (!bFits(stNeeds.nBlocks, nFreeBlocks, nTotalBlocks)) return false;
  // An inode total of 0 skips the inode test, so only blocks decide.
  return nTotalInodes == 0 || bFits(stNeeds.nInodes, nFreeInodes, nTotalInodes);
}
