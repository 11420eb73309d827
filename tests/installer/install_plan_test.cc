// The plan of an installation: which entry names and kinds are refused
// before anything is written, and the setup program's messages.
#include "installer/install_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/numbered_messages.h"
#include "core/wide_string.h"
#include "installer/data_extractor.h"
#include "installer/setup_messages.h"
#include "installer/setup_program.h"

namespace {

// The split fills v with the name's components in order and sets bDirectory from a trailing slash,
// so "share/" gives the single component "share" and true; two dots inside a component, rather
// than as a whole component, are accepted.
TEST(EntryNames, SplitsSafeNamesIntoComponents) {
  std::vector<std::string> v;
  bool bDirectory = true;
  ASSERT_EQ(eSplitEntryName("lib/mariadb/plugin.so", &v, &bDirectory), KQZIP_OK);
  EXPECT_EQ(v, (std::vector<std::string>{"lib", "mariadb", "plugin.so"}));
  EXPECT_FALSE(bDirectory);
  ASSERT_EQ(eSplitEntryName("share/", &v, &bDirectory), KQZIP_OK);
  EXPECT_EQ(v, (std::vector<std::string>{"share"}));
  EXPECT_TRUE(bDirectory);
  EXPECT_EQ(eSplitEntryName("caf\xC3\xA9..txt", &v, &bDirectory), KQZIP_OK);
}

// Every name here must give KQZIP_UNSAFE_NAME and leave v empty, so a caller never sees part of a
// refused name: empty or absolute names, parent and current-directory components, empty
// components, backslashes, drive prefixes, embedded control bytes, and over-long names are all
// refused.
TEST(EntryNames, RefusesNamesThatCouldLeaveTheTargetOrReadTwoWays) {
  const std::string cases[] = {
      "", "/", "/etc/passwd", "..", "../x", "a/../../x", "a/..", "./x", "a/./x", "a//x", "a\\x",
      "..\\x", "C:x", "c:/x", std::string("a\0b", 3), "a\nb", "a\x7F", "\xC3", "\xC0\xAF",
      std::string(300, 'n'), std::string(2000, 'a'),
  };
  for (const std::string& strName : cases) {
    SCOPED_TRACE(strName);
    std::vector<std::string> v;
    bool bDirectory = false;
    EXPECT_EQ(eSplitEntryName(strName, &v, &bDirectory), KQZIP_UNSAFE_NAME);
    EXPECT_TRUE(v.empty());
  }
}

// The Unix mode goes in the upper 16 bits of the external attributes, the place ZIP gives it for
// entries whose made-by host byte is 3 (Unix); for example, the default 0100644 is a regular file
// with permissions 0644.
_stZipEntry Entry(const std::string& strName, uint32_t nUnixMode = 0100644) {
  _stZipEntry e;
  e.strName = strName;
  e.nVersionMadeBy = (3 << 8) | 20;
  e.nExternalAttributes = nUnixMode << 16;
  return e;
}

// nFailed is the index of the entry the plan stopped at: it is 1 when the clash or fault appears
// at the second entry, and 0 when the first entry is refused on its own. Names clash without
// regard to case, and a file and a directory of one name clash in either order.
TEST(InstallPlan, RefusesCollidingNamesAndEntriesThatAreNoFiles) {
  struct Case {
    const char* name;
    std::vector<_stZipEntry> vEntries;
    int nResult;
    size_t nFailed;
  };
  // Bit 0 of nFlags marks an encrypted entry, and method 12 (bzip2 in ZIP) is one the plan refuses
  // as unsupported.
  _stZipEntry encrypted = Entry("b");
  encrypted.nFlags = 1;
  _stZipEntry bzip2 = Entry("b");
  bzip2.nMethod = 12;
  const Case cases[] = {
      {"duplicate", {Entry("a"), Entry("a")}, KQZIP_DUPLICATE_NAME, 1},
      {"case", {Entry("Lib.so"), Entry("lib.SO")}, KQZIP_DUPLICATE_NAME, 1},
      {"file then directory", {Entry("a"), Entry("a/b")}, KQZIP_DUPLICATE_NAME, 1},
      {"directory then file", {Entry("a/b"), Entry("a")}, KQZIP_DUPLICATE_NAME, 1},
      {"directory spelt two ways", {Entry("D/x"), Entry("d/y")}, KQZIP_DUPLICATE_NAME, 1},
      {"directory entry twice", {Entry("d/", 040755), Entry("d/", 040755)}, KQZIP_DUPLICATE_NAME, 1},
      {"symbolic link", {Entry("a"), Entry("l", 0120777)}, KQZIP_LINK_ENTRY, 1},
      {"device", {Entry("dev", 020644)}, KQZIP_LINK_ENTRY, 0},
      {"fifo", {Entry("fifo", 010644)}, KQZIP_LINK_ENTRY, 0},
      {"directory type without slash", {Entry("d", 040755)}, KQZIP_LINK_ENTRY, 0},
      {"encrypted", {Entry("a"), encrypted}, KQZIP_ENCRYPTED, 1},
      {"unknown method", {Entry("a"), bzip2}, KQZIP_UNSUPPORTED_METHOD, 1},
      {"unsafe name", {Entry("a"), Entry("../b")}, KQZIP_UNSAFE_NAME, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<_stPlannedEntry> vPlan;
    // The value 99 is a seed that no case expects, so a plan that never writes nFailed fails the
    // check.
    size_t nFailed = 99;
    EXPECT_EQ(ePlanInstall(c.vEntries, &vPlan, &nFailed), c.nResult);
    EXPECT_EQ(nFailed, c.nFailed);
  }
}

TEST(InstallPlan, KeepsArchiveOrderAndSharedDirectories) {
  std::vector<_stPlannedEntry> vPlan;
  size_t nFailed = 0;
  // The plan keeps the archive's order with one planned entry per archive entry, and nIndex is
  // that entry's position; "d/" is planned as a directory even though it is also the parent of
  // later files.
  ASSERT_EQ(ePlanInstall({Entry("d/", 040755), Entry("d/a"), Entry("d/e/b"), Entry("c")}, &vPlan,
                         &nFailed),
            KQZIP_OK);
  ASSERT_EQ(vPlan.size(), 4u);
  EXPECT_TRUE(vPlan[0].bDirectory);
  EXPECT_EQ(vPlan[2].nIndex, 2u);
  EXPECT_EQ(vPlan[2].vComponents, (std::vector<std::string>{"d", "e", "b"}));
}

// A component that begins with a dot and holds the mark ".kqsetup-" is reserved, whatever follows
// the mark and wherever the component sits in the path, including in the directory part.
TEST(EntryNames, RefusesNamesOfTheFormOfTheInstallationsTemporaryFiles) {
  const std::string cases[] = {
      ".a.kqsetup-123-1", "d/.lib.so.kqsetup-4-2", ".kqsetup-", ".d.kqsetup-1-1/a", "..a.kqsetup-x",
  };
  for (const std::string& strName : cases) {
    SCOPED_TRACE(strName);
    std::vector<std::string> v;
    bool bDirectory = false;
    EXPECT_EQ(eSplitEntryName(strName, &v, &bDirectory), KQZIP_RESERVED_NAME);
    EXPECT_TRUE(v.empty());
  }
  // The mark alone, without the leading dot of a hidden temporary, is a name.
  std::vector<std::string> v;
  bool bDirectory = false;
  EXPECT_EQ(eSplitEntryName("a.kqsetup-1-1", &v, &bDirectory), KQZIP_OK);
}

// An empty archive, or one made only of directories, is KQZIP_NO_FILES. nFailed then equals the
// entry count (0, 1 or 3), and the plan stays empty.
TEST(InstallPlan, RefusesAnArchiveThatInstallsNoFile) {
  const std::vector<_stZipEntry> cases[] = {
      {},
      {Entry("d/", 040755)},
      {Entry("d/", 040755), Entry("d/e/", 040755), Entry("f/")},
  };
  for (const auto& vEntries : cases) {
    SCOPED_TRACE(vEntries.size());
    std::vector<_stPlannedEntry> vPlan;
    size_t nFailed = 99;
    EXPECT_EQ(ePlanInstall(vEntries, &vPlan, &nFailed), KQZIP_NO_FILES);
    EXPECT_EQ(nFailed, vEntries.size());
    EXPECT_TRUE(vPlan.empty());
  }
}

// Each file needs its started blocks plus one, so an empty file still needs one, and each
// directory needs one block; directories named only as parents (d/e/) count too. With a block size
// of 4096: 2 + 3 + 2 + 1 + 1 + 1 = 10 blocks, and 4 files plus 2 directories = 6 inodes.
TEST(InstallPlan, NeedsABlockPerStartedBlockOfEachFileAndAnInodePerFileAndDirectory) {
  std::vector<_stZipEntry> vEntries = {Entry("d/", 040755), Entry("d/a"), Entry("d/e/b"), Entry("c"),
                                       Entry("empty")};
  vEntries[1].nSize = 4096;  // one block, plus one
  vEntries[2].nSize = 4097;  // two blocks, plus one
  vEntries[3].nSize = 1;     // one block, plus one
  std::vector<_stPlannedEntry> vPlan;
  size_t nFailed = 0;
  ASSERT_EQ(ePlanInstall(vEntries, &vPlan, &nFailed), KQZIP_OK);
  const _stPlanNeeds stNeeds = stPlanNeeds(vEntries, vPlan, 4096);
  // Files: 2 + 3 + 2 + 1 (the empty one); directories d/ and d/e/: 1 each.
  EXPECT_EQ(stNeeds.nBlocks, 10u);
  EXPECT_EQ(stNeeds.nInodes, 6u);
}

// Three sizes of UINT64_MAX with a block size of 1 would overflow a 64-bit sum. The needs saturate
// at UINT64_MAX instead, and needs at that level never fit, even when every count is at its
// maximum.
TEST(InstallPlan, DeclaredSizesNearTheLimitCapTheNeedsInsteadOfWrapping) {
  std::vector<_stZipEntry> vEntries = {Entry("a"), Entry("b"), Entry("c")};
  for (_stZipEntry& e : vEntries) e.nSize = UINT64_MAX;
  std::vector<_stPlannedEntry> vPlan;
  size_t nFailed = 0;
  ASSERT_EQ(ePlanInstall(vEntries, &vPlan, &nFailed), KQZIP_OK);
  const _stPlanNeeds stNeeds = stPlanNeeds(vEntries, vPlan, 1);
  EXPECT_EQ(stNeeds.nBlocks, UINT64_MAX);
  EXPECT_FALSE(bPlanFits(stNeeds, UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX));
}

// Worked case: 800 blocks plus an eighth (100) plus a hundredth of the 1000000 total (10000) is
// 10900 free blocks. For inodes, 8 plus an eighth (1) plus 10000 is 10009. One fewer of either
// fails the check. A total inode count of 0 skips the inode check altogether.
TEST(InstallPlan, FitsOnlyWithAnEighthMoreAndAHundredthOfTheFileSystemLeft) {
  struct Case {
    const char* name;
    _stPlanNeeds stNeeds;
    uint64_t nFreeBlocks, nTotalBlocks, nFreeInodes, nTotalInodes;
    bool bFits;
  };
  const Case cases[] = {
      {"room to spare", {100, 10}, 100000, 1000000, 5000, 100000, true},
      {"exactly the needs and the margins", {800, 8}, 10900, 1000000, 10009, 1000000, true},
      {"one block short of the margins", {800, 8}, 10899, 1000000, 10009, 1000000, false},
      {"one inode short of the margins", {800, 8}, 10900, 1000000, 10008, 1000000, false},
      {"less free than the hundredth kept", {1, 1}, 50, 10000, 1000, 10000, false},
      {"inodes not counted by the file system", {800, 1000000}, 10900, 1000000, 0, 0, true},
      {"nothing free", {1, 1}, 0, 1000, 0, 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bPlanFits(c.stNeeds, c.nFreeBlocks, c.nTotalBlocks, c.nFreeInodes, c.nTotalInodes),
              c.bFits);
  }
}

// Only permission bits are kept: the setuid, setgid and sticky bits are dropped and write for
// others is cleared, while group write stays. So 0104757 becomes 0755, and 0106777 becomes 0775.
TEST(InstalledMode, DropsSpecialBitsAndWriteForOthers) {
  EXPECT_EQ(CDataExtractor::nInstalledFileMode(0104757), 0755u);
  EXPECT_EQ(CDataExtractor::nInstalledFileMode(0100644), 0644u);
  EXPECT_EQ(CDataExtractor::nInstalledFileMode(0106777), 0775u);
  EXPECT_EQ(CDataExtractor::nInstalledFileMode(0100600), 0600u);
}

// The second argument is the number of bytes read. The path must be non-empty and absolute, and
// one trailing slash is ensured without doubling an existing one. A path of kBinPathCapacity - 1
// bytes is refused.
TEST(BinPath, AcceptsOnlyAbsolutePathsThatWereReadWhole) {
  std::string str;
  EXPECT_TRUE(bTargetFromBinPath("/opt/quilan/bin", 15, &str));
  EXPECT_EQ(str, "/opt/quilan/bin/");
  EXPECT_TRUE(bTargetFromBinPath("/opt/", 5, &str));
  EXPECT_EQ(str, "/opt/");
  EXPECT_FALSE(bTargetFromBinPath("", 0, &str));
  EXPECT_FALSE(bTargetFromBinPath("opt/bin", 7, &str));
  const std::string strLong = "/" + std::string(kBinPathCapacity - 2, 'd');  // as the reader cuts
  EXPECT_FALSE(bTargetFromBinPath(strLong.c_str(), static_cast<unsigned int>(strLong.size()), &str));
}

// Every failing result, from 1 up to kKQzipResultCount - 1, maps to a nonzero user error and a
// loadable message longer than ten characters. KQZIP_OK and the out-of-range count both map to 0.
TEST(SetupMessages, EveryFailingResultHasItsOwnUserErrorAndText) {
  for (int eResult = 1; eResult < kKQzipResultCount; ++eResult) {
    SCOPED_TRACE(eResult);
    const unsigned int nUser = nSetupUserErrorOfResult(eResult);
    EXPECT_NE(nUser, 0u);
    CTString clText;
    EXPECT_TRUE(DLLRES_bLoadString(&gstMyModuleInfoSetup, nSetupMessageOfResult(eResult), &clText));
    EXPECT_GT(std::wcslen(clText.pszGet()), 10u);
  }
  EXPECT_EQ(nSetupUserErrorOfResult(KQZIP_OK), 0u);
  EXPECT_EQ(nSetupUserErrorOfResult(kKQzipResultCount), 0u);
}

// Inserts fill the message in argument order. The kMsgCannotExamine and kMsgPreviousKept texts end
// in a newline, while kMsgInstalled does not.
TEST(SetupMessages, FormatTheProgramsMessagesWithTheirInserts) {
  CTString clText;
  ASSERT_TRUE(DLLRES_bFormatMessage(&gstMyModuleInfoSetup, kMsgCannotExamine, &clText, L"kq230vm.so",
                                    L"No such file or directory"));
  EXPECT_STREQ(clText.pszGet(), L"Cannot examine \"kq230vm.so\": No such file or directory\n");
  ASSERT_TRUE(DLLRES_bFormatMessage(&gstMyModuleInfoSetup, kMsgInstalled, &clText, L"MariaDB"));
  EXPECT_STREQ(clText.pszGet(), L"The MariaDB driver is installed.");
  ASSERT_TRUE(DLLRES_bFormatMessage(&gstMyModuleInfoSetup, kMsgPreviousKept, &clText, L"a.so",
                                    L".a.so.kqsetup-7-1"));
  EXPECT_STREQ(clText.pszGet(),
               L"The previous \"a.so\" could not be put back; it is kept beside it as "
               L"\".a.so.kqsetup-7-1\".\n");
  // These messages are only checked to load, not for their text.
  for (unsigned int n : {kMsgNotSuperUser, kMsgOperationFailed, kMsgNoBinaryDirectory, kMsgNotInstalled,
                         kMsgNewNotRemoved, kMsgNotRestored}) {
    EXPECT_TRUE(DLLRES_bLoadString(&gstMyModuleInfoSetup, n, &clText)) << n;
  }
}

}  // namespace
