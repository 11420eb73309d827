// CAny: the type table, copies and flags, copy on write, getters, the raw
// transfer, the BIN casts and the life of DECIMAL objects.
#include "values/any.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "tests/values/any_test_support.h"
#include "values/date_time_base.h"

namespace kqtest {
namespace {

// One expected row: the interior's class, the type word, and the first bytes of the value area
// after __SetType(code, 0).
struct Row {
  const std::type_info* pClass;
  // Not always the code itself: code 15 gets VX_I4's word, 8.
  unsigned short wType;
  std::string initial;  // the area's first bytes after __SetType(code, 0)
};

std::string Zeros(size_t n) { return std::string(n, '\0'); }

// The class of a value's interior. Through a reference: typeid of a call's
// result would make the call inside typeid, which a reader may take for
// unevaluated.
const std::type_info& AnyInternClass(const CAny& v) {
  const auto& intern = *v.pclGetIntern();
  return typeid(intern);
}

// The bytes of n elements of T, so Text(L"000000000", 10) takes the nine digits and the
// terminator, 10 * sizeof(wchar_t) bytes.
template <typename T>
std::string Text(const T* p, size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n * sizeof(T));
}

// The table of codes, classes, type words and initial contents, with the
// initial date and time texts null (dates empty, times nine '0').
std::map<int, Row> ExpectedTable() {
  // Codes absent from the map fall to the base class and type word 0, as the first test checks.
  std::map<int, Row> m;
  m[1] = {&typeid(CAny_VXBOOL), 1, Zeros(4)};
  m[2] = {&typeid(CAny_VXUI1), 2, Zeros(1)};
  m[3] = {&typeid(CAny_VXUI2), 3, Zeros(2)};
  m[4] = {&typeid(CAny_VXUI4), 4, Zeros(4)};
  m[5] = {&typeid(CAny_VXUI8), 5, Zeros(8)};
  m[6] = {&typeid(CAny_VXI1), 6, Zeros(1)};
  m[7] = {&typeid(CAny_VXI2), 7, Zeros(2)};
  m[8] = {&typeid(CAny_VXI4), 8, Zeros(4)};
  m[9] = {&typeid(CAny_VXI8), 9, Zeros(8)};
  m[10] = {&typeid(CAny_VXCY), 10, Zeros(10)};
  m[11] = {&typeid(CAny_VXR4), 11, Zeros(4)};
  m[12] = {&typeid(CAny_VXR8), 12, Zeros(8)};
  m[13] = {&typeid(CAny_VXDECIMAL), 13, ""};  // a new object: checked apart
  m[14] = {&typeid(CAny_VXUIX), 14, Zeros(4)};
  // Code 15 installs the I4 class and type word 8, not 15.
  m[15] = {&typeid(CAny_VXI4), 8, Zeros(4)};
  m[16] = {&typeid(CAny_VXDSTRW), 16, Zeros(4)};
  m[17] = {&typeid(CAny_VXCARA), 17, Zeros(2)};
  m[18] = {&typeid(CAny_VXPSTRA), 18, Zeros(4)};
  m[19] = {&typeid(CAny_VXDSTRA), 19, Zeros(4)};
  // Thirty-six zero bytes: with a null initial date text the date is empty.
  m[24] = {&typeid(CAny_VXDATEW), 24, Zeros(36)};
  m[25] = {&typeid(CAny_VXTIMEW), 25, Text(L"000000000", 10)};
  m[26] = {&typeid(CAny_VXDATETIME), 26, Zeros(8)};
  m[27] = {&typeid(CAny_VXDUREE), 27, Zeros(8)};
  m[28] = {&typeid(CAny_VXBIN), 28, Zeros(4)};
  m[29] = {&typeid(CAny_VXBUFFER), 29, Zeros(8)};
  m[30] = {&typeid(CAny_VXMEMOIMG), 30, Zeros(4)};
  m[50] = {&typeid(CAny_VXCONVOYEUR), 50, Zeros(4)};
  m[65] = {&typeid(CAny_VXPOLICE), 65, Zeros(4)};
  m[81] = {&typeid(CAny_VXCARW), 81, Zeros(8)};
  m[83] = {&typeid(CAny_VXTABVALANY), 83, Zeros(4)};
  m[108] = {&typeid(CAny_VXOBJET_BASE), 108, Zeros(4)};
  m[110] = {&typeid(CAny_VXPSTRW), 110, Zeros(4)};
  m[111] = {&typeid(CAny_VXDINO), 111, Zeros(4)};
  m[128] = {&typeid(CAny_VXDATEA), 128, Zeros(9)};
  m[129] = {&typeid(CAny_VXTIMEA), 129, Text("000000000", 10)};
  // Five more codes share the OBJET_BASE class under their own type words.
  for (int k : {135, 136, 141, 142, 143})
    m[k] = {&typeid(CAny_VXOBJET_BASE), static_cast<unsigned short>(k), Zeros(4)};
  // Codes 148 and 149 are wide-text values with their own words.
  m[148] = {&typeid(CAny_VXDSTRW), 148, Zeros(4)};
  m[149] = {&typeid(CAny_VXDSTRW), 149, Zeros(4)};
  m[150] = {&typeid(CAny_VXPOINT), 150, Zeros(8)};
  m[151] = {&typeid(CAny_VXRECTANGLE), 151, Zeros(16)};
  return m;
}

// Sets the initial date and time texts for one test.
class InitialTexts {
 public:
  // Saves the two static initial texts and puts them back in the destructor, so one test's texts
  // never reach the next. Only the pointers are stored.
  InitialTexts(const wchar_t* pszDate, const wchar_t* pszTime)
      : m_pszDate(CDateTimeBase::ms_pcszValeurInitDate),
        m_pszTime(CDateTimeBase::ms_pcszValeurInitTime) {
    CDateTimeBase::ms_pcszValeurInitDate = pszDate;
    CDateTimeBase::ms_pcszValeurInitTime = pszTime;
  }
  ~InitialTexts() {
    CDateTimeBase::ms_pcszValeurInitDate = m_pszDate;
    CDateTimeBase::ms_pcszValeurInitTime = m_pszTime;
  }

 private:
  const wchar_t* m_pszDate;
  const wchar_t* m_pszTime;
};

TEST_F(DynamicValue, SetTypeInstallsTheClassTypeWordAndInitialContentOfEveryCode) {
  // Null texts make the date empty and the time nine '0', the contents the table expects.
  InitialTexts texts(nullptr, nullptr);
  // The date-time code's initial 8 bytes are compared with an initialised CDateTimeBase rather
  // than with the table's zeros.
  CDateTimeBase dtEmpty;
  dtEmpty.InitDate();
  const std::map<int, Row> table = ExpectedTable();
  // All 256 codes are tried, including those the map lacks.
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    CAny v;
    // Every byte is filled with 0xAB first, so any byte __SetType leaves unwritten shows against
    // the expected contents.
    std::memset(v.pbyGetValeur(), 0xAB, kVXValueAreaSize);
    v.__SetType(static_cast<unsigned short>(code), 0);
    auto it = table.find(code);
    if (it == table.end()) {
      EXPECT_EQ(AnyInternClass(v), typeid(CAny_Intern));
      EXPECT_EQ(v.wGetType(), 0);
      continue;
    }
    EXPECT_EQ(AnyInternClass(v), *it->second.pClass);
    EXPECT_EQ(v.wGetType(), it->second.wType);
    if (code == VX_DECIMAL) {
      // A decimal value holds a new object, so only a non-null pointer is checked.
      EXPECT_NE(v.pGetPointeur(), nullptr);
    } else if (code == VX_DATETIME) {
      EXPECT_EQ(AreaBytes(v, 8), std::string(reinterpret_cast<const char*>(&dtEmpty), 8));
    } else {
      EXPECT_EQ(AreaBytes(v, it->second.initial.size()), it->second.initial);
    }
  }
}

TEST_F(DynamicValue, TheFirstWordIsZeroAndNoValueOperationChangesIt) {
  CAny a, b;
  // The first 32-bit word of each object is read before and after the value operations. Swap,
  // assignment and a type change all leave it zero.
  const uint32_t* pa = reinterpret_cast<const uint32_t*>(&a);
  const uint32_t* pb = reinterpret_cast<const uint32_t*>(&b);
  EXPECT_EQ(*pa, 0u);
  a.SetI4(5);
  b.SetR8(2.5);
  a.swap(b);
  a = b;
  b.__SetType(VX_DSTRW, 0);
  EXPECT_EQ(*pa, 0u);
  EXPECT_EQ(*pb, 0u);
}

TEST_F(DynamicValue, SetTypeWithTheCurrentTypeWordKeepsTheContent) {
  CAny v;
  v.SetI4(42);
  // __SetType with the word already in place changes nothing: 42 survives.
  v.__SetType(VX_I4, 0);
  int n = 0;
  EXPECT_EQ(v.nGetINT(&n), 0);
  EXPECT_EQ(n, 42);
}

TEST_F(DynamicValue, SetTypeWithTheSameCodeUnderAFlagReinitialisesAndClearsTheFlags) {
  CAny v;
  v.SetI4(42);
  // The word now differs from VX_I4 by its flags, so __SetType reinitialises: the integer reads 0
  // and the flags are gone.
  v.SetTypeWord(VX_I4 | kVXNullFlag | kVXSecondFlag);
  v.__SetType(VX_I4, 0);
  EXPECT_EQ(v.wGetType(), VX_I4);
  int n = -1;
  EXPECT_EQ(v.nGetINT(&n), 0);
  EXPECT_EQ(n, 0);
}

TEST_F(DynamicValue, SetTypeWithKeepLeavesTheArea) {
  CAny v;
  v.SetI4(7);
  // The second argument 1 keeps the area: the I4 bytes of 7 are read as the UI4 7.
  v.__SetType(VX_UI4, 1);
  long long n = 0;
  EXPECT_EQ(v.nGetINT_64(&n), 0);
  EXPECT_EQ(n, 7);
}

TEST_F(DynamicValue, InitialDateAndTimeTextsFollowTheServersTexts) {
  struct Case {
    const wchar_t* pszDate;
    const wchar_t* pszTime;
    const wchar_t* pszDateText;  // 8 characters at most
    const wchar_t* pszTimeText;  // 9 characters
  };
  // Date texts are cut to 8 characters, and time texts are cut or padded with '0' to 9.
  // "20240131xyz" gives "20240131", "1234" gives "123400000", and "123456789123" gives
  // "123456789". Null and empty give "" and nine zeros.
  const Case cases[] = {
      {nullptr, nullptr, L"", L"000000000"},
      {L"", L"", L"", L"000000000"},
      {L"2024", L"1234", L"2024", L"123400000"},
      {L"20240131xyz", L"123456789123", L"20240131", L"123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.pszDate ? "set" : "null"));
    // Scoped to one case, so its texts are in force only while its four values are made.
    InitialTexts texts(c.pszDate, c.pszTime);
    CAny dw, tw, da, ta;
    dw.__SetType(VX_DATEW, 0);
    tw.__SetType(VX_TIMEW, 0);
    da.__SetType(VX_DATEA, 0);
    ta.__SetType(VX_TIMEA, 0);
    const wchar_t* psz = nullptr;
    dw.pclGetIntern()->nGetPCWSTR(&psz);
    EXPECT_STREQ(psz, c.pszDateText);
    tw.pclGetIntern()->nGetPCWSTR(&psz);
    EXPECT_STREQ(psz, c.pszTimeText);
    const char* pszA = nullptr;
    da.pclGetIntern()->nGetPCASTR(&pszA);
    // The 8-bit text is widened byte by byte to compare it with the wide expectation; the digits
    // are ASCII.
    EXPECT_EQ(std::wstring(c.pszDateText), std::wstring(pszA, pszA + std::strlen(pszA)));
    ta.pclGetIntern()->nGetPCASTR(&pszA);
    EXPECT_EQ(std::wstring(c.pszTimeText), std::wstring(pszA, pszA + std::strlen(pszA)));
  }
}

// Copies carry both flags, except those of the three object classes.
TEST_F(DynamicValue, CopiesKeepTheFlagsExceptForTheObjectClasses) {
  // Counted objects whose references the copies take and give back.
  FakeObjetBase object;
  FakeTabValAny tab;
  struct Case {
    const char* pszName;
    unsigned short wType;
    bool bKeepsFlags;
  };
  const Case cases[] = {
      {"untyped", VX_NONE, true},     {"I4", VX_I4, true},           {"R8", VX_R8, true},
      {"CY", VX_CY, true},            {"DSTRW", VX_DSTRW, true},     {"DSTRA", VX_DSTRA, true},
      {"PSTRW", VX_PSTRW, true},      {"BIN", VX_BIN, true},         {"BUFFER", VX_BUFFER, true},
      {"DATEA", VX_DATEA, true},      {"DECIMAL", VX_DECIMAL, true}, {"MEMOIMG", VX_MEMOIMG, true},
      {"OBJET_BASE", VX_OBJET_BASE, false}, {"kind 141", 141, false}, {"DINO", VX_DINO, false},
      {"TABVALANY", VX_TABVALANY, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    for (unsigned short wFlags : {kVXNullFlag, kVXSecondFlag,
                                  static_cast<unsigned short>(kVXNullFlag | kVXSecondFlag)}) {
      CAny source;
      source.__SetType(c.wType, 0);
      // The object kinds are given an object before copying.
      if (c.wType == VX_OBJET_BASE || c.wType == 141 || c.wType == VX_DINO)
        source.pclGetIntern()->SetValue(&object);
      if (c.wType == VX_TABVALANY) source.pclGetIntern()->SetValue(&tab);
      // The flags are added to whatever word __SetType installed.
      source.SetTypeWord(static_cast<unsigned short>(source.wGetType() | wFlags));
      CAny copy(source);
      EXPECT_EQ(copy.nGetTypeCode(), source.nGetTypeCode());
      // Object kinds lose both flags in the copy; every other kind carries exactly the flags set.
      EXPECT_EQ(copy.wGetType() & (kVXNullFlag | kVXSecondFlag), c.bKeepsFlags ? wFlags : 0);
      EXPECT_EQ(AnyInternClass(copy), AnyInternClass(source));
    }
  }
  // One reference each, the test's own, once every source and copy is gone.
  EXPECT_EQ(object.nRefs, 1);
  EXPECT_EQ(tab.nRefs, 1);
}

TEST_F(DynamicValue, AssignmentReplacesTheContentAndSelfAssignmentKeepsIt) {
  CAny a, b;
  CXYString<wchar_t> s(L"text");
  a.__SetType(VX_DSTRW, 0);
  a.pclGetIntern()->SetValue(&s);
  b.SetI8(-5);
  b = a;
  EXPECT_EQ(b.wGetType(), VX_DSTRW);
  const wchar_t* psz = nullptr;
  b.pclGetIntern()->nGetPCWSTR(&psz);
  EXPECT_STREQ(psz, L"text");
  CAny& same = b;
  // Self-assignment through a reference, after which the text must still read "text".
  b = same;
  b.pclGetIntern()->nGetPCWSTR(&psz);
  EXPECT_STREQ(psz, L"text");
}

TEST_F(DynamicValue, CopiesOfCountedTextsShareOneBuffer) {
  // The count of live counted buffers, compared before and after so that sharing and release both
  // show.
  const int nLiveBefore = Control().nLiveStrBuffers();
  {
    CXYString<char> s("abc");
    CAny a;
    a.__SetType(VX_DSTRA, 0);
    a.pclGetIntern()->SetValue(&s);
    CAny b(a), c;
    c = b;
    // All three values point at s's own buffer, and only one buffer more is live.
    EXPECT_EQ(a.pGetPointeur(), s.pGetData());
    EXPECT_EQ(b.pGetPointeur(), s.pGetData());
    EXPECT_EQ(c.pGetPointeur(), s.pGetData());
    EXPECT_EQ(Control().nLiveStrBuffers(), nLiveBefore + 1);
  }
  // Back to the count from before: the last holder released the buffer.
  EXPECT_EQ(Control().nLiveStrBuffers(), nLiveBefore);
}

TEST_F(DynamicValue, UnshareCopiesASharedTextAndKeepsAnOwnOne) {
  // Both 8-bit and wide texts are tried, and code 148.
  for (unsigned short wType : std::initializer_list<unsigned short>{VX_DSTRA, VX_DSTRW, 148}) {
    SCOPED_TRACE(wType);
    CAny a;
    a.__SetType(wType, 0);
    if (wType == VX_DSTRA) {
      CXYString<char> s("shared");
      a.pclGetIntern()->SetValue(&s);
    } else {
      CXYString<wchar_t> s(L"shared");
      a.pclGetIntern()->SetValue(&s);
    }
    CAny b(a);
    const void* pShared = a.pGetPointeur();
    EXPECT_EQ(b.pGetPointeur(), pShared);
    // a now holds a copy of its own while b keeps the shared buffer. The copy keeps the length, 6
    // for "shared".
    EXPECT_EQ(a.nUnshare(), 0);
    EXPECT_NE(a.pGetPointeur(), pShared);
    EXPECT_EQ(b.pGetPointeur(), pShared);
    unsigned int n = 0;
    a.pclGetIntern()->nGetSTRLEN(&n);
    EXPECT_EQ(n, 6u);
    const void* pOwn = a.pGetPointeur();
    // A buffer a already holds alone is not copied again.
    EXPECT_EQ(a.nUnshare(), 0);
    EXPECT_EQ(a.pGetPointeur(), pOwn);
  }
}

// Values that copy, write and unshare at random behave as independent
// strings (std::string is the model), and give every buffer back.
TEST_F(DynamicValue, CountedTextsActAsIndependentStringsUnderRandomCopiesAndWrites) {
  const int nLiveBefore = Control().nLiveStrBuffers();
  {
    constexpr int kValues = 5;
    std::vector<CAny> values(kValues);
    std::vector<std::string> model(kValues);
    for (CAny& v : values) v.__SetType(VX_DSTRA, 0);
    // A fixed seed makes the 2000 steps the same on every run.
    std::mt19937 random(20261210);
    for (int step = 0; step < 2000; ++step) {
      // i may equal j, so a self-copy and a swap with one's own copy are tried too.
      const int i = static_cast<int>(random() % kValues);
      const int j = static_cast<int>(random() % kValues);
      switch (random() % 5) {
        case 0:  // copy
          values[i] = values[j];
          model[i] = model[j];
          break;
        case 1: {  // write new bytes
          std::string text(random() % 24, 'a');
          for (char& c : text) c = static_cast<char>('a' + random() % 26);
          // Random lengths from 0 to 23 are used, empty texts included.
          values[i].SetValueByte(text.data(), static_cast<unsigned int>(text.size()));
          model[i] = text;
          break;
        }
        case 2:
          ASSERT_EQ(values[i].nUnshare(), 0);
          break;
        case 3: {  // write through the buffer once it is the value's own
          // Written through the pointer only after nUnshare, so no value that shared the buffer
          // sees the 'Z'.
          ASSERT_EQ(values[i].nUnshare(), 0);
          // The pointer may be null for an empty text, in which case the model is left alone.
          char* p = static_cast<char*>(values[i].pGetPointeur());
          if (p != nullptr && !model[i].empty()) {
            p[0] = 'Z';
            model[i][0] = 'Z';
          }
          break;
        }
        case 4: {  // copy construction of a temporary
          CAny copy(values[j]);
          values[i].swap(copy);
          model[i] = model[j];
          break;
        }
      }
      // Every value is checked against the model after every step, so a write leaking into another
      // value is caught at that step.
      for (int k = 0; k < kValues; ++k) {
        const char* psz = nullptr;
        values[k].pclGetIntern()->nGetPCASTR(&psz);
        ASSERT_EQ(std::string(psz), model[k]) << "value " << k << " at step " << step;
      }
    }
  }
  // No buffer is left live once the values are gone.
  EXPECT_EQ(Control().nLiveStrBuffers(), nLiveBefore);
}

TEST_F(DynamicValue, UnshareOfOtherTypesAndEmptyTextsDoesNothing) {
  CAny a;
  a.__SetType(VX_DSTRW, 0);
  // A wide text never given a buffer: nUnshare answers 0 and the pointer stays null.
  EXPECT_EQ(a.nUnshare(), 0);
  EXPECT_EQ(a.pGetPointeur(), nullptr);
  a.SetI4(3);
  // A non-text value is left alone, with answer 0.
  EXPECT_EQ(a.nUnshare(), 0);
}

TEST_F(DynamicValue, UnshareReportsTheAllocatorsFailureAndKeepsTheSharedText) {
  CXYString<char> s("shared");
  CAny a;
  a.__SetType(VX_DSTRA, 0);
  a.pclGetIntern()->SetValue(&s);
  // With the string allocation failing, nUnshare answers nonzero and a keeps the shared buffer.
  // Failing is switched off again right after.
  Control().FailStrAllocationAt(1);
  EXPECT_NE(a.nUnshare(), 0);
  Control().FailStrAllocationAt(0);
  EXPECT_EQ(a.pGetPointeur(), s.pGetData());
}

// *pv made an 8-bit text value holding own in a buffer of its own, its type
// word carrying the second and NULL flags (a text written over it clears
// them).
void MakeFlaggedOwnText(CAny* pv, const std::string& own) {
  // The flags go on after SetValueByte, which clears a value's flags.
  pv->__SetType(VX_DSTRA, 0);
  pv->SetValueByte(own.data(), static_cast<unsigned int>(own.size()));
  pv->SetTypeWord(static_cast<unsigned short>(pv->wGetType() | kVXSecondFlag | kVXNullFlag));
}

// A text written over the value's own buffer: taken only by an 8-bit text
// value that alone holds a buffer with room for it, from bytes outside that
// buffer; then the value reads the new text, terminated, in the same
// buffer, its flags cleared. Anything else leaves the value as it was.
TEST_F(DynamicValue, OverwritingAnOwnTextTakesOnlyABufferItAloneHoldsWithRoom) {
  enum class Source { kOutside, kNull, kInsideOwnBuffer, kEndingInOwnBuffer, kInOwnTerminator };
  struct Case {
    const char* pszName;
    // n is the buffer's capacity plus this: 0 fills the room exactly, and 1 is one byte too many.
    int nLengthLessCapacity;  // the new text's length against the buffer's room
    Source eSource;
    // Whether a second value shares the buffer during the overwrite.
    bool bHeldElsewhere;
    bool bTaken;
  };
  const Case aCases[] = {
      {"a shorter text", -3, Source::kOutside, false, true},
      {"a text that fills the room", 0, Source::kOutside, false, true},
      {"a text one byte too long", 1, Source::kOutside, false, false},
      {"a buffer another value holds", -3, Source::kOutside, true, false},
      {"bytes of the buffer itself", -3, Source::kInsideOwnBuffer, false, false},
      {"bytes that start before the buffer and end in it", -3, Source::kEndingInOwnBuffer, false,
       false},
      {"bytes that start in the buffer's terminator", -3, Source::kInOwnTerminator, false, false},
      {"no bytes", -3, Source::kNull, false, false},
  };
  const std::string own = "the value's own text";
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszName);
    CAny v;
    MakeFlaggedOwnText(&v, own);
    // held shares v's buffer. When the case does not want that, SetI4 drops held's share and v
    // holds the buffer alone.
    CAny held(v);
    if (!c.bHeldElsewhere) held.SetI4(0);
    auto* pby = static_cast<unsigned char*>(v.pGetPointeur());
    const unsigned short wBefore = v.wGetType();
    // The capacity is read from the buffer's own header, so the cases follow whatever room
    // SetValueByte gave.
    const int n = static_cast<int>(StrMemHeader(pby)->nCapacity) + c.nLengthLessCapacity;
    const std::string text(static_cast<size_t>(n), 'x');
    // Refused overlaps are never read: only their places are compared.
    const char* p = c.eSource == Source::kOutside ? text.data()
                    : c.eSource == Source::kNull  ? nullptr
                    : c.eSource == Source::kEndingInOwnBuffer
                        ? reinterpret_cast<const char*>(pby) - 8
                    : c.eSource == Source::kInOwnTerminator
                        ? reinterpret_cast<const char*>(pby) + StrMemHeader(pby)->nCapacity + 1
                        : reinterpret_cast<const char*>(pby) + 1;

    // kInsideOwnBuffer starts one byte into the buffer. kEndingInOwnBuffer starts 8 bytes before
    // it, so with n = capacity - 3 it ends inside. kInOwnTerminator starts one byte past the room.
    EXPECT_EQ(v.bOverwriteOwnText(p, static_cast<unsigned int>(n)), c.bTaken);
    // Taken or not, the value keeps the same buffer.
    EXPECT_EQ(v.pGetPointeur(), pby);
    const char* psz = nullptr;
    v.pclGetIntern()->nGetPCASTR(&psz);
    EXPECT_EQ(std::string(psz), c.bTaken ? text : own);
    // When taken, the word is plain VX_DSTRA with both flags cleared; otherwise it keeps them.
    EXPECT_EQ(v.wGetType(), c.bTaken ? static_cast<unsigned short>(VX_DSTRA) : wBefore);
    if (c.bTaken) {
      EXPECT_EQ(StrMemHeader(pby)->nLength, static_cast<uint32_t>(n));
      // Four zero bytes follow the new text in the buffer.
      EXPECT_EQ(std::memcmp(pby + n, "\0\0\0\0", 4), 0);
    }
    if (c.bHeldElsewhere) {
      held.pclGetIntern()->nGetPCASTR(&psz);
      EXPECT_EQ(std::string(psz), own);
    }
  }
  // An empty text, a value of another type and one without a buffer.
  CAny v;
  v.__SetType(VX_DSTRA, 0);
  v.SetValueByte("abc", 3);
  // A zero length is refused, even with bytes given.
  EXPECT_FALSE(v.bOverwriteOwnText("xyz", 0));
  CAny wide;
  wide.__SetType(VX_DSTRW, 0);
  {
    CXYString<wchar_t> s(L"wide text");
    wide.pclGetIntern()->SetValue(&s);
  }
  // A wide text is refused for an 8-bit source.
  EXPECT_FALSE(wide.bOverwriteOwnText("x", 1));
  CAny empty;
  empty.__SetType(VX_DSTRA, 0);
  // A value without a buffer has nothing to overwrite.
  EXPECT_FALSE(empty.bOverwriteOwnText("x", 1));
}

// A memo's text put back from a store takes exactly what an overwrite
// takes: the same answer and the same value afterwards, for sources on
// either side of the buffer, of its terminator and of its header, texts
// around the buffer's room, buffers held elsewhere and values of other
// kinds.
TEST_F(DynamicValue, PuttingAMemosTextBackTakesWhatAnOverwriteTakes) {
  enum class Source { kOutside, kNull, kFromBuffer, kBeforeBuffer };
  struct Case {
    const char* pszName;
    int nLengthLessCapacity;  // the text's length against the buffer's room
    Source eSource;
    int nAt;  // kFromBuffer: p - buffer; kBeforeBuffer: buffer - (p + n)
    bool bHeldElsewhere;
  };
  const Case aCases[] = {
      {"a shorter text", -3, Source::kOutside, 0, false},
      {"a text that fills the room", 0, Source::kOutside, 0, false},
      {"a text one byte too long", 1, Source::kOutside, 0, false},
      {"no text", INT_MIN, Source::kOutside, 0, false},
      {"a buffer another value holds", -3, Source::kOutside, 0, true},
      {"no bytes", -3, Source::kNull, 0, false},
      {"bytes at the buffer's start", -3, Source::kFromBuffer, 0, false},
      {"bytes inside the buffer", -3, Source::kFromBuffer, 1, false},
      {"bytes in the terminator's first byte", -3, Source::kFromBuffer, INT_MIN, false},
      {"bytes in the terminator's last byte", -3, Source::kFromBuffer, INT_MIN + 3, false},
      {"bytes ending at the buffer's start", 0, Source::kBeforeBuffer, 0, false},
      {"bytes ending one byte into the buffer", 0, Source::kBeforeBuffer, -1, false},
  };
  const std::string own = "the value's own text";
  // Two values alike, one for each road; the text read back from each.
  struct Pair {
    CAny a, b;
    // Copies of a and b, made only for the case in which the buffers are shared.
    CAny heldA, heldB;
  };
  auto Text = [](const CAny& v) {
    const char* psz = nullptr;
    v.pclGetIntern()->nGetPCASTR(&psz);
    return std::string(psz != nullptr ? psz : "");
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszName);
    Pair pair;
    // Both values are made alike, and each is then used by one road.
    for (CAny* pv : {&pair.a, &pair.b}) MakeFlaggedOwnText(pv, own);
    if (c.bHeldElsewhere) {
      pair.heldA = pair.a;
      pair.heldB = pair.b;
    }
    auto* pbyA = static_cast<unsigned char*>(pair.a.pGetPointeur());
    auto* pbyB = static_cast<unsigned char*>(pair.b.pGetPointeur());
    const int nCapacity = static_cast<int>(StrMemHeader(pbyA)->nCapacity);
    // Both sides have the same capacity, so one n serves both.
    ASSERT_EQ(StrMemHeader(pbyB)->nCapacity, static_cast<uint32_t>(nCapacity));
    // A header's sixteen bytes are the most a source before the buffer can
    // read: those cases take a text that fits in them.
    const int n = c.nLengthLessCapacity == INT_MIN ? 0
                  : c.eSource == Source::kBeforeBuffer
                      ? 8
                      : nCapacity + c.nLengthLessCapacity;
    // INT_MIN marks the terminator's first byte, at nCapacity, and INT_MIN + 3 its last, at
    // nCapacity + 3, the terminator being four bytes. Other values are offsets as they stand.
    const int nAt = c.nAt == INT_MIN       ? nCapacity
                    : c.nAt == INT_MIN + 3 ? nCapacity + 3
                                           : c.nAt;
    const std::string text(static_cast<size_t>(n), 'x');
    auto SourceFor = [&](unsigned char* pby) -> const unsigned char* {
      switch (c.eSource) {
        case Source::kOutside: return reinterpret_cast<const unsigned char*>(text.data());
        case Source::kNull: return nullptr;
        case Source::kFromBuffer: return pby + nAt;
        // With n = 8, nAt 0 reads pby - 8 up to pby - 1, and nAt -1 reads pby - 7 up to pby
        // itself.
        case Source::kBeforeBuffer: return pby - n - nAt;
      }
      return nullptr;
    };
    // The overwrite is the reference: the restore must match its answer and its effect.
    const bool bOverwritten = pair.a.bOverwriteOwnText(
        reinterpret_cast<const char*>(SourceFor(pbyA)), static_cast<unsigned int>(n));
    const bool bRestored = pair.b.bRestoreOwnText(SourceFor(pbyB), static_cast<unsigned int>(n));
    EXPECT_EQ(bRestored, bOverwritten);
    EXPECT_EQ(pair.b.wGetType(), pair.a.wGetType());
    EXPECT_EQ(pair.b.pGetPointeur(), pbyB);
    EXPECT_EQ(StrMemHeader(pbyB)->nLength, StrMemHeader(pbyA)->nLength);
    EXPECT_EQ(Text(pair.b).size(), Text(pair.a).size());
    // Before the buffer, each value reads its own neighbouring bytes, which may differ, so only
    // the lengths are compared there.
    if (c.eSource != Source::kBeforeBuffer) {
      EXPECT_EQ(Text(pair.b), Text(pair.a));
    }
    if (bRestored) {
      EXPECT_EQ(std::memcmp(pbyB + n, "\0\0\0\0", 4), 0);
    }
    if (c.bHeldElsewhere) {
      EXPECT_EQ(Text(pair.heldB), own);
    }
  }
  // A value of another type and one without a buffer.
  CAny wide;
  wide.__SetType(VX_DSTRW, 0);
  {
    CXYString<wchar_t> s(L"wide text");
    wide.pclGetIntern()->SetValue(&s);
  }
  // A wide text and a value with no buffer are refused.
  EXPECT_FALSE(wide.bRestoreOwnText(reinterpret_cast<const unsigned char*>("x"), 1));
  CAny empty;
  empty.__SetType(VX_DSTRA, 0);
  EXPECT_FALSE(empty.bRestoreOwnText(reinterpret_cast<const unsigned char*>("x"), 1));
}

// An overwrite whose copy is made by the caller's function: taken whole
// when the function copies, an empty text with its flags kept when it
// declines (never a mix of the old text and the new), and the function
// never given a buffer another value holds.
TEST_F(DynamicValue, AnOverwriteByTheCallersCopyLeavesAnEmptyTextWhenTheCopyDeclines) {
  // Static, so the lambdas below need no capture and convert to the function pointer the case
  // holds.
  static int s_nCalls = 0;
  struct Case {
    const char* pszName;
    bool (*pfnCopy)(char*, const char*, size_t);
    bool bHeldElsewhere;
    bool bTaken;
    // The text the value reads afterwards.
    const char* pszLeft;
  };
  auto Copies = [](char* pOut, const char* p, size_t n) {
    ++s_nCalls;
    std::memcpy(pOut, p, n);
    return true;
  };
  // Copies two bytes and then declines. The value must then read empty, never those two bytes
  // followed by the rest of the old text.
  auto DeclinesAfterTwoBytes = [](char* pOut, const char* p, size_t) {
    ++s_nCalls;
    std::memcpy(pOut, p, 2);
    return false;
  };
  const Case aCases[] = {
      {"a copy made", Copies, false, true, "new text"},
      {"a copy declined", DeclinesAfterTwoBytes, false, false, ""},
      {"a buffer another value holds", Copies, true, false, "the value's own text"},
  };
  const std::string own = "the value's own text";
  const std::string text = "new text";
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszName);
    CAny v;
    MakeFlaggedOwnText(&v, own);
    CAny held(v);
    if (!c.bHeldElsewhere) held.SetI4(0);
    auto* pby = static_cast<unsigned char*>(v.pGetPointeur());
    const unsigned short wBefore = v.wGetType();
    s_nCalls = 0;
    EXPECT_EQ(v.bOverwriteOwnText(text.data(), static_cast<unsigned int>(text.size()), c.pfnCopy),
              c.bTaken);
    // The function runs once when the value holds the buffer alone, and never when another value
    // shares it.
    EXPECT_EQ(s_nCalls, c.bHeldElsewhere ? 0 : 1);
    EXPECT_EQ(v.pGetPointeur(), pby);
    // The flags are kept on a decline and on a refusal; a taken copy leaves plain VX_DSTRA.
    EXPECT_EQ(v.wGetType(), c.bTaken ? static_cast<unsigned short>(VX_DSTRA) : wBefore);
    // The stored length is 0 after a decline, 8 for "new text", and 20 for the value's own text.
    EXPECT_EQ(StrMemHeader(pby)->nLength, std::strlen(c.pszLeft));
    const char* pszRead = nullptr;
    v.pclGetIntern()->nGetPCASTR(&pszRead);
    // A null pointer reads as "(null)", which no case expects.
    EXPECT_EQ(std::string(pszRead != nullptr ? pszRead : "(null)"), c.pszLeft);
    if (c.bHeldElsewhere) {
      const char* psz = nullptr;
      held.pclGetIntern()->nGetPCASTR(&psz);
      EXPECT_EQ(std::string(psz), own);
    }
  }
}

// A copy written into a text the value alone holds reads as a copy made by
// assignment, keeps the value's buffer where it has room, and neither
// shares the source's buffer nor writes over a buffer that another value
// holds too.
TEST_F(DynamicValue, ACopyIntoAnOwnTextWritesItsBufferAndSharesNothing) {
  struct Case {
    const char* pszName;
    std::string own;
    bool bOwnHeldElsewhere;
    std::string other;
    unsigned short wOtherFlags;
    bool bTaken;
    // Checked only when true: a regrown buffer may land anywhere.
    bool bSameBuffer;
  };
  // An empty source and a value without its own buffer are refused, and v is left unchanged.
  const Case aCases[] = {
      {"a shorter text over a longer one", "a longer text", false, "short", 0, true, true},
      {"a longer text regrows the buffer", "ab", false, "a much longer text", 0, true, false},
      {"the source's flags come with it", "own text", false, "flagged", kVXSecondFlag, true,
       true},
      {"a buffer another value holds", "held", true, "other", 0, false, false},
      {"an empty source", "own text", false, "", 0, false, false},
      {"no buffer of its own", "", false, "other", 0, false, false},
  };
  const int nLiveBefore = Control().nLiveStrBuffers();
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszName);
    CAny v, other;
    v.__SetType(VX_DSTRA, 0);
    v.SetValueByte(c.own.data(), static_cast<unsigned int>(c.own.size()));
    // v carries the second flag, so a taken copy must replace its word with other's.
    v.SetTypeWord(static_cast<unsigned short>(v.wGetType() | kVXSecondFlag));
    CAny held(v);
    // SetI4 drops held's share unless the case wants the buffer held twice.
    if (!c.bOwnHeldElsewhere) held.SetI4(0);
    other.__SetType(VX_DSTRA, 0);
    other.SetValueByte(c.other.data(), static_cast<unsigned int>(c.other.size()));
    other.SetTypeWord(static_cast<unsigned short>(other.wGetType() | c.wOtherFlags));
    const void* pOwn = v.pGetPointeur();
    const unsigned short wBefore = v.wGetType();

    EXPECT_EQ(v.bCopyOwnText(other), c.bTaken);
    const char* psz = nullptr;
    v.pclGetIntern()->nGetPCASTR(&psz);
    EXPECT_EQ(std::string(psz), c.bTaken ? c.other : c.own);
    // A taken copy takes other's type word, flags included.
    EXPECT_EQ(v.wGetType(), c.bTaken ? other.wGetType() : wBefore);
    if (c.bSameBuffer) {
      EXPECT_EQ(v.pGetPointeur(), pOwn);
    }
    if (c.bTaken) {
      // A taken copy writes bytes into v's buffer: other's buffer stays unshared.
      EXPECT_NE(v.pGetPointeur(), other.pGetPointeur());
      EXPECT_FALSE(CountedBuffer_bShared(static_cast<unsigned char*>(other.pGetPointeur())));
    }
    // A value that held the buffer before still reads its own text.
    if (c.bOwnHeldElsewhere) {
      held.pclGetIntern()->nGetPCASTR(&psz);
      EXPECT_EQ(std::string(psz), c.own);
    }
    other.pclGetIntern()->nGetPCASTR(&psz);
    EXPECT_EQ(std::string(psz), c.other);
  }
  // Regrown buffers and every copy have been released by the end of the cases.
  EXPECT_EQ(Control().nLiveStrBuffers(), nLiveBefore);
}

// The copy carries the source buffer's flags word (the high marker of a
// text that stands for more) and works for wide texts; texts of another
// type, and values of no text type, are refused.
TEST_F(DynamicValue, ACopyIntoAnOwnTextTakesTheBufferFlagsAndNeedsTheSameTextType) {
  CAny wide, wideOther, narrow;
  {
    CXYString<wchar_t> s(L"wide own text"), t(L"marked");
    // The marker is set on t's buffer, which wideOther then holds.
    ASSERT_EQ(t.nSetFlags(kCountedFlagHighMarker), 0);
    wide.__SetType(VX_DSTRW, 0);
    wide.pclGetIntern()->SetValue(&s);
    wideOther.__SetType(VX_DSTRW, 0);
    wideOther.pclGetIntern()->SetValue(&t);
  }
  narrow.__SetType(VX_DSTRA, 0);
  narrow.SetValueByte("narrow", 6);
  const void* pWide = wide.pGetPointeur();

  // Copies between 8-bit and wide texts are refused both ways.
  EXPECT_FALSE(narrow.bCopyOwnText(wideOther));
  EXPECT_FALSE(wide.bCopyOwnText(narrow));
  ASSERT_TRUE(wide.bCopyOwnText(wideOther));
  // The copy goes into wide's own buffer, flags word included.
  EXPECT_EQ(wide.pGetPointeur(), pWide);
  const wchar_t* psz = nullptr;
  wide.pclGetIntern()->nGetPCWSTR(&psz);
  EXPECT_STREQ(psz, L"marked");
  // The area is read as the counted string it holds, to reach the buffer's flags word.
  EXPECT_EQ(reinterpret_cast<const CXYString<wchar_t>*>(wide.pbyGetValeur())->dwGetFlags(),
            kCountedFlagHighMarker);
  CAny number;
  number.SetI4(5);
  // A value of no text type is refused, even from itself.
  EXPECT_FALSE(number.bCopyOwnText(number));
}

TEST_F(DynamicValue, ChangingTheTypeReleasesWhatTheValueOwned) {
  const int nLiveBefore = Control().nLiveStrBuffers();
  CAny v;
  {
    CXYString<wchar_t> s(L"owned");
    v.__SetType(VX_DSTRW, 0);
    v.pclGetIntern()->SetValue(&s);
  }
  EXPECT_EQ(Control().nLiveStrBuffers(), nLiveBefore + 1);
  v.SetI4(1);
  // SetI4 releases it.
  EXPECT_EQ(Control().nLiveStrBuffers(), nLiveBefore);
  EXPECT_EQ(AnyInternClass(v), typeid(CAny_VXI4));
}

TEST_F(DynamicValue, SwapExchangesBehaviourTypeAndAreaButNotTheFirstWord) {
  CAny a, b;
  CXYString<wchar_t> s(L"swap");
  a.__SetType(VX_DSTRW, 0);
  a.pclGetIntern()->SetValue(&s);
  b.SetI8(1234567890123LL);
  b.SetNull(true);
  a.swap(b);
  EXPECT_EQ(AnyInternClass(a), typeid(CAny_VXI8));
  // The flags travel with the word.
  EXPECT_EQ(a.wGetType(), VX_I8 | kVXNullFlag);
  EXPECT_EQ(AnyInternClass(b), typeid(CAny_VXDSTRW));
  EXPECT_EQ(b.pGetPointeur(), s.pGetData());
  // The flag is cleared before reading, since a flagged value's getters answer 105.
  a.SetNull(false);
  long long n = 0;
  EXPECT_EQ(a.nGetINT_64(&n), 0);
  EXPECT_EQ(n, 1234567890123LL);
}

// --- Typed getters -------------------------------------------------------------

CAny MakeInteger(unsigned short wType, long long n) {
  // Writes 8 bytes whatever the type; the getters read only the type's width.
  CAny v;
  v.__SetType(wType, 0);
  std::memcpy(v.pbyGetValeur(), &n, 8);  // little endian: the low bytes first
  return v;
}

TEST_F(DynamicValue, IntegerGettersWidenEachTypeAsItsSignSays) {
  struct Case {
    unsigned short wType;
    long long nStored;
    int nInt;  // 105 when the getter refuses the type
    // nGetINT's answer is 0, or 105 when it refuses, in which case nInt reads 0. rInt64 and rBits
    // work the same way for their getters.
    int rInt;
    long long nInt64;
    int rInt64;
    unsigned long long nBits;
    int rBits;
  };
  // 0xFFFFFFFF as UI4 does not fit an int, so nGetINT refuses while the 64-bit getters read
  // 4294967295. -1 stored as UI8 is refused by both signed getters, and the bit field gets all
  // ones. Signed types widen with their sign: -2 as I2 gives ~1. VX_UIX reads into an int and a
  // bit field but not through nGetINT_64. VX_BOOL's bit field is refused.
  const Case cases[] = {
      {VX_BOOL, 1, 1, 0, 1, 0, 0, 105},
      {VX_UI1, 255, 255, 0, 255, 0, 255, 0},
      {VX_UI2, 65535, 65535, 0, 65535, 0, 65535, 0},
      {VX_UI4, 0xFFFFFFFFLL, 0, 105, 4294967295LL, 0, 4294967295ULL, 0},
      {VX_UI8, -1, 0, 105, 0, 105, ~0ULL, 0},
      {VX_I1, -1, -1, 0, -1, 0, ~0ULL, 0},
      {VX_I2, -2, -2, 0, -2, 0, ~1ULL, 0},
      {VX_I4, -3, -3, 0, -3, 0, ~2ULL, 0},
      {VX_I8, -4, 0, 105, -4, 0, ~3ULL, 0},
      {VX_UIX, -5, -5, 0, 0, 105, ~4ULL, 0},
      {VX_R8, 0, 0, 105, 0, 105, 0, 105},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wType);
    CAny v = MakeInteger(c.wType, c.nStored);
    // 99 is a sentinel: on a refusal the getter still writes 0.
    int n = 99;
    EXPECT_EQ(v.nGetINT(&n), c.rInt);
    EXPECT_EQ(n, c.nInt);
    long long ll = 99;
    EXPECT_EQ(v.nGetINT_64(&ll), c.rInt64);
    EXPECT_EQ(ll, c.nInt64);
    unsigned long long u = 99;
    EXPECT_EQ(v.nGetBitField_64(u), c.rBits);
    EXPECT_EQ(u, c.nBits);
  }
}

TEST_F(DynamicValue, RealGetterWidensR4AndRefusesOtherTypes) {
  CAny v;
  double d = 1;
  v.SetR4(1.5f);
  // 1.5f widens to 1.5 exactly.
  EXPECT_EQ(v.nGetREAL(&d), 0);
  EXPECT_EQ(d, 1.5);
  v.SetR8(-2.25);
  EXPECT_EQ(v.nGetREAL(&d), 0);
  EXPECT_EQ(d, -2.25);
  v.SetI4(3);
  // An I4 is refused, and d is zeroed.
  EXPECT_EQ(v.nGetREAL(&d), 105);
  EXPECT_EQ(d, 0);
}

TEST_F(DynamicValue, GettersOnFlaggedValuesAnswer105AndZero) {
  // Each flag alone is enough to refuse.
  for (unsigned short wFlag : {kVXNullFlag, kVXSecondFlag}) {
    CAny v;
    v.SetI4(17);
    v.SetTypeWord(VX_I4 | wFlag);
    int n = 5;
    EXPECT_EQ(v.nGetINT(&n), 105);
    EXPECT_EQ(n, 0);
    long long ll = 5;
    EXPECT_EQ(v.nGetINT_64(&ll), 105);
    EXPECT_EQ(ll, 0);
    unsigned long long u = 5;
    EXPECT_EQ(v.nGetBitField_64(u), 105);
    EXPECT_EQ(u, 0u);
    v.SetR8(1.0);
    v.SetTypeWord(VX_R8 | wFlag);
    double d = 5;
    EXPECT_EQ(v.nGetREAL(&d), 105);
    EXPECT_EQ(d, 0);
  }
}

TEST_F(DynamicValue, TypedSettersClearBothFlags) {
  CAny v;
  v.SetI4(1);
  v.SetTypeWord(VX_I4 | kVXNullFlag | kVXSecondFlag);
  // SetI4 leaves the word without flags.
  v.SetI4(2);
  EXPECT_EQ(v.wGetType(), VX_I4);
  v.SetTypeWord(VX_I4 | kVXNullFlag);
  // SetValueByte clears the null flag too. The bytes 09 00 00 00 read as 9.
  v.SetValueByte("\x09\0\0\0", 4);
  EXPECT_EQ(v.wGetType(), VX_I4);
  int n = 0;
  EXPECT_EQ(v.nGetINT(&n), 0);
  EXPECT_EQ(n, 9);
}

TEST_F(DynamicValue, ManipViewGivesTheBufferOfCountedValuesOnly) {
  CXYString<char> s("view");
  CAny v;
  v.__SetType(VX_DSTRA, 0);
  v.pclGetIntern()->SetValue(&s);
  // st is zeroed so that every field read back comes from nGetManipAUB.
  STManipAUB st = {};
  EXPECT_EQ(v.nGetManipAUB(&st), 0);
  EXPECT_EQ(st.pData, reinterpret_cast<unsigned char*>(s.pGetData()));
  EXPECT_EQ(st.nType, VX_DSTRA);
  EXPECT_EQ(st.dwReserved, 0u);
  // The length is the four characters of "view".
  EXPECT_EQ(st.nGetLongueur(), 4);

  CAny empty;
  empty.__SetType(VX_BIN, 0);
  // A BIN value with no bytes answers 0, with a null buffer and its type.
  EXPECT_EQ(empty.nGetManipAUB(&st), 0);
  EXPECT_EQ(st.pData, nullptr);
  EXPECT_EQ(st.nType, VX_BIN);

  CAny number;
  number.SetI4(1);
  // A number is refused, and its buffer is null.
  EXPECT_EQ(number.nGetManipAUB(&st), 105);
  EXPECT_EQ(st.pData, nullptr);
}

// Like every typed getter, the view reads the whole type word: a counted value
// under either flag is not handed out.
TEST_F(DynamicValue, ManipViewOfAFlaggedCountedValueAnswers105AndZeroes) {
  CXYString<wchar_t> wide(L"wide");
  CXYString<char> narrow("narrow");
  const unsigned char abyBytes[3] = {1, 2, 3};
  for (unsigned short wType : std::initializer_list<unsigned short>{VX_DSTRW, VX_DSTRA, VX_BIN, 148, 149}) {
    for (unsigned short wFlag : {kVXNullFlag, kVXSecondFlag}) {
      SCOPED_TRACE(testing::Message() << wType << " flag 0x" << std::hex << wFlag);
      CAny v;
      v.__SetType(wType, 0);
      if (wType == VX_DSTRA)
        v.pclGetIntern()->SetValue(&narrow);
      else if (wType == VX_BIN)
        v.SetValueByte(abyBytes, sizeof abyBytes);
      else
        v.pclGetIntern()->SetValue(&wide);
      v.SetTypeWord(static_cast<unsigned short>(v.wGetType() | wFlag));
      // The fields are filled with nonzero values first, its own address as pData, so every zero
      // read back was written.
      STManipAUB st = {reinterpret_cast<unsigned char*>(&st), 77, 77};
      EXPECT_EQ(v.nGetManipAUB(&st), 105);
      EXPECT_EQ(st.pData, nullptr);
      EXPECT_EQ(st.nType, 0);
      EXPECT_EQ(st.dwReserved, 0u);
    }
  }
}

// The object of kind 141 whose 48th operation answers its processing.
struct FakeTraitement {
// Forty-seven placeholder virtual functions put pTraitement 48th in declaration order.
#define KQ_UNUSED_SLOT(n) \
  virtual void* Unused##n() { return nullptr; }
  KQ_UNUSED_SLOT(1) KQ_UNUSED_SLOT(2) KQ_UNUSED_SLOT(3) KQ_UNUSED_SLOT(4) KQ_UNUSED_SLOT(5)
  KQ_UNUSED_SLOT(6) KQ_UNUSED_SLOT(7) KQ_UNUSED_SLOT(8) KQ_UNUSED_SLOT(9) KQ_UNUSED_SLOT(10)
  KQ_UNUSED_SLOT(11) KQ_UNUSED_SLOT(12) KQ_UNUSED_SLOT(13) KQ_UNUSED_SLOT(14) KQ_UNUSED_SLOT(15)
  KQ_UNUSED_SLOT(16) KQ_UNUSED_SLOT(17) KQ_UNUSED_SLOT(18) KQ_UNUSED_SLOT(19) KQ_UNUSED_SLOT(20)
  KQ_UNUSED_SLOT(21) KQ_UNUSED_SLOT(22) KQ_UNUSED_SLOT(23) KQ_UNUSED_SLOT(24) KQ_UNUSED_SLOT(25)
  KQ_UNUSED_SLOT(26) KQ_UNUSED_SLOT(27) KQ_UNUSED_SLOT(28) KQ_UNUSED_SLOT(29) KQ_UNUSED_SLOT(30)
  KQ_UNUSED_SLOT(31) KQ_UNUSED_SLOT(32) KQ_UNUSED_SLOT(33) KQ_UNUSED_SLOT(34) KQ_UNUSED_SLOT(35)
  KQ_UNUSED_SLOT(36) KQ_UNUSED_SLOT(37) KQ_UNUSED_SLOT(38) KQ_UNUSED_SLOT(39) KQ_UNUSED_SLOT(40)
  KQ_UNUSED_SLOT(41) KQ_UNUSED_SLOT(42) KQ_UNUSED_SLOT(43) KQ_UNUSED_SLOT(44) KQ_UNUSED_SLOT(45)
  KQ_UNUSED_SLOT(46) KQ_UNUSED_SLOT(47)
#undef KQ_UNUSED_SLOT
  virtual void* pTraitement() { return &nMarker; }
  // Its address is what pTraitement answers, so the test can tell that the call was made.
  int nMarker = 0;
};

TEST_F(DynamicValue, ProcessingOfKind141ComesFromThe48thOperation) {
  FakeTraitement object;
  CAny v;
  v.__SetType(141, 0);
  EXPECT_EQ(v.piGetTraitement(), nullptr);  // no object yet
  v.SetPointeur(&object);
  EXPECT_EQ(v.piGetTraitement(), &object.nMarker);
  // Under the null flag no processing is given.
  v.SetTypeWord(141 | kVXNullFlag);
  EXPECT_EQ(v.piGetTraitement(), nullptr);
  v.SetTypeWord(141);
  v.SetPointeur(nullptr);  // not ours to release
  CAny other;
  other.__SetType(108, 0);
  // Code 108 gives no processing.
  EXPECT_EQ(other.piGetTraitement(), nullptr);
}

// --- Raw transfer and BIN casts --------------------------------------------------

TEST_F(DynamicValue, TransferReleasesTheOldContentAndTakesOverTheArea) {
  const int nLiveBefore = Control().nLiveStrBuffers();
  CAny v;
  {
    CXYString<wchar_t> s(L"old");
    v.__SetType(VX_DSTRW, 0);
    v.pclGetIntern()->SetValue(&s);
  }
  // An area that owns a counted buffer of its own.
  unsigned char abyArea[kVXValueAreaSize] = {};
  {
    CXYString<wchar_t> s(L"new");
    CXYString<wchar_t> held(s);
    // The area takes the pointer-sized handle of held's reference.
    std::memcpy(abyArea, &held, sizeof(void*));
    std::memset(static_cast<void*>(&held), 0, sizeof held);  // the area owns that reference now
  }
  // The second flag is set beforehand; the transfer leaves the plain word.
  v.SetTypeWord(VX_DSTRW | kVXSecondFlag);
  v.__TransfertValeurInterne(VX_DSTRW, abyArea);
  EXPECT_EQ(v.wGetType(), VX_DSTRW);
  const wchar_t* psz = nullptr;
  v.pclGetIntern()->nGetPCWSTR(&psz);
  EXPECT_STREQ(psz, L"new");
  // Only "new" stays live: the old text was released and the area's reference taken over.
  EXPECT_EQ(Control().nLiveStrBuffers(), nLiveBefore + 1);
}

TEST_F(DynamicValue, TransferIntoAnObjectValueReleasesTheHeldObject) {
  FakeObjetBase object;
  CAny v;
  v.__SetType(VX_OBJET_BASE, 0);
  v.pclGetIntern()->SetValue(&object);
  // Two references: the test's and v's.
  EXPECT_EQ(object.nRefs, 2);
  unsigned char abyArea[kVXValueAreaSize] = {};
  v.__TransfertValeurInterne(VX_OBJET_BASE, abyArea);
  // The transfer released v's reference, and the zero area leaves no object.
  EXPECT_EQ(object.nRefs, 1);
  EXPECT_EQ(v.pGetPointeur(), nullptr);
}

TEST_F(DynamicValue, TransferOfADecimalTakesTheObjectAndFreesTheOldOne) {
  const int nLive = Control().nLiveDecimals();
  CAny v;
  v.__SetType(VX_DECIMAL, 0);
  IVXDecimal* pNew = gpiVMFactory->pCreateDecimal(0);
  // Two objects are live: v's own from __SetType, and pNew.
  EXPECT_EQ(Control().nLiveDecimals(), nLive + 2);
  unsigned char abyArea[kVXValueAreaSize] = {};
  std::memcpy(abyArea, &pNew, sizeof pNew);
  v.__TransfertValeurInterne(VX_DECIMAL, abyArea);
  EXPECT_EQ(v.pGetPointeur(), pNew);
  // v's old object is freed and pNew is held: one more than before.
  EXPECT_EQ(Control().nLiveDecimals(), nLive + 1);
}

TEST_F(DynamicValue, BinCastsTakeExactlyEightBytes) {
  struct Case {
    int nLength;  // -1: not a BIN value
    int nResult;
  };
  // Only an 8-byte BIN converts, with answer 0; other lengths and non-BIN values answer 104.
  const Case cases[] = {{0, 104}, {7, 104}, {8, 0}, {9, 104}, {-1, 104}};
  const unsigned char aby[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (const Case& c : cases) {
    for (int bDate = 0; bDate < 2; ++bDate) {
      SCOPED_TRACE(testing::Message() << c.nLength << (bDate ? " date-time" : " duration"));
      CAny v;
      if (c.nLength >= 0)
        v.SetBIN(aby, static_cast<unsigned int>(c.nLength));
      else
        v.SetI8(5);
      // The second flag is added so that a refusal is seen to leave the whole word as it was.
      v.SetTypeWord(static_cast<unsigned short>(v.wGetType() | kVXSecondFlag));
      const unsigned short wBefore = v.wGetType();
      const std::string before = AreaBytes(v, 8);
      const int nResult =
          bDate ? v.nCastFrom_BIN_DATEHEURE_To_DATEHEURE() : v.nCastFrom_BIN_DUREE_To_DUREE();
      EXPECT_EQ(nResult, c.nResult);
      if (c.nResult == 0) {
        // On success the word is exactly the target type with the flag cleared, and the first 8
        // bytes become the value.
        EXPECT_EQ(v.wGetType(), bDate ? VX_DATETIME : VX_DUREE);
        EXPECT_EQ(AreaBytes(v, 8), std::string(reinterpret_cast<const char*>(aby), 8));
      } else {
        EXPECT_EQ(v.wGetType(), wBefore);
        EXPECT_EQ(AreaBytes(v, 8), before);
      }
    }
  }
}

// --- DECIMAL objects ---------------------------------------------------------------

TEST_F(DynamicValue, EveryDecimalValueOwnsOneObjectUntilItsTypeChanges) {
  const int nLive = Control().nLiveDecimals();
  {
    CAny a;
    a.__SetType(VX_DECIMAL, 0);
    // One object per decimal value.
    EXPECT_EQ(Control().nLiveDecimals(), nLive + 1);
    CAny b(a), c;
    c = a;
    // Copy and assignment each make their own object, so three are live.
    EXPECT_EQ(Control().nLiveDecimals(), nLive + 3);
    EXPECT_NE(b.pGetPointeur(), a.pGetPointeur());
    EXPECT_NE(c.pGetPointeur(), a.pGetPointeur());
    c.SetI4(1);
    // The type change releases c's object.
    EXPECT_EQ(Control().nLiveDecimals(), nLive + 2);
  }
  EXPECT_EQ(Control().nLiveDecimals(), nLive);
}

TEST_F(DynamicValue, ACopiedDecimalHoldsTheSameNumber) {
  unsigned char abyForm[kVXDecimalFormSize] = {10, 2};  // precision 10, scale 2
  abyForm[2] = 0x39;  // coefficient 12345 = 0x3039: 123.45
  // Low byte first: 0x39, then 0x30.
  abyForm[3] = 0x30;
  CAny a;
  a.__SetType(VX_DECIMAL, 0);
  a.SetValueByte(abyForm, sizeof abyForm);
  CAny b(a);
  unsigned char abyCopy[kVXDecimalFormSize] = {};
  // The copy's form equals the original byte for byte.
  EXPECT_EQ(b.pclGetIntern()->nFillDataBuffer(abyCopy), 0);
  EXPECT_EQ(std::memcmp(abyCopy, abyForm, sizeof abyForm), 0);
  EXPECT_TRUE(b.pclGetIntern()->bIsPositive());
}

TEST_F(DynamicValue, ANegativeDecimalIsNotPositive) {
  unsigned char abyForm[kVXDecimalFormSize];
  std::memset(abyForm, 0xFF, sizeof abyForm);  // coefficient -1
  // Precision 5 and scale 0 over the all-ones coefficient.
  abyForm[0] = 5;
  abyForm[1] = 0;
  CAny v;
  v.__SetType(VX_DECIMAL, 0);
  v.SetValueByte(abyForm, sizeof abyForm);
  EXPECT_FALSE(v.pclGetIntern()->bIsPositive());
}

TEST_F(DynamicValue, AFactoryThatThrowsLeavesTheBaseClassUnderType13) {
  const int nLive = Control().nLiveDecimals();
  CAny v;
  v.SetI4(4);
  Control().FailDecimalCreateAt(1);
  // The factory's failure escapes __SetType.
  EXPECT_THROW(v.__SetType(VX_DECIMAL, 0), CStandInDecimalCreateFailure);
  EXPECT_EQ(AnyInternClass(v), typeid(CAny_Intern));
  // The interior is the base class, yet the type word is already 13.
  EXPECT_EQ(v.wGetType(), VX_DECIMAL);
  EXPECT_EQ(Control().nLiveDecimals(), nLive);
  // The next type change finds nothing to release.
  v.SetI4(1);
  EXPECT_EQ(v.wGetType(), VX_I4);
  EXPECT_EQ(Control().nLiveDecimals(), nLive);
}

TEST_F(DynamicValue, ACopyWhoseDecimalCannotBeMadeFailsWithoutLeaking) {
  const int nLive = Control().nLiveDecimals();
  CAny a;
  a.__SetType(VX_DECIMAL, 0);
  Control().FailDecimalCreateAt(1);
  CAny b;
  // The assignment throws when b's object cannot be made.
  EXPECT_THROW(b = a, CStandInDecimalCreateFailure);
  // Only a's object is live: nothing remains from the failed copy.
  EXPECT_EQ(Control().nLiveDecimals(), nLive + 1);
}

TEST_F(DynamicValue, WithoutAFactoryADecimalValueHoldsNoObjectAndStaysSafe) {
  IVXDecimalFactory* piFactory = gpiVMFactory;
  // The factory is removed for this test and restored at its end.
  gpiVMFactory = nullptr;
  {
    CAny v;
    v.__SetType(VX_DECIMAL, 0);
    EXPECT_EQ(v.pGetPointeur(), nullptr);
    unsigned char abyForm[kVXDecimalFormSize] = {};
    v.SetValueByte(abyForm, sizeof abyForm);
    // There is no object to fill from, so the answer is 105.
    EXPECT_EQ(v.pclGetIntern()->nFillDataBuffer(abyForm), 105);
    CAny copy(v);
    // A copy makes no object either.
    EXPECT_EQ(copy.pGetPointeur(), nullptr);
  }
  gpiVMFactory = piFactory;
}

TEST_F(DynamicValue, AReleaseThatThrowsStillLeavesTheBaseClass) {
  FakeObjetBase object;
  CAny v;
  v.__SetType(VX_OBJET_BASE, 0);
  v.pclGetIntern()->SetValue(&object);
  object.bThrowOnRelease = true;
  // The throwing release escapes the type change.
  EXPECT_THROW(v.__SetType(VX_I4, 0), std::runtime_error);
  // Even so, the value is left with the base class and no pointer.
  EXPECT_EQ(AnyInternClass(v), typeid(CAny_Intern));
  EXPECT_EQ(v.pGetPointeur(), nullptr);
  // The object has only the test's reference left.
  EXPECT_EQ(object.nRefs, 1);
  object.bThrowOnRelease = false;
}

}  // namespace
}  // namespace kqtest
