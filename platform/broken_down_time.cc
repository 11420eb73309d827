/*
 * CXTime holds a broken-down calendar time, a C tm plus a separate millisecond count, and converts
 * it to and from Unix seconds, SYSTEMTIME and FILETIME structures, DOS date and time words, and
 * fixed-width digit texts such as YYYYMMDD and HHMMSSmmm. Setters fill m_tm and m_nMilli directly
 * and leave tm_wday and tm_yday at -1 where they are not known; a conversion that fails falls back
 * to SetTo0. The Min and Max text setters turn a partial text into the first instant it covers and
 * the first instant after it, so a prefix can bound a range. Conversions through mktime,
 * localtime_r and timegm use the process's time zone and may normalize m_tm in place.
 */
#include "platform/broken_down_time.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "core/message_formatting.h"
#include "core/wide_string.h"

// Days per month for a common year; nGetDayInMonth adds February's leap day.
const int CXTime::tabMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

namespace {

// The number written by the n characters at p (fewer when the text ends
// first), read as the C library's strtol / wcstol reads it.
long ReadPart(const wchar_t* p, int n) {
  // The copy is cut at n characters, at 15, or at the text's end, so strtol sees only this part.
  // For example, "20240315" with n = 4 reads 2024. A part with no leading digits reads 0.
  wchar_t sz[16];
  int i = 0;
  for (; i < n && i < 15 && p[i] != 0; ++i) sz[i] = p[i];
  sz[i] = 0;
  return std::wcstol(sz, nullptr, 10);
}
long ReadPart(const char* p, int n) {
  char sz[16];
  int i = 0;
  for (; i < n && i < 15 && p[i] != 0; ++i) sz[i] = p[i];
  sz[i] = 0;
  return std::strtol(sz, nullptr, 10);
}

template <class T>
size_t TextLength(const T* p) {
  size_t n = 0;
  while (p[n] != 0) ++n;
  return n;
}

// Month 0 or less becomes January and day 0 or less becomes the 1st; values above the calendar's
// range pass through unchanged.
int MonthIndex(long nMonth) { return nMonth <= 0 ? 0 : static_cast<int>(nMonth - 1); }
int DayOfMonth(long nDay) { return nDay <= 0 ? 1 : static_cast<int>(nDay); }

// A part of a partial text: n characters from p, completed with the digit 0
// up to nWidth digits, read as a number.
long ReadCompleted(const wchar_t* p, int n, int nWidth) {
  // Missing trailing digits become zeros, so a prefix reads as the smallest value it begins. For
  // example, hour text "1" with width 2 becomes "10", and year text "2" with width 4 becomes
  // "2000".
  wchar_t sz[8];
  int i = 0;
  for (; i < n && i < nWidth; ++i) sz[i] = p[i];
  for (; i < nWidth; ++i) sz[i] = L'0';
  sz[nWidth] = 0;
  return std::wcstol(sz, nullptr, 10);
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The highest digit the position nPos of a partial time (HHMMSSmmm) allows,
// given the digits before it.
int MaxTimeDigit(const wchar_t* psz, int nPos) {
  // Positions 0 and 1 are the hour (tens up to 2, units up to 3 under a tens of 2), and positions
  // 2 and 4 are the tens of minutes and seconds (up to 5). Units and milliseconds go up to 9.
  switch (nPos) {
    case 0:
      return 2;
    case 1:
      return psz[0] == L'2' ? 3 : 9;
    case 2:
    case 4:
      return 5;
    default:
      return 9;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and setting

CXTime::CXTime() : m_tm() { SetTo0(); }

CXTime::~CXTime() = default;

CXTime::CXTime(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond, int nIsDst)
    : m_tm() {
  SetTime(nYear, nMonth, nDay, nHour, nMinute, nSecond, nIsDst);
}

CXTime::CXTime(const _SYSTEMTIME& st, int nIsDst) : m_tm() { SetTime(st, nIsDst); }

CXTime::CXTime(unsigned short wDosDate, unsigned short wDosTime, int nIsDst) : m_tm() {
  SetTime(wDosDate, wDosTime, nIsDst);
}

CXTime::CXTime(long t) : m_tm() { SetTime(t); }

CXTime::CXTime(const _FILETIME& ft, int nIsDst) : m_tm() { SetTime(ft, nIsDst); }

CXTime& CXTime::operator=(long t) {
  SetTime(t);
  return *this;
}

// Year 0, January 1st, 00:00:00.000, with weekday and day of year unknown; tm_isdst keeps whatever
// it held.
void CXTime::SetTo0() {
  m_tm.tm_sec = 0;
  m_tm.tm_min = 0;
  m_tm.tm_hour = 0;
  m_tm.tm_mday = 1;
  m_tm.tm_mon = 0;
  m_tm.tm_year = -1900;
  m_tm.tm_wday = -1;
  m_tm.tm_yday = -1;
  m_nMilli = 0;
}

void CXTime::SetTime(const CXTime& other) { *this = other; }

// The fields are stored without normalization: 25 hours or 61 minutes stay as given until mktime
// or timegm reads them.
void CXTime::SetTime(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond,
                     int nIsDst) {
  m_tm.tm_year = nYear - 1900;
  m_tm.tm_mon = MonthIndex(nMonth);
  m_tm.tm_mday = DayOfMonth(nDay);
  m_tm.tm_hour = nHour;
  m_tm.tm_min = nMinute;
  m_tm.tm_sec = nSecond;
  m_tm.tm_isdst = nIsDst;
  m_tm.tm_wday = -1;
  m_tm.tm_yday = -1;
  m_nMilli = 0;
}

// The weekday is taken from the structure, but the day of year is left unknown.
void CXTime::_SetFromSystemTime(const _SYSTEMTIME& st) {
  m_tm.tm_year = st.wYear - 1900;
  m_tm.tm_mon = st.wMonth - 1;
  m_tm.tm_mday = st.wDay;
  m_tm.tm_hour = st.wHour;
  m_tm.tm_min = st.wMinute;
  m_tm.tm_sec = st.wSecond;
  m_tm.tm_wday = st.wDayOfWeek;
  m_tm.tm_yday = -1;
  m_nMilli = st.wMilliseconds;
}

void CXTime::SetTime(const _SYSTEMTIME& st, int nIsDst) {
  _SetFromSystemTime(st);
  m_tm.tm_isdst = nIsDst;
}

// The DOS time packs seconds/2 in bits 0-4, minutes in 5-10 and hours in 11-15. The date packs the
// day in bits 0-4, the month in 5-8 and years since 1980 in 9-15, hence +80 for tm_year. For
// example, date 22639 and time 25692 give 2024-03-15 12:34:56.
void CXTime::SetTime(unsigned short wDosDate, unsigned short wDosTime, int nIsDst) {
  m_tm.tm_sec = (wDosTime & 31) * 2;
  m_tm.tm_min = (wDosTime >> 5) & 63;
  m_tm.tm_hour = (wDosTime >> 11) & 31;
  m_tm.tm_mday = wDosDate & 31;
  m_tm.tm_mon = ((wDosDate >> 5) & 15) - 1;
  m_tm.tm_year = (wDosDate >> 9) + 80;
  m_tm.tm_isdst = nIsDst;
  m_tm.tm_wday = -1;
  m_tm.tm_yday = -1;
  m_nMilli = 0;
}

// The tm is copied as is, weekday and day of year included; only the milliseconds are cleared.
void CXTime::SetTime(const tm& stTm) {
  m_tm = stTm;
  m_nMilli = 0;
}

// A value of -1 is taken as a failed time, as mktime reports one, and gives the zero time rather
// than one second before the epoch.
void CXTime::SetTime(long t) {
  time_t tt = static_cast<time_t>(t);
  if (t == -1 || localtime_r(&tt, &m_tm) == nullptr) {
    SetTo0();
    return;
  }
  m_nMilli = 0;
}

void CXTime::SetUTCTime(long t) {
  time_t tt = static_cast<time_t>(t);
  if (t == -1 || gmtime_r(&tt, &m_tm) == nullptr) {
    SetTo0();
    return;
  }
  m_nMilli = 0;
}

// The FILETIME is moved to local time before being broken down, so the fields are local; nIsDst is
// stored as given, not derived.
void CXTime::SetTime(const _FILETIME& ft, int nIsDst) {
  _FILETIME ftLocal;
  _SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&ft, &ftLocal) || !FileTimeToSystemTime(&ftLocal, &st)) {
    SetTo0();
    return;
  }
  _SetFromSystemTime(st);
  m_tm.tm_isdst = nIsDst;
}

// dwMilli counts milliseconds since midnight. For example, 45296789 gives 12 hours, 2096789 left,
// then 34 minutes, then 56 seconds and 789 ms. Month 0 and day 0 become January and the 1st.
void CXTime::_SetFromDateTimeFields(int nYear, int nMonth, int nDay, unsigned int dwMilli) {
  SetTo0();
  m_tm.tm_year = nYear - 1900;
  m_tm.tm_mon = nMonth == 0 ? 0 : nMonth - 1;
  m_tm.tm_mday = nDay == 0 ? 1 : nDay;
  m_tm.tm_hour = static_cast<int>(dwMilli / 3600000u);
  m_tm.tm_min = static_cast<int>(dwMilli % 3600000u / 60000u);
  m_tm.tm_sec = static_cast<int>(dwMilli % 60000u / 1000u);
  m_nMilli = static_cast<int>(dwMilli % 1000u);
}

// tm_isdst -1 leaves the daylight-saving choice to mktime when these fields are later turned into
// seconds.
void CXTime::SetFromUTCTime() {
  _SYSTEMTIME st = {};
  ::GetSystemTime(&st);
  _SetFromSystemTime(st);
  m_tm.tm_isdst = -1;
}

void CXTime::SetFromLocalTime() {
  _SYSTEMTIME st = {};
  ::GetLocalTime(&st);
  _SetFromSystemTime(st);
  m_tm.tm_isdst = -1;
}

// ---------------------------------------------------------------------------
// Reading out

void CXTime::GetAsSystemTime(_SYSTEMTIME& st, const tm& stTm) {
  st.wYear = static_cast<unsigned short>(stTm.tm_year + 1900);
  st.wMonth = static_cast<unsigned short>(stTm.tm_mon + 1);
  st.wDayOfWeek = static_cast<unsigned short>(stTm.tm_wday);
  st.wDay = static_cast<unsigned short>(stTm.tm_mday);
  st.wHour = static_cast<unsigned short>(stTm.tm_hour);
  st.wMinute = static_cast<unsigned short>(stTm.tm_min);
  st.wSecond = static_cast<unsigned short>(stTm.tm_sec);
  st.wMilliseconds = 0;
}

int CXTime::bGetAsSystemTime(_SYSTEMTIME& st) const {
  GetAsSystemTime(st, m_tm);
  st.wMilliseconds = static_cast<unsigned short>(m_nMilli);
  return 1;
}

// The fields are read as local time and converted to UTC before packing, so the FILETIME is a UTC
// count; it returns 0 if that conversion fails.
int CXTime::bGetAsFileTime(_FILETIME& ft) const {
  _SYSTEMTIME stLocal;
  _SYSTEMTIME stUTC = {};
  bGetAsSystemTime(stLocal);
  if (!bLocalVersUTC(&stLocal, &stUTC)) return 0;
  SystemTimeToFileTime(&stUTC, &ft);
  return 1;
}

// mktime may rewrite m_tm (carrying out-of-range fields, filling weekday and day of year), which
// is why this is not const.
long CXTime::nGetTime32_t() { return s_nGetTime_t(m_tm); }

long CXTime::s_nGetTime_t(tm& stTm) { return static_cast<long>(mktime(&stTm)); }

long CXTime::nGetTime32_t_UTC() { return s_nGetTime_t_UTC(m_tm); }

long CXTime::s_nGetTime_t_UTC(tm& stTm) { return static_cast<long>(timegm(&stTm)); }

// Reads the current UTC fields back as local standard time. The difference is the zone's offset
// east of UTC in seconds, for example 3600 for UTC+1. It returns 0 if the current time cannot be
// broken down.
long CXTime::__s_nGetOffsetMkTime() {
  time_t now = time(nullptr);
  tm stUTC;
  if (gmtime_r(&now, &stUTC) == nullptr) return 0;
  stUTC.tm_isdst = 0;
  return static_cast<long>(now - mktime(&stUTC));
}

// mktime is given a copy because it rewrites its argument. If the result cannot be broken down,
// stUTC is left untouched.
void CXTime::Local2UTC(const tm& stLocal, tm& stUTC) {
  tm stCopy = stLocal;
  time_t t = mktime(&stCopy);
  tm stOut;
  if (gmtime_r(&t, &stOut) != nullptr) stUTC = stOut;
}

void CXTime::UTC2Local(const tm& stUTC, tm& stLocal) {
  tm stCopy = stUTC;
  time_t t = timegm(&stCopy);
  tm stOut;
  if (localtime_r(&t, &stOut) != nullptr) stLocal = stOut;
}

// FILETIME counts 100-nanosecond ticks, so seconds are multiplied by 10,000,000 and shifted by
// kFileTimeEpoch, the tick count of Unix second 0.
_FILETIME CXTime::UnixTimeToFileTime(long t) {
  return U64ToFileTime(static_cast<unsigned long long>(static_cast<long long>(t) * 10000000LL +
                                                       static_cast<long long>(kFileTimeEpoch)));
}

// The division truncates toward zero, dropping any part of a second; times before the Unix epoch
// come out negative.
long long CXTime::FileTimeToUnixTime(const _FILETIME& ft) {
  return (static_cast<long long>(FileTimeToU64(ft)) - static_cast<long long>(kFileTimeEpoch)) /
         10000000LL;
}

// A failed conversion returns 0, the same as the epoch itself.
long long CXTime::SystemTimeToUnixTime(const _SYSTEMTIME& st) {
  _FILETIME ft;
  if (!SystemTimeToFileTime(&st, &ft)) return 0;
  return FileTimeToUnixTime(ft);
}

void CXTime::UnixTimeToSystemTime(long t, _SYSTEMTIME& st) {
  _FILETIME ft = UnixTimeToFileTime(t);
  FileTimeToSystemTime(&ft, &st);
}

long CXTime::nGetCurrentTime() { return static_cast<long>(time(nullptr)); }

void CXTime::nGetCurrentTime(_SYSTEMTIME* pst) { ::GetSystemTime(pst); }

void CXTime::GetLocalTime(_SYSTEMTIME* pst) { ::GetLocalTime(pst); }

int CXTime::bSetLocalTime(_SYSTEMTIME* pst) { return ::SetLocalTime(pst); }

int CXTime::bInitLocalTime() const {
  _SYSTEMTIME st;
  bGetAsSystemTime(st);
  return ::SetLocalTime(&st);
}

// ---------------------------------------------------------------------------
// Calendar

int CXTime::bBissextile(int nYear) {
  // This is the Gregorian rule: 2024 and 2000 are leap years, and 1900 is not.
  return (nYear % 4 == 0 && nYear % 100 != 0) || nYear % 400 == 0;
}

// Returns -1 for a month outside 1 to 12, which the day-digit checks of bSetVXDateTimeMax treat as
// "cannot grow".
int CXTime::nGetDayInMonth(int nYear, int nMonth) {
  if (nMonth < 1 || nMonth > 12) return -1;
  if (nMonth == 2) return bBissextile(nYear) ? 29 : 28;
  return tabMonth[nMonth - 1];
}

namespace {

// Year and month of a language date text, as the calendar statics read them.
void DateTextYearMonth(const wchar_t* pszDate, int* pnYear, int* pnMonth) {
  // Year and month are completed with zeros. "2024" gives 2024 and January, "202" gives 2020,
  // "20241" gives month 10, and a month reading 0 becomes January.
  if (pszDate == nullptr) pszDate = L"";
  size_t n = TextLength(pszDate);
  *pnYear = static_cast<int>(ReadCompleted(pszDate, static_cast<int>(n < 4 ? n : 4), 4));
  long nMonth = 0;
  if (n > 4) nMonth = ReadCompleted(pszDate + 4, static_cast<int>(n - 4 < 2 ? n - 4 : 2), 2);
  *pnMonth = nMonth == 0 ? 1 : static_cast<int>(nMonth);
}

}  // namespace

int CXTime::bBissextile(const wchar_t* pszDate) {
  int nYear, nMonth;
  DateTextYearMonth(pszDate, &nYear, &nMonth);
  return bBissextile(nYear);
}

int CXTime::nGetDayInMonth(const wchar_t* pszDate) {
  int nYear, nMonth;
  DateTextYearMonth(pszDate, &nYear, &nMonth);
  return nGetDayInMonth(nYear, nMonth);
}

// ---------------------------------------------------------------------------
// Comparison

int CXTime::snCompare(const tm* pA, const tm* pB) {
  // Only the calendar fields are compared; isdst, weekday and day of year are ignored. The sign of
  // the first differing field decides, and the milliseconds are left to the operators.
  if (pA->tm_year != pB->tm_year) return pA->tm_year - pB->tm_year;
  if (pA->tm_mon != pB->tm_mon) return pA->tm_mon - pB->tm_mon;
  if (pA->tm_mday != pB->tm_mday) return pA->tm_mday - pB->tm_mday;
  if (pA->tm_hour != pB->tm_hour) return pA->tm_hour - pB->tm_hour;
  if (pA->tm_min != pB->tm_min) return pA->tm_min - pB->tm_min;
  return pA->tm_sec - pB->tm_sec;
}

// Equal up to the second, the milliseconds decide.
bool CXTime::operator>(const CXTime& other) const {
  int n = snCompare(&m_tm, &other.m_tm);
  return n != 0 ? n > 0 : m_nMilli > other.m_nMilli;
}

bool CXTime::operator>=(const CXTime& other) const {
  int n = snCompare(&m_tm, &other.m_tm);
  return n != 0 ? n > 0 : m_nMilli >= other.m_nMilli;
}

// ---------------------------------------------------------------------------
// Texts out

int CXTime::Format(const wchar_t* pszPattern, wchar_t* pszOut) const {
  // pszOut must hold kFormatBufferSize wide characters. wcsftime returns 0 when the result does
  // not fit, and the buffer's content is then not defined, hence the reset.
  size_t n = wcsftime(pszOut, kFormatBufferSize, pszPattern, &m_tm);
  if (n == 0) pszOut[0] = 0;  // does not fit (or empty): the empty text
  return static_cast<int>(n);
}

int CXTime::Format(const wchar_t* pszPattern, CTString& clOut) const {
  wchar_t sz[kFormatBufferSize];
  int n = Format(pszPattern, sz);
  clOut.Set(sz);
  return n;
}

// The language's texts hold the year in four digits: wcsftime's %Y writes
// a year below 1000 in fewer ("0" for year 0), which shifts every digit
// after it, so the date part is written here.
void CXTime::GetVXDate(CTString& clOut) const {
  clOut.printf(L"%04d%02d%02d", _nYear(), _nMonth(), m_tm.tm_mday);
}
void CXTime::GetVXTimeHHMMSS(CTString& clOut) const { Format(L"%H%M%S", clOut); }
void CXTime::GetVXTimeHHMM(CTString& clOut) const { Format(L"%H%M", clOut); }
// For example, "20240315 123456".
void CXTime::GetVXTimeAAAAMMJJ_HHMMSS(CTString& clOut) const {
  GetVXDate(clOut);
  clOut.AddPrintf(L" %02d%02d%02d", m_tm.tm_hour, m_tm.tm_min, m_tm.tm_sec);
}

void CXTime::GetVXTimeHHMMSSCCm(CTString& clOut) const {
  Format(L"%H%M%S", clOut);
  clOut.AddPrintf(L"%03d", m_nMilli);
}

// For example, "20240315123456789", all seventeen digits run together.
void CXTime::GetVXTimeAAAAMMJJHHMMSSCCm(CTString& clOut) const {
  GetVXDate(clOut);
  clOut.AddPrintf(L"%02d%02d%02d%03d", m_tm.tm_hour, m_tm.tm_min, m_tm.tm_sec, m_nMilli);
}

void CXTime::GetVXDate(wchar_t* pszOut) const {
  sznwprintfWin(pszOut, kVXDateBufferSize - 1, L"%04d%02d%02d", _nYear(), _nMonth(), m_tm.tm_mday);
}

void CXTime::GetVXDate(char* pszOut) const {
  sznprintf(pszOut, kVXDateBufferSize - 1, "%04d%02d%02d", _nYear(), _nMonth(), m_tm.tm_mday);
}

void CXTime::GetVXTime(wchar_t* pszOut) const {
  sznwprintfWin(pszOut, kVXTimeBufferSize - 1, L"%02d%02d%02d%03d", m_tm.tm_hour, m_tm.tm_min,
                m_tm.tm_sec, m_nMilli);
}

void CXTime::GetVXTime(char* pszOut) const {
  sznprintf(pszOut, kVXTimeBufferSize - 1, "%02d%02d%02d%03d", m_tm.tm_hour, m_tm.tm_min,
            m_tm.tm_sec, m_nMilli);
}

void CXTime::GetVXTimeReadableSS(CTString& clOut) const {
  clOut.printf(L"%02d/%02d/%04d %02d:%02d:%02d", m_tm.tm_mday, _nMonth(), _nYear(), m_tm.tm_hour,
               m_tm.tm_min, m_tm.tm_sec);
}

void CXTime::GetVXTimeReadable(CTString& clOut) const {
  clOut.printf(L"%02d/%02d/%04d %02d:%02d:%02d,%03d", m_tm.tm_mday, _nMonth(), _nYear(),
               m_tm.tm_hour, m_tm.tm_min, m_tm.tm_sec, m_nMilli);
}

namespace {
const wchar_t kOdbcTimeStamp[] = L"{ts '%04d-%02d-%02d %02d:%02d:%02d.%03d'}";
const wchar_t kOdbcDate[] = L"{d '%04d-%02d-%02d'}";
const wchar_t kOdbcTime[] = L"{t '%02d:%02d:%02d.%03d'}";
}  // namespace

// For example, "20240315 12:34:56.789".
void CXTime::FormatToSQLServerTimeStamp(wchar_t* pszOut) const {
  sznwprintfWin(pszOut, kSQLServerTimeStampSize - 1, L"%04d%02d%02d %02d:%02d:%02d.%03d", _nYear(),
                _nMonth(), m_tm.tm_mday, m_tm.tm_hour, m_tm.tm_min, m_tm.tm_sec, m_nMilli);
}

// These are the ODBC escape forms: {ts '2024-03-15 12:34:56.789'}, {d '2024-03-15'} and {t
// '12:34:56.789'}.
void CXTime::FormatToOdbcTimeStamp(wchar_t* pszOut) const {
  sznwprintfWin(pszOut, kOdbcTimeStampSize - 1, kOdbcTimeStamp, _nYear(), _nMonth(), m_tm.tm_mday,
                m_tm.tm_hour, m_tm.tm_min, m_tm.tm_sec, m_nMilli);
}

void CXTime::FormatToOdbcTimeStamp(CTString& clOut) const {
  clOut.printf(kOdbcTimeStamp, _nYear(), _nMonth(), m_tm.tm_mday, m_tm.tm_hour, m_tm.tm_min,
               m_tm.tm_sec, m_nMilli);
}

void CXTime::FormatToOdbcDate(wchar_t* pszOut) const {
  sznwprintfWin(pszOut, kOdbcDateSize - 1, kOdbcDate, _nYear(), _nMonth(), m_tm.tm_mday);
}

void CXTime::FormatToOdbcDate(CTString& clOut) const {
  clOut.printf(kOdbcDate, _nYear(), _nMonth(), m_tm.tm_mday);
}

void CXTime::FormatToOdbcTime(wchar_t* pszOut) const {
  sznwprintfWin(pszOut, kOdbcTimeSize - 1, kOdbcTime, m_tm.tm_hour, m_tm.tm_min, m_tm.tm_sec,
                m_nMilli);
}

void CXTime::FormatToOdbcTime(CTString& clOut) const {
  clOut.printf(kOdbcTime, m_tm.tm_hour, m_tm.tm_min, m_tm.tm_sec, m_nMilli);
}

// ---------------------------------------------------------------------------
// Texts in

int CXTime::bSetVXDate(const wchar_t* pszDate) {
  // The object is reset first, so time fields are midnight and a rejected text (not exactly eight
  // characters) still leaves the zero time.
  SetTo0();
  if (pszDate == nullptr || TextLength(pszDate) != 8) return 0;
  m_tm.tm_year = static_cast<int>(ReadPart(pszDate, 4)) - 1900;
  m_tm.tm_mon = MonthIndex(ReadPart(pszDate + 4, 2));
  m_tm.tm_mday = DayOfMonth(ReadPart(pszDate + 6, 2));
  return 1;
}

// Four or five characters set hour and minute only. Eight read two hundredths digits, so
// "12345678" gives 12:34:56.780, and nine or more read three milliseconds.
int CXTime::bSetVXTime(const wchar_t* pszTime) {
  SetTo0();
  if (pszTime == nullptr) return 0;
  size_t n = TextLength(pszTime);
  if (n <= 3) return 0;
  m_tm.tm_hour = static_cast<int>(ReadPart(pszTime, 2));
  m_tm.tm_min = static_cast<int>(ReadPart(pszTime + 2, 2));
  if (n > 5) m_tm.tm_sec = static_cast<int>(ReadPart(pszTime + 4, 2));
  if (n == 8) m_nMilli = static_cast<int>(ReadPart(pszTime + 6, 2)) * 10;
  if (n > 8) m_nMilli = static_cast<int>(ReadPart(pszTime + 6, 3));
  return 1;
}

template <class T>
int CXTime::_bSetVXDateTimeT(const T* pszText, int nIsDst) {
  // The text must exceed fifteen characters. Without a blank, "2024031512345678" gives
  // 12:34:56.780 and "20240315123456789" gives .789; with a blank after the date the time shifts
  // one place right.
  SetTo0();
  m_tm.tm_isdst = nIsDst;
  if (pszText == nullptr) return 0;
  size_t n = TextLength(pszText);
  if (n <= 15) return 0;
  m_tm.tm_year = static_cast<int>(ReadPart(pszText, 4)) - 1900;
  m_tm.tm_mon = MonthIndex(ReadPart(pszText + 4, 2));
  m_tm.tm_mday = DayOfMonth(ReadPart(pszText + 6, 2));
  size_t i = 8;
  if (pszText[i] == ' ') ++i;
  // Two characters each for hours, minutes and seconds, where the text has
  // them (a blank makes a 16-character text one short of its seconds).
  const T* p = pszText + i;
  size_t nRest = n - i;
  m_tm.tm_hour = static_cast<int>(ReadPart(p, nRest >= 2 ? 2 : static_cast<int>(nRest)));
  if (nRest > 2) m_tm.tm_min = static_cast<int>(ReadPart(p + 2, 2));
  if (nRest > 4) m_tm.tm_sec = static_cast<int>(ReadPart(p + 4, 2));
  // Only two or three characters after the seconds set milliseconds; other counts leave them 0.
  size_t nAfter = nRest > 6 ? nRest - 6 : 0;
  if (nAfter == 2) m_nMilli = static_cast<int>(ReadPart(p + 6, 2)) * 10;
  if (nAfter == 3) m_nMilli = static_cast<int>(ReadPart(p + 6, 3));
  return 1;
}

int CXTime::bSetVXDateTime(const char* pszDateTime, int nIsDst) {
  return _bSetVXDateTimeT(pszDateTime, nIsDst);
}

int CXTime::bSetVXDateTime(const wchar_t* pszDateTime, int nIsDst) {
  return _bSetVXDateTimeT(pszDateTime, nIsDst);
}

// Unlike the other setters this does not reset first, so fields the text does not reach keep their
// previous values. Each part is zero-completed, so "1" gives 10:00.
int CXTime::bSetVXTimeMin(const wchar_t* pszTime, int nIsDst) {
  m_tm.tm_isdst = nIsDst;
  if (pszTime == nullptr) pszTime = L"";
  int n = static_cast<int>(TextLength(pszTime));
  m_tm.tm_hour = static_cast<int>(ReadCompleted(pszTime, n < 2 ? n : 2, 2));
  if (n > 2) m_tm.tm_min = static_cast<int>(ReadCompleted(pszTime + 2, n - 2 < 2 ? n - 2 : 2, 2));
  if (n > 4) m_tm.tm_sec = static_cast<int>(ReadCompleted(pszTime + 4, n - 4 < 2 ? n - 4 : 2, 2));
  if (n > 6) m_nMilli = static_cast<int>(ReadCompleted(pszTime + 6, n - 6 < 3 ? n - 6 : 3, 3));
  return 1;
}

int CXTime::bSetVXDateTimeMin(const wchar_t* pszDateTime, int nIsDst) {
  SetTo0();
  m_tm.tm_isdst = nIsDst;
  // An empty or null text is the lowest bound and succeeds with year 0, January 1st.
  if (pszDateTime == nullptr || pszDateTime[0] == 0) return 1;
  int n = static_cast<int>(TextLength(pszDateTime));
  m_tm.tm_year = static_cast<int>(ReadCompleted(pszDateTime, n < 4 ? n : 4, 4)) - 1900;
  if (n > 4) m_tm.tm_mon = MonthIndex(ReadCompleted(pszDateTime + 4, n - 4 < 2 ? n - 4 : 2, 2));
  if (n > 6) m_tm.tm_mday = DayOfMonth(ReadCompleted(pszDateTime + 6, n - 6 < 2 ? n - 6 : 2, 2));
  // Beyond eight characters the rest is a time, with one optional blank skipped, and it is read by
  // bSetVXTimeMin.
  if (n > 8) {
    const wchar_t* pszTime = pszDateTime + 8;
    if (*pszTime == L' ') ++pszTime;
    bSetVXTimeMin(pszTime, nIsDst);
  }
  return 1;
}

// Increments the last digit that can still grow and truncates after it, giving the first time past
// everything the prefix covers. For example, "1259" gives "13", that is 13:00. "2359" has no such
// digit and returns 0.
int CXTime::bSetVXTimeMax(const wchar_t* pszTime, int nIsDst) {
  SetTo0();
  m_tm.tm_isdst = nIsDst;
  if (pszTime == nullptr) return 0;
  int n = static_cast<int>(TextLength(pszTime));
  if (n == 0 || n > 9) return 0;
  wchar_t sz[10];
  for (int i = 0; i < n; ++i) {
    if (!IsDigit(pszTime[i])) return 0;
    sz[i] = pszTime[i];
  }
  int nPos = n - 1;
  while (nPos >= 0 && sz[nPos] - L'0' >= MaxTimeDigit(sz, nPos)) --nPos;
  if (nPos < 0) return 0;  // every digit at its highest: no next value
  ++sz[nPos];
  sz[nPos + 1] = 0;
  return bSetVXTimeMin(sz, nIsDst);
}

// This is the date-and-time counterpart of bSetVXTimeMax. For example, "202412" finds month units
// and tens at their highest, grows the year to "2025" and gives 2025-01-01 00:00. It returns 0 for
// empty or non-digit texts, or when no digit can grow.
int CXTime::bSetVXDateTimeMax(const wchar_t* pszDateTime, int nIsDst) {
  SetTo0();
  m_tm.tm_isdst = nIsDst;
  if (pszDateTime == nullptr || pszDateTime[0] == 0) return 0;
  wchar_t sz[19];
  int n = 0;
  for (; n < 18 && pszDateTime[n] != 0; ++n) sz[n] = pszDateTime[n];
  sz[n] = 0;
  // The blank is removed so that positions 8 onward are always the time digits: "20240315 1234"
  // becomes "202403151234".
  if (n >= 10 && sz[8] == L' ') {
    for (int i = 8; i < n; ++i) sz[i] = sz[i + 1];
    --n;
  }
  // Seventeen digits (date, time and milliseconds) is the most accepted.
  if (n >= 18) return 0;
  for (int i = 0; i < n; ++i) {
    if (!IsDigit(sz[i])) return 0;
  }
  // Walk back from the last digit to the first that can grow.
  int nPos = n - 1;
  // For example, "20240229": day units 9 and tens 2 are at February 2024's limits, so month units
  // 2 grows and the text becomes "202403", giving March 1st.
  for (;;) {
    if (nPos < 0) return 0;  // a carry past the first year digit
    const int d = sz[nPos] - L'0';
    bool bGrows;
    switch (nPos) {
      case 0:
      case 1:
      case 2:
      case 3:
        bGrows = d < 9;
        break;
      case 4:  // month tens: 0 becomes 1, 1 carries into the year
        bGrows = d == 0;
        break;
      case 5:  // month units: up to 9 under tens 0, up to 2 under tens 1
        bGrows = d < (sz[4] == L'0' ? 9 : sz[4] == L'1' ? 2 : 0);
        break;
      case 6: {  // day tens: not past the tens of the month's day count
        // The day count comes from the text's own year and month, so day tens may grow only while
        // the new tens does not pass 29, 30 or 31's tens digit.
        int nDays = nGetDayInMonth(sz);
        bGrows = nDays > 0 && d + 1 <= nDays / 10;
        break;
      }
      case 7: {  // day units: 9 below the month's last tens, its units within it
        int nDays = nGetDayInMonth(sz);
        int nTens = sz[6] - L'0';
        int nMax = nDays <= 0 ? -1 : nTens < nDays / 10 ? 9 : nTens == nDays / 10 ? nDays % 10 : -1;
        bGrows = d < nMax;
        break;
      }
      case 8:  // hour tens: up to 2
        bGrows = d < 2;
        break;
      case 9:  // hour units: 9 under tens 0 and 1, 3 under tens 2
        bGrows = d < (sz[8] == L'2' ? 3 : 9);
        break;
      case 10:
      case 12:
        bGrows = d < 5;
        break;
      default:
        bGrows = d < 9;
        break;
    }
    if (bGrows) break;
    --nPos;
  }
  // Cutting the text after the grown digit lets bSetVXDateTimeMin fill everything after it with
  // its lowest value.
  ++sz[nPos];
  sz[nPos + 1] = 0;
  return bSetVXDateTimeMin(sz, nIsDst);
}
