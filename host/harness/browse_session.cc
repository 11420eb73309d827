/*
 * Runs a text script of table commands against a driver, one command per line, and writes each
 * answer as lines on an output stream: a record as CBatchRowPrinter prints it, "out of range", a
 * number, "found" or "not found", or "error USER NATIVE: message" lines built from the driver's
 * error dump with the connection's password masked. The session keeps the open table, its
 * description and its non-composed items, one context per context ID and one data ID per table
 * name. Commands other than context, open, limit and echo need an open table; _bNeedTable refuses
 * them otherwise. Memo items of a row are read back through the session's own nReadMemo, using the
 * value maker and the global value reader.
 */
#include "host/harness/browse_session.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "host/parser/standin_analysis.h"
#include "host/parser/standin_value_maker.h"
#include "kq230/data_source_description_interface.h"
#include "kq230/na_error_interface.h"
#include "kq230/read_flags.h"

namespace {

// Set through BrowseSetValueReader; while it is null, nReadMemo answers -1 for every memo.
IBrowseValueReader* g_piValueReader = nullptr;



// A whole decimal number of the command line, in the range given.
bool bNumber(const std::string& str, long long llMin, long long llMax, long long* pll) {
  // An empty word is refused here because strtoll would read it as 0.
  if (str.empty()) return false;
  errno = 0;
  char* pEnd = nullptr;
  const long long ll = std::strtoll(str.c_str(), &pEnd, 10);
  // ERANGE catches overflow, and *pEnd must be the terminator, so "12x" fails while "12" passes;
  // the range check then bounds the value, e.g. "-1" fails for context, whose minimum is 0.
  if (errno != 0 || pEnd == nullptr || *pEnd != 0 || ll < llMin || ll > llMax) return false;
  *pll = ll;
  return true;
}

// Masks every occurrence of strSecret in *pstr.
void Mask(std::string* pstr, const std::string& strSecret) {
  // find of an empty string matches at every position, so an empty secret has to mask nothing.
  if (strSecret.empty()) return;
  // The search resumes just past the three stars put in, so the mask is never searched again:
  // "pw=abc;abc" with secret "abc" becomes "pw=***;***".
  for (size_t n = pstr->find(strSecret); n != std::string::npos; n = pstr->find(strSecret, n + 3))
    pstr->replace(n, strSecret.size(), "***");
}

// Dumps end their lines with "\r\n"; the client's lines have no carriage return.
std::vector<std::string> Lines(const std::string& str) {
  std::vector<std::string> aLines;
  std::string strLine;
  std::istringstream in(str);
  // getline splits at '\n' and gives no empty last line for a trailing newline; "a\r\nb\r\n"
  // yields {"a", "b"}.
  while (std::getline(in, strLine)) {
    if (!strLine.empty() && strLine.back() == '\r') strLine.pop_back();
    aLines.push_back(strLine);
  }
  return aLines;
}

}  // namespace

// UTF-8 to wide characters, one code point per wchar_t; a byte 0x80 to 0xBF that starts a
// character becomes U+FFFD.
std::wstring strHostWide(const std::string& str) {
  std::wstring strOut;
  const auto* p = reinterpret_cast<const unsigned char*>(str.c_str());
  const auto* pEnd = p + str.size();
  while (p < pEnd) {
    unsigned int c = *p++;
    // The lead byte says how many continuation bytes follow: 0xF0 to 0xF7 three, from 0xE0 two,
    // from 0xC0 one.
    int nMore = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (c >= 0x80 && nMore == 0) {
      strOut += L'\uFFFD';
      continue;
    }
    // Keeps the lead byte's payload bits (0x1F, 0x0F or 0x07); for "é" (C3 A9) c becomes 0x03,
    // then (0x03 << 6) | 0x29 = 0xE9.
    if (nMore > 0) c &= 0x3Fu >> nMore;
    // Stops at a byte that is no continuation without consuming it, so a cut-short sequence gives
    // U+FFFD and the next byte is decoded on its own.
    for (; nMore > 0 && p < pEnd && (*p & 0xC0) == 0x80; --nMore) c = (c << 6) | (*p++ & 0x3F);
    strOut += nMore == 0 ? static_cast<wchar_t>(c) : L'\uFFFD';
  }
  return strOut;
}

// Wide characters to UTF-8; a null pointer gives an empty string.
std::string strHostUtf8(const wchar_t* psz) {
  std::string str;
  for (; psz != nullptr && *psz != 0; ++psz) {
    unsigned int c = static_cast<unsigned int>(*psz);
    // Surrogate values and values past U+10FFFF are written as U+FFFD.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      str += static_cast<char>(c);
    } else if (c < 0x800) {
      str += static_cast<char>(0xC0 | (c >> 6));
      str += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      str += static_cast<char>(0xE0 | (c >> 12));
      str += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      str += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      str += static_cast<char>(0xF0 | (c >> 18));
      str += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      str += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      str += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return str;
}

// Returns the reader it replaces, so a caller can put it back; the session reads this global at
// each memo read.
IBrowseValueReader* BrowseSetValueReader(IBrowseValueReader* piReader) {
  IBrowseValueReader* piPrevious = g_piValueReader;
  g_piValueReader = piReader;
  return piPrevious;
}

IBrowseValueReader* BrowseGetValueReader() { return g_piValueReader; }

namespace {

// One error of a dump: the main error, or one of the inner errors that
// follow it, each behind a "----- Error N -----" line.
struct _stDumpedError {
  long long llUser = 0;  // "User error code: <n>"
  // bNative records whether a native code line was seen, since 0 may be a real code; without one
  // the base code is shown.
  long long llNative = 0;
  bool bNative = false;
  long long llBase = 0;
  std::vector<std::string> aMessage;  // the lines of its user message
  // The fallback message when the error has no "User message:" block.
  std::string strFirstLine;           // its first line that is not empty
};

// A mark is "----- " and " -----" with something between them, e.g. "----- Error 2 -----"; the
// length over 12 keeps the two ends from overlapping.
bool bSubErrorMark(const std::string& strLine) {
  return strLine.size() > 12 && strLine.rfind("----- ", 0) == 0 &&
         strLine.compare(strLine.size() - 6, 6, " -----") == 0;
}

// The errors of a dump in the order it writes them, the main one first.
std::vector<_stDumpedError> DumpedErrors(const std::string& strDump) {
  // sizeof minus one skips each prefix without its NUL, and strtoll stops at '>', so
  // "EIT_NATIVECODE : <42>" gives 42.
  static const char kNative[] = "EIT_NATIVECODE : <";
  static const char kBase[] = "EIT_BASECODE : <";
  static const char kUser[] = "User error code: ";
  // Starts with one entry so that lines before any mark belong to the main error; each mark
  // appends an entry that takes the lines after it.
  std::vector<_stDumpedError> aErrors(1);
  const std::vector<std::string> aLines = Lines(strDump);
  for (size_t i = 0; i < aLines.size(); ++i) {
    const std::string& strLine = aLines[i];
    if (bSubErrorMark(strLine)) {
      aErrors.emplace_back();
      continue;
    }
    _stDumpedError& st = aErrors.back();
    if (st.strFirstLine.empty() && !strLine.empty()) st.strFirstLine = strLine;
    if (strLine.rfind(kNative, 0) == 0) {
      st.llNative = std::strtoll(strLine.c_str() + sizeof kNative - 1, nullptr, 10);
      st.bNative = true;
    } else if (strLine.rfind(kBase, 0) == 0) {
      st.llBase = std::strtoll(strLine.c_str() + sizeof kBase - 1, nullptr, 10);
    } else if (strLine.rfind(kUser, 0) == 0) {
      st.llUser = std::strtoll(strLine.c_str() + sizeof kUser - 1, nullptr, 10);
    } else if (st.aMessage.empty() && strLine == "User message:") {
      for (size_t j = i + 1; j < aLines.size() && !aLines[j].empty(); ++j)
        st.aMessage.push_back(aLines[j]);
    }
  }
  return aErrors;
}

// "error USER NATIVE: message": the native code, else the database server's
// own code (the driver files a server's refusal under the latter).
std::string strLineOf(long long llUser, const _stDumpedError& st, const std::string& strMessage,
                      const std::string& strSecret) {
  // E.g. user code 12, no native code and base code 7 give "error 12 7: <message>".
  std::string strLine = "error " + std::to_string(llUser) + " " +
                        std::to_string(st.bNative ? st.llNative : st.llBase) + ": " + strMessage;
  // Masking the finished line hides the password wherever it appears in the message.
  Mask(&strLine, strSecret);
  return strLine;
}

}  // namespace

std::string strErrorLine(INAError* piError, const wchar_t* pszSecret, std::string* pstrDump) {
  // A null error object still yields one line of the same shape, with both codes 0.
  if (piError == nullptr) return "error 0 0: the driver gave no error object";
  const std::string strDump = strHostUtf8(piError->pszGetError());
  const std::string strSecret = strHostUtf8(pszSecret);
  // The dump handed back is masked as well, so the log never shows the password.
  if (pstrDump != nullptr) {
    *pstrDump = strDump;
    Mask(pstrDump, strSecret);
  }
  // The main error's own codes: an inner error's are not the main error's.
  const _stDumpedError stMain = DumpedErrors(strDump).front();
  // The first line of the user message, else the first non-empty line; an error with neither gives
  // an empty message.
  const std::string strMessage =
      !stMain.aMessage.empty() ? stMain.aMessage.front() : stMain.strFirstLine;
  return strLineOf(piError->dwGetErrorId(), stMain, strMessage, strSecret);
}

// One "inner error ..." line per error after the main one, in dump order; none when the dump holds
// only the main error.
std::vector<std::string> InnerErrorLines(INAError* piError, const wchar_t* pszSecret) {
  std::vector<std::string> aLines;
  if (piError == nullptr) return aLines;
  const std::vector<_stDumpedError> aErrors = DumpedErrors(strHostUtf8(piError->pszGetError()));
  const std::string strSecret = strHostUtf8(pszSecret);
  for (size_t i = 1; i < aErrors.size(); ++i) {
    // The whole user message: a server's refusal says what the server
    // answered on the line after the driver's own words.
    std::string strMessage;
    // The message lines are joined with single blanks: {"A", "B"} gives "A B".
    for (const std::string& strPart : aErrors[i].aMessage)
      strMessage += (strMessage.empty() ? "" : " ") + strPart;
    if (strMessage.empty()) strMessage = aErrors[i].strFirstLine;
    aLines.push_back("inner " + strLineOf(aErrors[i].llUser, aErrors[i], strMessage, strSecret));
  }
  return aLines;
}

// The printer gets the session itself as its memo source, so memo items of a row are read by
// nReadMemo.
CBrowseSession::CBrowseSession(INADriver* piDriver, INAConnectionDescription* piConnection,
                               std::FILE* pOut, std::FILE* pLog)
    : m_piDriver(piDriver),
      m_piConnection(piConnection),
      m_pOut(pOut),
      m_pLog(pLog),
      m_clPrinter(CBatchRowPrinter::kCodePageWestern, this) {}

// Releases the items, the table and the description that the session still holds.
CBrowseSession::~CBrowseSession() { _Close(); }

// One context per context ID, made on first use and owned by the map; each call sets its data ID
// to the current table's, so a context made under one table serves the next one opened.
INAContext* CBrowseSession::_piContext() {
  std::unique_ptr<CStandInContext>& p = m_mapContexts[m_dwContextID];
  if (p == nullptr) p = std::make_unique<CStandInContext>(m_dwContextID, m_dwDataID);
  p->SetDataID(m_dwDataID);
  return p.get();
}

void CBrowseSession::_Line(const std::string& str) {
  std::fputs(str.c_str(), m_pOut);
  std::fputc('\n', m_pOut);
}

// Returns false so a caller can answer with it directly and the command counts as failed.
bool CBrowseSession::_bRefuse(const std::string& strWhy) {
  _Line("error 0 0: " + strWhy);
  return false;
}

// Writes the main error line and the inner lines to the output, and the whole masked dump to the
// log, each line indented by two blanks.
bool CBrowseSession::_bFailure(INAError* piError) {
  std::string strDump;
  _Line(strErrorLine(piError, m_piConnection->pszGetPassword(), &strDump));
  for (const std::string& strInner : InnerErrorLines(piError, m_piConnection->pszGetPassword()))
    _Line(strInner);
  if (m_pLog != nullptr) {
    std::string strText;
    for (const std::string& strLine : Lines(strDump)) strText += "  " + strLine + "\n";
    // The error's kind (lock, duplicate, NULL ...) is no part of its text.
    const int nKind = piError != nullptr ? static_cast<int>(piError->eGetErrorType()) : -1;
    std::fprintf(m_pLog, "kqhost: the driver's error (kind %d):\n%s", nKind, strText.c_str());
    // Flushed at once so the log lines keep their order against other writers.
    std::fflush(m_pLog);
  }
  return false;
}

bool CBrowseSession::_bTableFailure() { return _bFailure(m_piTable->piGetLastError(_piContext())); }

bool CBrowseSession::_bDriverFailure() { return _bFailure(m_piDriver->piGetLastError()); }

bool CBrowseSession::_bNeedTable() {
  if (m_piTable != nullptr) return true;
  return _bRefuse("no table is open (open TABLE first)");
}

// Reads byte by byte; '\n' or end of input ends a line and a trailing '\r' is dropped. A last line
// without a newline still runs, and the empty line after a final newline does nothing and
// succeeds. Returns the number of failed commands.
int CBrowseSession::nRunAll(std::FILE* pIn) {
  int nFailed = 0;
  std::string strLine;
  for (int c = std::fgetc(pIn);; c = std::fgetc(pIn)) {
    if (c == EOF || c == '\n') {
      if (!strLine.empty() && strLine.back() == '\r') strLine.pop_back();
      if (!bRun(strLine)) ++nFailed;
      strLine.clear();
      if (c == EOF) break;
    } else {
      strLine += static_cast<char>(c);
    }
  }
  return nFailed;
}

bool CBrowseSession::bRun(const std::string& strLine) {
  // The command word, its first argument, and the rest of the line (a
  // searched value may hold blanks).
  size_t n = strLine.find_first_not_of(" \t");
  // Blank lines and lines starting with '#' do nothing and count as successes.
  if (n == std::string::npos || strLine[n] == '#') return true;
  // Takes the characters up to the next blank and moves n to the next non-blank, or to the end.
  auto NextWord = [&strLine, &n]() {
    const size_t nEnd = std::min(strLine.find_first_of(" \t", n), strLine.size());
    std::string strWord = strLine.substr(n, nEnd - n);
    n = strLine.find_first_not_of(" \t", nEnd);
    if (n == std::string::npos) n = strLine.size();
    return strWord;
  };
  const std::string strCommand = NextWord();
  // Where the arguments begin, so echo can repeat them with their blanks.
  const size_t nArguments = n;
  const std::string strArgument = NextWord();
  // The rest keeps its inner blanks: "seek NAME Ann Lee" gives argument "NAME" and rest "Ann Lee".
  std::string strRest = strLine.substr(n);
  // "cache" as the last word of a browse or a seek: read flag 0x2000, the
  // browse on the table cache; "nocache": read flag 0x10000, the browse
  // without a record cache.
  m_nCommandFlags = 0;
  const bool bBrowseOrSeek = strCommand == "first" || strCommand == "last" ||
                             strCommand == "next" || strCommand == "prev" || strCommand == "all" ||
                             strCommand == "allback" || strCommand == "seek" ||
                             strCommand == "seekexact";
  // Only a whole last word counts: "seek NAME Ann cache" seeks "Ann" on the table cache. It is
  // stripped before " lock" is looked for, so it must come after "lock".
  if (bBrowseOrSeek && (strRest == "cache" || (strRest.size() > 6 &&
                                               strRest.compare(strRest.size() - 6, 6, " cache") == 0))) {
    m_nCommandFlags = kReadTableCache;
    strRest.resize(strRest == "cache" ? 0 : strRest.size() - 6);
  } else if (bBrowseOrSeek &&
             (strRest == "nocache" ||
              (strRest.size() > 8 && strRest.compare(strRest.size() - 8, 8, " nocache") == 0))) {
    m_nCommandFlags = kReadNoRecordCache;
    strRest.resize(strRest == "nocache" ? 0 : strRest.size() - 8);
  }
  bool bOk = true;
  bool bOut = false;
  long long ll = 0;
  if (strCommand == "context") {
    // A context ID is any number 0 to UINT_MAX; later commands use that ID's context.
    if (!bNumber(strArgument, 0, UINT_MAX, &ll) || !strRest.empty())
      bOk = _bRefuse("usage: context N");
    else
      m_dwContextID = static_cast<unsigned int>(ll);
  } else if (strCommand == "open") {
    bOk = strArgument.empty() || !strRest.empty() ? _bRefuse("usage: open TABLE")
                                                  : _bOpen(strArgument);
  } else if (strCommand == "close") {
    if (_bNeedTable()) {
      // The session releases the table even when the close fails.
      bOk = m_piTable->bHFerme(_piContext()) ? true : _bTableFailure();
      _Close();
    } else {
      bOk = false;
    }
  } else if (strCommand == "first" || strCommand == "last" || strCommand == "next" ||
             strCommand == "prev") {
    const eNA_PARSEDIRECTION eDirection = strCommand == "first"  ? NA_PARSE_FIRST
                                          : strCommand == "last" ? NA_PARSE_LAST
                                          : strCommand == "next" ? NA_PARSE_NEXT
                                                                 : NA_PARSE_PREVIOUS;
    // "ITEM lock": the read locks the record it reaches.
    if (strArgument.empty() || (!strRest.empty() && strRest != "lock"))
      bOk = _bRefuse("usage: " + strCommand + " ITEM [lock]");
    else
      bOk = _bNeedTable() && _bReadDirection(strHostWide(strArgument), eDirection, &bOut,
                                             strRest.empty() ? NA_LOCK_DEFAULT : NA_LOCK_WRITE);
  } else if (strCommand == "skip") {
    // The minimum is LLONG_MIN + 1 so that _bSkip can negate a backward step without overflow; a
    // step of 0 is refused.
    if (strArgument.empty() || !bNumber(strRest, LLONG_MIN + 1, LLONG_MAX, &ll) || ll == 0)
      bOk = _bRefuse("usage: skip ITEM N (N not 0)");
    else
      bOk = _bNeedTable() && _bSkip(strHostWide(strArgument), ll, &bOut);
  } else if (strCommand == "all" || strCommand == "allback") {
    const bool bForward = strCommand == "all";
    if (strArgument.empty() || !strRest.empty()) {
      bOk = _bRefuse("usage: " + strCommand + " ITEM");
    } else if ((bOk = _bNeedTable())) {
      const std::wstring strItem = strHostWide(strArgument);
      bOk = _bReadDirection(strItem, bForward ? NA_PARSE_FIRST : NA_PARSE_LAST, &bOut);
      // Counts printed rows. With limit 3 the fourth row is printed and then the browse is
      // refused; a limit of 0 sets no bound.
      long long llRows = bOut ? 0 : 1;
      while (bOk && !bOut) {
        bOk = _bReadDirection(strItem, bForward ? NA_PARSE_NEXT : NA_PARSE_PREVIOUS, &bOut);
        if (bOk && !bOut && m_llRowLimit > 0 && ++llRows > m_llRowLimit)
          bOk = _bRefuse("the browse goes on past " + std::to_string(m_llRowLimit) + " rows");
      }
    }
  } else if (strCommand == "limit") {
    // Any number from 0 up; 0 lifts the row limit.
    if (!bNumber(strArgument, 0, LLONG_MAX, &ll) || !strRest.empty())
      bOk = _bRefuse("usage: limit N");
    else
      m_llRowLimit = ll;
  } else if (strCommand == "echo") {
    // Echoes everything from the first argument on, blanks kept; an empty string when there are no
    // arguments.
    _Line(strLine.substr(nArguments));
  } else if (strCommand == "seek" || strCommand == "seekexact") {
    // "seek ITEM VALUE lock" and "seekexact ITEM VALUE lock" lock the record
    // found; the value is what stands before the last blank then.
    std::string strValue = strRest;
    eNA_LOCKTYPE eLock = NA_LOCK_DEFAULT;
    // " lock" counts only at the very end; "seek X lock" keeps "lock" as the value, since the rest
    // has no blank before it.
    const size_t nLock = strValue.rfind(" lock");
    if (nLock != std::string::npos && nLock + 5 == strValue.size()) {
      strValue.resize(nLock);
      eLock = NA_LOCK_WRITE;
    }
    if (strArgument.empty())
      bOk = _bRefuse("usage: " + strCommand + " ITEM VALUE");
    else
      bOk = _bNeedTable() &&
            _bSeek(strHostWide(strArgument), strValue, strCommand == "seek", eLock);
  } else if (strCommand == "recnum") {
    if (!strArgument.empty())
      bOk = _bRefuse("usage: recnum");
    else if ((bOk = _bNeedTable()))
      _Line(std::to_string(m_piTable->llGetRecNum(_piContext())));
  } else if (strCommand == "row") {
    if (!strArgument.empty())
      bOk = _bRefuse("usage: row");
    else
      bOk = _bNeedTable() && _bPrintRecord();
  } else if (strCommand == "read") {
    if (!bNumber(strArgument, LLONG_MIN, LLONG_MAX, &ll) ||
        (!strRest.empty() && strRest != "lock")) {
      bOk = _bRefuse("usage: read N [lock]");
    } else if ((bOk = _bNeedTable())) {
      eNA_LOCKTYPE eLock = NA_LOCK_DEFAULT;
      // bHLit reads by record number; with "lock" it asks for NA_LOCK_WRITE.
      bOk =
          m_piTable->bHLit(_piContext(), ll, strRest.empty() ? NA_LOCK_DEFAULT : NA_LOCK_WRITE,
                           &eLock)
              // The answer is the read's own browse (the empty item's), not
              // that of the item read last: that browse stays where it was.
              ? _bPrintCurrent(L"", true, &bOut)
              : _bTableFailure();
    }
  } else if (strCommand == "save") {
    if (strArgument.empty() || !strRest.empty()) {
      bOk = _bRefuse("usage: save ITEM");
    } else if ((bOk = _bNeedTable())) {
      int nPosition = 0;
      const std::wstring strItem = strHostWide(strArgument);
      // Prints the number of the saved position, which return and free take.
      if (m_piTable->bHSauvePosition(_piContext(), strItem.c_str(), &nPosition, 0))
        _Line(std::to_string(nPosition));
      else
        bOk = _bTableFailure();
    }
  } else if (strCommand == "return") {
    if (!bNumber(strArgument, INT_MIN, INT_MAX, &ll) || !strRest.empty()) {
      bOk = _bRefuse("usage: return N");
    } else if ((bOk = _bNeedTable())) {
      // The driver may name the item of the position here: room for any
      // item name. Without a name the answer is the browse the return
      // restored, which need not be the one read last.
      std::vector<wchar_t> aItem(1024, L'\0');
      // The last element is zeroed afterwards so the name always ends inside the buffer.
      if (m_piTable->bHRetourPosition(_piContext(), static_cast<int>(ll), aItem.data(), 0, 0)) {
        aItem.back() = L'\0';
        const std::wstring strItem(aItem.data());
        // An empty name passes a null item, so the printed record is that of the browse the driver
        // restored.
        bOk = _bPrintCurrent(strItem.empty() ? nullptr : strItem.c_str(), true, &bOut);
      } else {
        bOk = _bTableFailure();
      }
    }
  } else if (strCommand == "free") {
    if (!bNumber(strArgument, INT_MIN, INT_MAX, &ll) || !strRest.empty())
      bOk = _bRefuse("usage: free N");
    else if ((bOk = _bNeedTable()))
      bOk =
          m_piTable->bHLiberePosition(_piContext(), static_cast<int>(ll)) ? true : _bTableFailure();
  } else {
    // The other handlers are tried in this order; each answers whether it took the command and
    // sets bOk; the first to take it ends the search.
    const _stCommand stCommand{strCommand, strArgument, strRest};
    if (!_bRunWriteCommand(stCommand, &bOk) && !_bRunLockCommand(stCommand, &bOk) &&
        !_bRunTransactionCommand(stCommand, &bOk) && !_bRunCountCommand(stCommand, &bOk) &&
        !_bRunQueryCommand(stCommand, &bOk) && !_bRunFilterCommand(stCommand, &bOk))
      bOk = _bRefuse("unknown command \"" + strCommand + "\"");
  }
  // Flushed after each command so every answer is out before the next command runs.
  std::fflush(m_pOut);
  return bOk;
}

bool CBrowseSession::_bOpen(const std::string& strTable) {
  const std::wstring strName = strHostWide(strTable);
  // The same table in another context: the server opens its one table
  // object there too.
  if (m_piTable != nullptr && strName == m_strTable) {
    if (!m_piTable->bHOuvre(_piContext(), _eNA_ACCESS(0), nullptr)) return _bTableFailure();
    return true;
  }
  _Close();
  // The table's own file object: the server never hands one table's file
  // object to another table.
  auto found = m_mapDataIDs.find(strName);
  // A data ID per table name: the first table opened gets 1 and the next 2, and a table opened
  // again gets its old one back.
  if (found == m_mapDataIDs.end())
    found = m_mapDataIDs.emplace(strName, static_cast<unsigned int>(m_mapDataIDs.size() + 1)).first;
  m_dwDataID = found->second;
  m_piSource = m_piDriver->piGetTableDesc(strName.c_str(), m_piConnection);
  // No description: the driver's error is reported and nothing stays open.
  if (m_piSource == nullptr) return _bDriverFailure();
  m_piTable = m_piDriver->piGetTable(m_piConnection, m_piSource);
  if (m_piTable == nullptr) {
    _bDriverFailure();
    _Close();
    return false;
  }
  const int nItems = m_piSource->nGetNumItems();
  // Each item keeps its index in the description, which bGetBLOB takes for memos; null items and
  // composed keys are left out, so the row shows only real columns.
  for (int i = 0; i < nItems; ++i) {
    INAItemDescription* pi = m_piSource->piNAGetItem(static_cast<unsigned int>(i));
    if (pi == nullptr) continue;
    // A composed key is no column of the row.
    if (pi->bIsComposedKey()) {
      pi->nExternalRelease();
      continue;
    }
    m_aItems.push_back({pi, static_cast<unsigned int>(i)});
  }
  // A failed open releases the items, table and description, so no table stays half open.
  if (!m_piTable->bHOuvre(_piContext(), _eNA_ACCESS(0), nullptr)) {
    _bTableFailure();
    _Close();
    return false;
  }
  // The name is set only after success; it is what a later open compares against.
  m_strTable = strName;
  return true;
}

// Also clears the read flags that apply to all reads of the table.
void CBrowseSession::_Close() {
  for (const _stItem& st : m_aItems) st.pi->nExternalRelease();
  m_aItems.clear();
  if (m_piTable != nullptr) m_piTable->nExternalRelease();
  m_piTable = nullptr;
  if (m_piSource != nullptr) m_piSource->nExternalRelease();
  m_piSource = nullptr;
  m_strTable.clear();
  m_nReadFlags = 0;
}

bool CBrowseSession::_bReadDirection(const std::wstring& strItem, eNA_PARSEDIRECTION eDirection,
                                     bool* pbOut, eNA_LOCKTYPE eLockAsked) {
  eNA_LOCKTYPE eLock = NA_LOCK_DEFAULT;
  *pbOut = false;
  // The table's read flags combined with the command's "cache" or "nocache" flag.
  if (!m_piTable->bHLitxxx(_piContext(), strItem.c_str(), eDirection, 0, eLockAsked, &eLock,
                           m_nReadFlags | m_nCommandFlags)) {
    return _bFailedReadOrOut(strItem, pbOut);
  }
  return _bPrintCurrent(strItem.c_str(), true, pbOut);
}

bool CBrowseSession::_bFailedReadOrOut(const std::wstring& strItem, bool* pbOut) {
  // A read past an end may answer 0 without an error: that is no failure.
  int bOut = 0;
  INAError* piError = m_piTable->piGetLastError(_piContext());
  if ((piError == nullptr || piError->dwGetErrorId() == 0) &&
      m_piTable->bHEnDehors(_piContext(), strItem.c_str(), &bOut) && bOut) {
    *pbOut = true;
    _Line("out of range");
    return true;
  }
  return _bTableFailure();
}

bool CBrowseSession::_bSkip(const std::wstring& strItem, long long llStep, bool* pbOut) {
  eNA_LOCKTYPE eLock = NA_LOCK_DEFAULT;
  *pbOut = false;
  const eNA_PARSEDIRECTION eDirection = llStep > 0 ? NA_PARSE_NEXT : NA_PARSE_PREVIOUS;
  // The step's sign picks the direction and its size the count: -3 reads three records back. Only
  // the table's read flags apply here.
  if (!m_piTable->bSkipRecord(_piContext(), strItem.c_str(), eDirection, llStep > 0 ? llStep : -llStep,
                              0, NA_LOCK_DEFAULT, &eLock, m_nReadFlags)) {
    return _bFailedReadOrOut(strItem, pbOut);
  }
  return _bPrintCurrent(strItem.c_str(), true, pbOut);
}

bool CBrowseSession::_bPrintCurrent(const wchar_t* pszItem, bool bSayOut, bool* pbOut) {
  INAContext* piContext = _piContext();
  int bOut = 0;
  // bSayOut false lets a seek print "not found" alone, without "out of range".
  if (!m_piTable->bHEnDehors(piContext, pszItem, &bOut)) return _bTableFailure();
  *pbOut = bOut != 0;
  if (bOut) {
    if (bSayOut) _Line("out of range");
    return true;
  }
  return _bPrintRecord();
}

bool CBrowseSession::_bPrintRecord() {
  CNAZBRecordBase* pclRecord = nullptr;
  if (!m_piTable->bGetRecord(_piContext(), &pclRecord)) return _bTableFailure();
  if (pclRecord == nullptr) return _bRefuse("the driver gave no current record");
  std::vector<INAItemDescription*> aItems;
  // The row's columns follow the session's items, in description order without composed keys.
  for (const _stItem& st : m_aItems) aItems.push_back(st.pi);
  std::string strRow, strError;
  if (!m_clPrinter.bFormatRow(*pclRecord, aItems, &strRow, &strError))
    return _bRefuse("cannot print the record: " + strError);
  _Line(strRow);
  return true;
}

INAItemDescription* CBrowseSession::_piGetItemOfSource(const std::wstring& strItem) {
  // The item returned is the caller's to release.
  return m_piSource != nullptr ? m_piSource->piNAGetItem(strItem.c_str()) : nullptr;
}

bool CBrowseSession::_bMakeItemValue(const std::wstring& strItem, const std::string& strText,
                                     _MadeValues* pMade, CAny** ppValue) {
  *ppValue = nullptr;
  INAItemDescription* piItem = _piGetItemOfSource(strItem);
  // Only a composed key's value is built from components; any other item takes the whole text as
  // one value.
  const bool bComposed = piItem != nullptr && piItem->bIsComposedKey();
  if (piItem != nullptr) piItem->nExternalRelease();
  if (!bComposed) {
    *ppValue = pMade->pclText(strHostWide(strText));
    return *ppValue != nullptr || _bRefuse("the value maker made no value");
  }
  // A composed key's value, from its components as the server builds it.
  std::vector<CAny*> aComponents;
  size_t nFrom = 0;
  for (;;) {
    // The text splits at '|': "Ann|12" gives components "Ann" and "12", and "a||b" has an empty
    // middle one; with no bar, substr takes the rest.
    const size_t nBar = strText.find('|', nFrom);
    CAny* p = pMade->pclText(strHostWide(strText.substr(nFrom, nBar - nFrom)));
    if (p == nullptr) return _bRefuse("the value maker made no value");
    aComponents.push_back(p);
    if (nBar == std::string::npos) break;
    nFrom = nBar + 1;
  }
  // A null value that bHConstruitValCle fills with the key built from the components.
  CAny* pKey = pMade->pclNull();
  if (pKey == nullptr) return _bRefuse("the value maker made no value");
  if (!m_piTable->bHConstruitValCle(_piContext(), pKey, strItem.c_str(),
                                    static_cast<unsigned int>(aComponents.size()),
                                    aComponents.data()))
    return _bTableFailure();
  *ppValue = pKey;
  return true;
}

bool CBrowseSession::_bSeek(const std::wstring& strItem, const std::string& strValue,
                            bool bGeneric, eNA_LOCKTYPE eLock) {
  IStandInValueMaker* piMaker = StandInGetValueMaker();
  if (piMaker == nullptr) return _bRefuse("no value maker: this kqhost cannot make search values");
  _MadeValues clValues(piMaker);
  CAny* pValue = nullptr;
  if (!_bMakeItemValue(strItem, strValue, &clValues, &pValue)) return false;
  INAContext* piContext = _piContext();
  eNA_LOCKTYPE eLockOut = NA_LOCK_DEFAULT;
  // bGeneric is 1 for "seek", 0 for "seekexact".
  if (!m_piTable->bHRecherche(piContext, strItem.c_str(), pValue, bGeneric ? 1 : 0, 0, eLock,
                              &eLockOut, 0, m_nCommandFlags))
    return _bTableFailure();
  bool bOut = false;
  if (!_bPrintCurrent(strItem.c_str(), false, &bOut)) return false;
  int bFound = 0, bEvaluated = 0;
  if (!m_piTable->bEvalHTrouve(piContext, strItem.c_str(), &bFound, &bEvaluated))
    return _bTableFailure();
  // "found" needs both the driver's found flag and a record in range; a record in range is printed
  // before this line.
  _Line(bFound && !bOut ? "found" : "not found");
  return true;
}

int CBrowseSession::nReadMemo(INAItemDescription* piItem, std::string* pstrBytes,
                              std::string* pstrError) {
  IStandInValueMaker* piMaker = StandInGetValueMaker();
  IBrowseValueReader* piReader = BrowseGetValueReader();
  if (piMaker == nullptr || piReader == nullptr) {
    *pstrError = "no value maker or reader: this kqhost cannot read memos";
    return -1;
  }
  unsigned int nIndex = 0;
  // Finds the item's index in the description, which bGetBLOB takes.
  for (const _stItem& st : m_aItems)
    if (st.pi == piItem) nIndex = st.nIndex;
  CAny* pValue = piMaker->pclNew(StandInValue::Null());
  if (pValue == nullptr) {
    *pstrError = "the value maker made no value";
    return -1;
  }
  int nResult = -1;
  if (!m_piTable->bGetBLOB(_piContext(), nIndex, pValue)) {
    *pstrError =
        strErrorLine(m_piTable->piGetLastError(_piContext()), m_piConnection->pszGetPassword());
  } else {
    nResult = piReader->nReadBytes(pValue, pstrBytes);
    if (nResult < 0) *pstrError = "the memo's value has no text or binary form";
  }
  // The value is deleted on both paths once it has been made.
  piMaker->Delete(pValue);
  return nResult;
}
