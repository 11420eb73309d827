// CNAError: the native-access error object, its raise sequence and the texts
// of the driver's connection errors. Bound to the stand-in server because the
// messages are formatted through the framework's strings.
#include "driver/na_error.h"

#include <gtest/gtest.h>

#include <string>

#include "core/error_object.h"
#include "core/numbered_messages.h"
#include "core/wide_string.h"
#include "tests/support/bound_framework.h"

namespace {

// The error types are built from plain integers because every test compares eGetErrorType() as an
// int; kType0, kType2 and kType3 are the only ones the raises below pass.
constexpr eNA_ERRORTYPE kType0 = static_cast<eNA_ERRORTYPE>(0);
constexpr eNA_ERRORTYPE kType2 = static_cast<eNA_ERRORTYPE>(2);
constexpr eNA_ERRORTYPE kType3 = static_cast<eNA_ERRORTYPE>(3);


// Copies the dump into an owned string, so the text compared stays fixed whatever later calls do
// to the object's own buffer.
std::wstring Dump(const CNAError& e) { return e.pszGetError(); }

// Answers std::wstring::npos when part is absent, which is what every check below compares
// against.
std::wstring::size_type Find(const std::wstring& text, const std::wstring& part) {
  return text.find(part);
}

// The fixture adds nothing to BoundFrameworkTest; each test builds its own CNAError, so no error
// state passes from one test to the next.
class NAError : public kqtest::BoundFrameworkTest {};

TEST_F(NAError, ANewObjectHoldsNoErrorAndAnswersItsVersions) {
  CNAError e;
  EXPECT_EQ(e.nGetVersion(), 1);
  EXPECT_EQ(e.nGetCompatSince(), 1);
  EXPECT_EQ(e.nGetNAVersion(), -1);
  EXPECT_EQ(e.nGetNACompatSince(), -1);
  // The three slot calls come before the state checks, so the checks also show that they leave a
  // new object empty: type -1, id 0, level 1, no names.
  e.NAVersion_EmptySlot_3();
  e.EmptySlot52();
  e.EmptySlot56();
  EXPECT_EQ(static_cast<int>(e.eGetErrorType()), -1);
  EXPECT_EQ(e.dwGetErrorId(), 0u);
  EXPECT_EQ(static_cast<int>(e.eGetErrorLevel()), 1);
  EXPECT_EQ(e.pszGetLogicalTableName(), nullptr);
  EXPECT_EQ(e.pszGetItemName(), nullptr);
  // A framework error exists before any raise, and with no sub-errors the last error is the main
  // one itself.
  EXPECT_NE(e.pclGetXError(), nullptr);
  EXPECT_EQ(e.pclGetLastXError(), e.pclGetXError());
  EXPECT_NE(e.pszGetError(), nullptr);
}

TEST_F(NAError, TheRaiseSequenceLeavesCodeNamesNativeCodeAndDebugLine) {
  CNAError e;
  // The arguments are type, module 5, site 3, no extra, table, item and code 14; module and site
  // become the debug line, so 5 and 3 give "IEKQMARIA=5.3". The answer is 0 even though the error
  // is recorded.
  EXPECT_EQ(CNAError::g_nRaise(&e, kType2, 5, 3, nullptr, L"CUSTOMER", L"NAME", 14), 0);
  EXPECT_EQ(static_cast<int>(e.eGetErrorType()), 2);
  EXPECT_EQ(e.dwGetErrorId(), 14u);
  // With a single error recorded, the user code and the error id are the same value.
  EXPECT_EQ(e.nGetUserErrorCode(), 14u);
  EXPECT_STREQ(e.pszGetLogicalTableName(), L"CUSTOMER");
  EXPECT_STREQ(e.pszGetItemName(), L"NAME");
  const std::wstring dump = Dump(e);
  EXPECT_NE(Find(dump, L"EIT_NATIVECODE : <14>"), std::wstring::npos) << dump;
  EXPECT_NE(Find(dump, L"IEKQMARIA=5.3\r\nModule=<KQMARIA>\r\nVersion=<23.0.2.0>"),
            std::wstring::npos)
      << dump;
  EXPECT_NE(Find(dump, L"EIT_LOGICALTABLENAME : <CUSTOMER>"), std::wstring::npos) << dump;
  // The dump text lives in the object until the next call.
  EXPECT_STREQ(e.pszGetError(), dump.c_str());
}

TEST_F(NAError, ARaiseWithoutTargetIsDroppedAndAnswersZero) {
  // With no target nothing is recorded and the answer is still 0, so a caller cannot tell a
  // dropped raise from a recorded one by the result.
  EXPECT_EQ(CNAError::g_nRaise(nullptr, kType0, 5, 1, nullptr, nullptr, nullptr, 8), 0);
}

TEST_F(NAError, TheDebugLineNamesModuleFileSiteAndVersion) {
  // The two numbers are joined by a dot and followed by the module and version lines, each
  // separated by CRLF: 9 and 2 give "IEKQMARIA=9.2".
  EXPECT_STREQ(CNAError::g_csDebugLine(9, 2).pszGet(),
               L"IEKQMARIA=9.2\r\nModule=<KQMARIA>\r\nVersion=<23.0.2.0>");
}

TEST_F(NAError, TheFirstErrorGivesTheTypeAndLaterOnesBecomeSubErrors) {
  CNAError e;
  // The first AddError fixes the type (3) and the id (8). The second, despite passing type 2, is
  // attached as sub-error 0 and becomes the last error, so the user code reads 14 while the id
  // stays 8.
  e.AddError(kType3, 5, 1, nullptr, 8u);
  e.AddError(kType2, 5, 2, nullptr, 14u);
  EXPECT_EQ(static_cast<int>(e.eGetErrorType()), 3);
  EXPECT_EQ(e.dwGetErrorId(), 8u);
  ASSERT_EQ(e.pclGetXError()->nGetNbSubError(), 1);
  EXPECT_EQ(e.pclGetLastXError(), e.pclGetXError()->pclGetSubError(0));
  EXPECT_EQ(e.nGetUserErrorCode(), 14u);  // the last framework error
  const std::wstring dump = Dump(e);
  // The dump includes sub-errors: "5.2" comes from the second raise's module and site.
  EXPECT_NE(Find(dump, L"IEKQMARIA=5.2"), std::wstring::npos) << dump;
  // The variant without inserts records the same way.
  CNAError f;
  // In this overload the code comes before module and site: 8u first, then 5 and 4, giving "5.4"
  // in the debug line.
  f.AddError(kType0, 8u, 5, 4, nullptr);
  EXPECT_EQ(f.dwGetErrorId(), 8u);
  EXPECT_NE(Find(Dump(f), L"IEKQMARIA=5.4\r\nModule=<KQMARIA>\r\nVersion=<23.0.2.0>"),
            std::wstring::npos);
}

TEST_F(NAError, AddErrorFirstPutsTheNewErrorBeforeTheFormerOne) {
  CNAError e;
  // AddErrorFirst makes the new error the main one (type 3, id 79) and moves the former one to
  // sub-error 0 with its user code 37 intact; the dump then lists the new message before the
  // former one.
  e.AddError(kType0, 5, 1, nullptr, 37u, L"mysql_error");
  e.AddErrorFirst(kType3, 101, 22, nullptr, 79u);
  EXPECT_EQ(static_cast<int>(e.eGetErrorType()), 3);
  EXPECT_EQ(e.dwGetErrorId(), 79u);
  ASSERT_EQ(e.pclGetXError()->nGetNbSubError(), 1);
  EXPECT_EQ(e.pclGetXError()->pclGetSubError(0)->nGetUserErrorCode(), 37u);
  const std::wstring dump = Dump(e);
  const auto nNew = Find(dump, L"(error 79)");
  const auto nFormer = Find(dump, L"mysql_error");
  ASSERT_NE(nNew, std::wstring::npos) << dump;
  ASSERT_NE(nFormer, std::wstring::npos) << dump;
  EXPECT_LT(nNew, nFormer) << dump;
  // On an empty object it is a plain AddError.
  CNAError f;
  f.AddErrorFirst(kType2, 101, 21, nullptr, 78u);
  EXPECT_EQ(static_cast<int>(f.eGetErrorType()), 2);
  EXPECT_EQ(f.pclGetXError()->nGetNbSubError(), 0);
}

TEST_F(NAError, ResetEmptiesTheObject) {
  CNAError e;
  e.AddError(kType2, 5, 1, nullptr, 14u);
  ASSERT_NE(Dump(e).find(L"EIT_NATIVECODE"), std::wstring::npos);
  // Reset brings back the new-object state: type -1, id 0 and no native code in the dump. After
  // it, the next AddError is a main error with no sub-errors.
  e.Reset();
  EXPECT_EQ(static_cast<int>(e.eGetErrorType()), -1);
  EXPECT_EQ(e.dwGetErrorId(), 0u);
  EXPECT_EQ(Dump(e).find(L"EIT_NATIVECODE"), std::wstring::npos);
  // Usable again: the next error is a main error again.
  e.AddError(kType3, 5, 2, nullptr, 8u);
  EXPECT_EQ(static_cast<int>(e.eGetErrorType()), 3);
  EXPECT_EQ(e.pclGetXError()->nGetNbSubError(), 0);
}

TEST_F(NAError, ResetClearsWhateverRoadWroteTheErrorEvenAfterACleanReset) {
  // Reset looks at the framework error only when something may have
  // written it: each road that writes it, on an object reset clean just
  // before (the flag cleared), must still be undone by the next Reset.
  const struct {
    const char* name;
    void (*write)(CNAError&);
  } cases[] = {
      {"raise", [](CNAError& e) { e.AddError(kType2, 5, 1, nullptr, 14u); }},
      {"through pclGetXError", [](CNAError& e) { e.pclGetXError()->SetErrorNoMemory(); }},
      {"through pclGetLastXError",
       [](CNAError& e) {
         const int n = 2013;
         e.pclGetLastXError()->AddInfo(CXError::EIT_BASECODE, &n);
       }},
      {"a level alone", [](CNAError& e) { e.SetErrorLevel(static_cast<eNAERRORLEVEL>(3)); }},
      {"names alone", [](CNAError& e) { e.SetInfoNames(L"T", L"I"); }},
      {"the database code", [](CNAError& e) { e.SetDataBaseErrorCode(1062); }},
      {"a user message", [](CNAError& e) { e.AddUserMessageNoFormat(L"x"); }},
      {"a copy",
       [](CNAError& e) {
         CNAError other;
         other.AddError(kType3, 5, 2, nullptr, 8u);
         e.Copy(&other);
       }},
      {"the link lost", [](CNAError& e) { e.SetLinkLost(); }},
  };
  // Each case starts from a fresh object that has just been reset, so the write lands right after
  // a clean Reset; the checks then cover the type, the id, the link flag, the database code and
  // the framework error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CNAError e;
    e.Reset();
    c.write(e);
    e.Reset();
    EXPECT_EQ(static_cast<int>(e.eGetErrorType()), -1);
    EXPECT_EQ(e.dwGetErrorId(), 0u);
    EXPECT_FALSE(e.bLinkLost());
    EXPECT_EQ(e.dwGetDataBaseErrorCode(), 0u);
    EXPECT_TRUE(e.pclGetXError()->bIsClear());
    // Twice: the second road after a reset that found the object written.
    c.write(e);
    e.Reset();
    EXPECT_TRUE(e.pclGetXError()->bIsClear());
    EXPECT_FALSE(e.bLinkLost());
  }
}

TEST_F(NAError, OnlyLevelsOneToThreeChangeTheLevel) {
  const struct {
    int nLevel;
    int nExpected;
  } cases[] = {{4, 3}, {0, 3}, {-1, 3}, {0x10001, 3}, {2, 2}, {3, 3}, {1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nLevel);
    CNAError e;
    e.AddError(kType0, 5, 1, nullptr, 14u);
    ASSERT_EQ(static_cast<int>(e.eGetErrorLevel()), 3);
    e.SetErrorLevel(static_cast<eNAERRORLEVEL>(c.nLevel));
    EXPECT_EQ(static_cast<int>(e.eGetErrorLevel()), c.nExpected);
    // Setting level 1 also clears the error id, so it is checked only in that case.
    if (c.nExpected == 1) {
      EXPECT_EQ(e.dwGetErrorId(), 0u);
    }
  }
}

TEST_F(NAError, NamesAreRecordedOnlyWithATableName) {
  const struct {
    const wchar_t* pszTable;
    const wchar_t* pszItem;
    const wchar_t* pszExpectedTable;
    const wchar_t* pszExpectedItem;
  } cases[] = {
      {L"", L"ITEM", nullptr, nullptr},
      {nullptr, L"ITEM", nullptr, nullptr},
      {L"T", L"", L"T", nullptr},
      {L"T", nullptr, L"T", nullptr},
      {L"T", L"ITEM", L"T", L"ITEM"},
  };
  // An empty or null table drops both names even when an item is given, and an empty item is kept
  // as null, not as "".
  for (const auto& c : cases) {
    CNAError e;
    e.SetInfoNames(c.pszTable, c.pszItem);
    if (c.pszExpectedTable == nullptr) {
      EXPECT_EQ(e.pszGetLogicalTableName(), nullptr);
    } else {
      EXPECT_STREQ(e.pszGetLogicalTableName(), c.pszExpectedTable);
    }
    if (c.pszExpectedItem == nullptr) {
      EXPECT_EQ(e.pszGetItemName(), nullptr);
    } else {
      EXPECT_STREQ(e.pszGetItemName(), c.pszExpectedItem);
    }
  }
}

TEST_F(NAError, AnErrorOfLevelOneIsNotAttached) {
  CNAError e;
  e.AddError(kType0, 5, 1, nullptr, 14u);
  // Neither a module error with nothing set nor a null pointer is attached; only after
  // SetUserError does AddSubError add one.
  _CXErrorModule76 none;
  e.AddSubError(&none);
  e.AddSubError(nullptr);
  EXPECT_EQ(e.pclGetXError()->nGetNbSubError(), 0);
  _CXErrorModule76 some;
  some.SetUserError(&gstMyModuleInfo76, 8);
  e.AddSubError(&some);
  EXPECT_EQ(e.pclGetXError()->nGetNbSubError(), 1);
}

TEST_F(NAError, CopyTakesTheOthersTypeAndErrorButNotFromItself) {
  CNAError a;
  a.AddError(kType3, 5, 1, nullptr, 14u);
  const std::wstring before = Dump(a);
  // Copying from itself changes nothing. Copying into b replaces b's type, id and whole dump with
  // a's instead of appending to them.
  a.Copy(&a);
  EXPECT_EQ(Dump(a), before);
  EXPECT_EQ(static_cast<int>(a.eGetErrorType()), 3);
  CNAError b;
  b.AddError(kType2, 5, 2, nullptr, 8u);
  b.Copy(&a);
  EXPECT_EQ(static_cast<int>(b.eGetErrorType()), 3);
  EXPECT_EQ(b.dwGetErrorId(), 14u);
  EXPECT_EQ(Dump(b), before);
}

TEST_F(NAError, AFrameworkErrorIsCopiedInOrAttached) {
  _CXErrorModule76 first;
  // Code 27 with three inserts. The first AddError copies it in, taking its id and system message.
  // The second, made while an error is already held, attaches it as a sub-error and keeps type 0
  // although kType3 is passed. A null error adds nothing.
  first.SetUserError(&gstMyModuleInfo76, 27, L"MariaDB", L"libnothing.so", 32);
  first.SetSystemErrorMessage(L"libnothing.so: cannot open shared object file");
  CNAError e;
  e.AddError(kType0, &first, nullptr);
  EXPECT_EQ(e.dwGetErrorId(), 27u);
  EXPECT_STREQ(e.pszGetSystemErrorMessage(), L"libnothing.so: cannot open shared object file");
  e.AddError(kType3, &first, nullptr);
  EXPECT_EQ(static_cast<int>(e.eGetErrorType()), 0);
  EXPECT_EQ(e.pclGetXError()->nGetNbSubError(), 1);
  e.AddError(kType3, static_cast<const CXError*>(nullptr), nullptr);
  EXPECT_EQ(e.pclGetXError()->nGetNbSubError(), 1);
}

// A server's message is text: its "%1" and "%s" are not inserts.
TEST_F(NAError, TheServersMessageIsKeptVerbatim) {
  const wchar_t* const kMessage = L"Unknown column '%1' in '%s' (100%d)";
  CNAError e;
  // The arguments are type, no extra, code 22, server code 1054, message, table and item; the
  // message goes into the user message unformatted, next to "server error 1054".
  e._SetDataBaseError(kType0, nullptr, 22, 1054, kMessage, L"T", L"C");
  EXPECT_EQ(e.dwGetErrorId(), 22u);
  EXPECT_EQ(e.dwGetDataBaseErrorCode(), 1054u);
  EXPECT_STREQ(e.pszGetSystemErrorMessage(), kMessage);
  const std::wstring user = e.pclGetXError()->pszGetUserMessage();
  EXPECT_NE(user.find(kMessage), std::wstring::npos) << user;
  EXPECT_NE(user.find(L"server error 1054"), std::wstring::npos) << user;
  EXPECT_STREQ(e.pszGetLogicalTableName(), L"T");
  EXPECT_STREQ(e.pszGetItemName(), L"C");
  // The second one completes the object as a sub-error, also verbatim.
  e._SetDataBaseError(kType2, nullptr, 22, 0, L"50% done %n", nullptr, nullptr);
  EXPECT_EQ(static_cast<int>(e.eGetErrorType()), 0);
  EXPECT_EQ(e.dwGetDataBaseErrorCode(), 0u);  // no code: item 15 absent
  EXPECT_STREQ(e.pszGetSystemErrorMessage(), L"50% done %n");
  // The completing operations take texts verbatim too.
  e.AddUserMessageNoFormat(L"%1!s! stays");
  e.AddDebugMessageNoFormat(L"%s stays");
  e.SetDataBaseErrorMessage(L"%d stays");
  const std::wstring dump = Dump(e);
  EXPECT_NE(dump.find(L"%1!s! stays"), std::wstring::npos) << dump;
  EXPECT_NE(dump.find(L"%s stays"), std::wstring::npos) << dump;
  EXPECT_NE(dump.find(L"EIT_BASEMESSAGE : <%d stays>"), std::wstring::npos) << dump;
}

TEST_F(NAError, CompletingOperationsApplyToTheLastFrameworkError) {
  CNAError e;
  e.AddError(kType0, 5, 1, nullptr, 8u);
  // Completing calls go to the last framework error. 1045 lands on the main error; after the
  // second AddError the new sub-error has no database code until 2002 is set on it.
  e.SetDataBaseErrorCode(1045);
  EXPECT_EQ(e.dwGetDataBaseErrorCode(), 1045u);
  e.AddError(kType0, 5, 2, nullptr, 14u);
  EXPECT_EQ(e.dwGetDataBaseErrorCode(), 0u);  // the new last error has none
  e.SetDataBaseErrorCode(2002);
  e.SetSystemErrorCode(111);
  // AddDebugInfo appends the "IEKQMARIA=9.7" line to the sub-error's debug text, and
  // AddDebugMessageNoFormatFirst puts its text at position 0 ahead of it.
  e.AddDebugInfo(9, 7);
  e.AddDebugMessageNoFormatFirst(L"first line");
  EXPECT_EQ(e.dwGetDataBaseErrorCode(), 2002u);
  EXPECT_EQ(e.dwGetSystemErrorCode(), 111u);
  EXPECT_EQ(e.dwGetADOErrorCode(), 0u);
  const CXError* pSub = e.pclGetXError()->pclGetSubError(0);
  EXPECT_EQ(std::wstring(pSub->pszGetDebugMessage()).find(L"first line"), 0u);
  EXPECT_NE(std::wstring(pSub->pszGetDebugMessage()).find(L"IEKQMARIA=9.7"), std::wstring::npos);
  // The main error keeps its own.
  const void* pValue = nullptr;
  // bGetInfo returns the stored value in the pointer itself, so the base code is read back by
  // casting the pointer to an integer.
  ASSERT_TRUE(e.pclGetXError()->bGetInfo(CXError::EIT_BASECODE, &pValue));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pValue), 1045u);
}

TEST_F(NAError, TheFatalErrorDebugMessageNamesBothVersions) {
  CNAError e;
  e.AddError(kType0, 100, 5, nullptr, 23u, L"MariaDB");
  // Message 3355 takes the expected and the loaded version and reads "expected: X or later,
  // version loaded: Y."; 0xFFFFFFFF adds nothing to the debug text.
  e.AddDebugMessage(3355, L"3.23.52", L"3.3.20");
  e.AddDebugMessage(0xFFFFFFFFu);  // nothing
  const std::wstring debug = e.pclGetXError()->pszGetDebugMessage();
  EXPECT_NE(debug.find(L"expected: 3.23.52 or later, version loaded: 3.3.20."), std::wstring::npos)
      << debug;
  EXPECT_NE(std::wstring(e.pclGetXError()->pszGetUserMessage()).find(L"MariaDB"),
            std::wstring::npos);
}

// Each connection error formats with the inserts its raisers pass, leaving no
// conversion behind.
TEST_F(NAError, TheConnectionErrorsReadWithTheirInserts) {
  struct Case {
    unsigned int nCode;
    const wchar_t* pszExpected;
    void (*pfnRaise)(CNAError&);
  };
  // Each case pairs a code with a fragment of its user text and a raise that passes that code's
  // inserts: for 27, the name, the path and 32 render as "MariaDB client library /x/libmariadb.so
  // (32-bit)".
  const Case cases[] = {
      {22, L"The database server db.example refused the request (server error 1045).",
       [](CNAError& e) { e.AddError(kType0, 1, 1, nullptr, 22u, L"db.example", 1045u); }},
      {27, L"The MariaDB client library /x/libmariadb.so (32-bit) could not be loaded.",
       [](CNAError& e) { e.AddError(kType0, 9, 1, nullptr, 27u, L"MariaDB", L"/x/libmariadb.so", 32); }},
      {37, L"The client library has no function mysql_error.",
       [](CNAError& e) { e.AddError(kType0, 9, 2, nullptr, 37u, L"mysql_error"); }},
      {74, L"MariaDB: the client library /a/libmariadb.so.3 is already loaded; /b/lib.so cannot be loaded in the same process.",
       [](CNAError& e) { e.AddError(kType0, 1, 17, nullptr, 74u, L"MariaDB", L"/a/libmariadb.so.3", L"/b/lib.so"); }},
      {75, L"The client library 3.3.20 cannot make SSL connections.",
       [](CNAError& e) { e.AddError(kType0, 100, 1, nullptr, 75u, L"3.3.20"); }},
      {76, L"The client library 3.3.20 cannot set connection options.",
       [](CNAError& e) { e.AddError(kType0, 100, 2, nullptr, 76u, L"3.3.20"); }},
      {77, L"The connection option SSL Mode=SOMETIMES is invalid: not a known mode (error 77).",
       [](CNAError& e) {
         e.AddError(kType0, 101, 47, nullptr, 77u, L"SSL Mode=SOMETIMES", L"not a known mode");
       }},
      {78, L"could not prepare a connection (error 78)",
       [](CNAError& e) { e.AddError(kType0, 101, 21, nullptr, 78u); }},
      {79, L"could not be made (error 79)",
       [](CNAError& e) { e.AddError(kType0, 101, 23, nullptr, 79u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nCode);
    CNAError e;
    c.pfnRaise(e);
    EXPECT_EQ(e.dwGetErrorId(), c.nCode);
    const std::wstring user = e.pclGetXError()->pszGetUserMessage();
    EXPECT_NE(user.find(c.pszExpected), std::wstring::npos) << user;
    // A '%' left in the text would mean a conversion had no insert to fill it.
    EXPECT_EQ(user.find(L'%'), std::wstring::npos) << user;
  }
}

TEST_F(NAError, TheLastReleaseDestroysTheObject) {
  auto* p = new CNAError();
  // A new object starts at count 0, and this release leaves it alive because p is still used
  // below; two AddRefs then make the releases answer 1 and then 0, the last one deleting it, so p
  // is not touched afterwards.
  EXPECT_EQ(p->nRelease(), 0);  // count 0: nothing
  p->AddRef();
  p->AddRef();
  EXPECT_EQ(p->nRelease(), 1);
  EXPECT_EQ(p->nRelease(), 0);  // destroyed; the leak check sees the rest
}

}  // namespace
