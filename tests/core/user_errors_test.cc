// The one enumeration of the driver's user errors (core/user_errors.h)
// against the error table and the messages file: a name without a row, a row
// without a name, a message whose comment names another code, or two names
// for one code that the header does not explain, fails here.
#include "core/user_errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/error_table.h"

namespace {

std::string strUserErrorsSourceText(const char* pszPath) {
  std::ifstream in(pszPath, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The enumerators as written in the header: name -> code.
std::map<std::string, uint32_t> mapUserErrorEnumerators() {
  const std::string strHeader = strUserErrorsSourceText(KQ_USER_ERRORS_HEADER);
  std::map<std::string, uint32_t> mapNames;
  const std::regex reEnumerator(R"((kNAErr\w+) = (\d+),)");
  for (std::sregex_iterator it(strHeader.begin(), strHeader.end(), reEnumerator), end; it != end;
       ++it)
    mapNames[(*it)[1].str()] = static_cast<uint32_t>(std::stoul((*it)[2].str()));
  return mapNames;
}

// Each message of the messages file: number -> the comment lines right above
// it (joined), empty when none.
std::map<uint32_t, std::string> mapUserErrorMessageComments() {
  std::istringstream in(strUserErrorsSourceText(KQ_MESSAGES_SOURCE));
  std::map<uint32_t, std::string> mapComments;
  std::string strLine, strComment;
  const std::regex reMessage(R"(^(\d+) )");
  while (std::getline(in, strLine)) {
    std::smatch m;
    if (!strLine.empty() && strLine[0] == '#') {
      strComment += strLine + "\n";
    } else if (std::regex_search(strLine, m, reMessage)) {
      mapComments[static_cast<uint32_t>(std::stoul(m[1].str()))] = strComment;
      strComment.clear();
    } else {
      strComment.clear();
    }
  }
  return mapComments;
}

// A user code's tag in a message's comment: "[8]" for the codes of the
// table's user range, the bare number for the module's own codes.
std::string strUserErrorTag(uint32_t nCode) {
  return nCode < 760000 ? "[" + std::to_string(nCode) + "]" : std::to_string(nCode);
}

TEST(UserErrors, TheHeaderIsReadableByThisTest) {
  // The checks below mean nothing if the parse finds nothing.
  const auto mapNames = mapUserErrorEnumerators();
  EXPECT_GT(mapNames.size(), 80u);
  EXPECT_EQ(mapNames.at("kNAErrNotOffered"), static_cast<uint32_t>(kNAErrNotOffered));
  EXPECT_EQ(mapNames.at("kNAErrLockedRowGone"), static_cast<uint32_t>(kNAErrLockedRowGone));
  EXPECT_GT(mapUserErrorMessageComments().size(), 150u);
}

TEST(UserErrors, EveryNameHasARowOfTheErrorTableWhoseMessageCommentNamesItsCode) {
  const auto mapComments = mapUserErrorMessageComments();
  for (const auto& [strName, nCode] : mapUserErrorEnumerators()) {
    SCOPED_TRACE(strName);
    const _stErrorDef* pstRow = nullptr;
    for (const _stErrorDef& row : gstErrorDef76)
      if (row.nUserCode == nCode && pstRow == nullptr) pstRow = &row;
    ASSERT_NE(pstRow, nullptr) << "no row of the error table has code " << nCode;
    const auto it = mapComments.find(pstRow->nMessage);
    ASSERT_NE(it, mapComments.end()) << "message " << pstRow->nMessage << " is not in the file";
    EXPECT_NE(it->second.find(strUserErrorTag(nCode)), std::string::npos)
        << "the comment of message " << pstRow->nMessage << " does not name " << strUserErrorTag(nCode)
        << ":\n"
        << it->second;
  }
}

TEST(UserErrors, EveryCodeOfTheErrorTableHasAName) {
  std::set<uint32_t> setNamed;
  for (const auto& [strName, nCode] : mapUserErrorEnumerators()) setNamed.insert(nCode);
  for (const _stErrorDef& row : gstErrorDef76)
    EXPECT_TRUE(setNamed.count(row.nUserCode)) << "code " << row.nUserCode << " has no name";
}

TEST(UserErrors, AMessageCommentThatNamesACodeBelongsToThatCodesRow) {
  // The reverse of the check above: a "[N]" moved to another message, or a
  // row pointed at another message, shows here.
  const std::regex reTag(R"(\[(\d+)\])");
  for (const auto& [nMessage, strComment] : mapUserErrorMessageComments()) {
    for (std::sregex_iterator it(strComment.begin(), strComment.end(), reTag), end; it != end;
         ++it) {
      const uint32_t nCode = static_cast<uint32_t>(std::stoul((*it)[1].str()));
      SCOPED_TRACE("message " + std::to_string(nMessage) + " names [" + std::to_string(nCode) +
                   "]");
      bool bFound = false;
      for (const _stErrorDef& row : gstErrorDef76)
        if (row.nUserCode == nCode && !bFound) {
          bFound = true;
          EXPECT_EQ(row.nMessage, nMessage);
        }
      EXPECT_TRUE(bFound);
    }
  }
}

TEST(UserErrors, OnlyTheCodesTheHeaderExplainsCarryTwoNames) {
  std::map<uint32_t, std::set<std::string>> mapByCode;
  for (const auto& [strName, nCode] : mapUserErrorEnumerators()) mapByCode[nCode].insert(strName);
  const std::map<uint32_t, std::set<std::string>> mapShared = {
      {8, {"kNAErrNotOffered", "kNAErrNotBuiltYet"}},
      {26, {"kNAErrPacketTooLarge", "kNAErrNoItemNamed"}},
  };
  for (const auto& [nCode, setNames] : mapByCode) {
    SCOPED_TRACE(nCode);
    const auto it = mapShared.find(nCode);
    if (it == mapShared.end())
      EXPECT_EQ(setNames.size(), 1u);
    else
      EXPECT_EQ(setNames, it->second);
  }
}

}  // namespace
