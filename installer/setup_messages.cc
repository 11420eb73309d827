/*
 * Holds the setup program's numbered texts and maps each archive result code to a user error and a
 * message. bGetResSetup, reached through gstMyModuleInfoSetup, finds a number in kMessages and
 * packs its text on first use into a static buffer of the same index. gstErrorDefSetup gives one
 * row per failing result code, and two static_asserts keep the result count, the rows and the
 * message texts in step. The remaining functions map a result to its numbers, write wide text to
 * standard error as UTF-8, and turn an errno value into wide text.
 */
#include "installer/setup_messages.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/message_packing.h"
#include "core/numbered_messages.h"
#include "core/unicode.h"
#include "core/wide_string.h"
#include "installer/zip_reader.h"

namespace {

// User errors of the archive result codes: kUserErrorBase + result, shown
// with message kResultMessageBase + result.
constexpr unsigned int kUserErrorBase = 100;
// A result of 3, for example, becomes user error 103, shown with message 5103.
constexpr unsigned int kResultMessageBase = 5100;

struct SetupMessage {
  unsigned int nNumber;
  const char* pszText;  // UTF-8, a printf format of the Windows wide convention
};

// Ascending numbers.
constexpr SetupMessage kMessages[] = {
    {4219, "mariasetup must be run by the super-user (root)."},
    {4903, "The installation failed on \"%s\"."},
    {4976,
     "The application server's configuration file /etc/Varnholt/QUILAN/23.0/QUILAN.conf gives no "
     "program directory: the key BINPATH of section [DEFAULT] must hold an absolute path.\n"},
    {4977, "Cannot examine \"%s\": %s\n"},
    {4978, "The previous \"%s\" could not be put back; it is kept beside it as \"%s\".\n"},
    {4979, "The new \"%s\" could not be removed again.\n"},
    {5100 + KQZIP_OK, "The operation succeeded."},
    {5100 + KQZIP_CANNOT_OPEN, "The archive cannot be opened."},
    {5100 + KQZIP_READ_FAILED, "The archive cannot be read."},
    {5100 + KQZIP_NOT_AN_ARCHIVE, "The file is no ZIP archive."},
    {5100 + KQZIP_NO_CURRENT_ENTRY, "The archive has no such entry."},
    {5100 + KQZIP_BAD_END_RECORD, "The archive is damaged: its end record points outside the file."},
    {5100 + KQZIP_BAD_ZIP64_RECORD, "The archive is damaged: its ZIP64 end record is missing or wrong."},
    {5100 + KQZIP_MULTI_DISK, "The archive is split over several disks, which is not supported."},
    {5100 + KQZIP_BAD_CENTRAL_HEADER, "The archive is damaged: its central directory is wrong."},
    {5100 + KQZIP_BAD_LOCAL_HEADER,
     "The archive is damaged: the entry's local header disagrees with the central directory."},
    {5100 + KQZIP_UNSUPPORTED_METHOD,
     "The entry is compressed by a method other than stored or deflate, which is not supported."},
    {5100 + KQZIP_DATA_ERROR, "The entry's compressed data are damaged or cut short."},
    {5100 + KQZIP_SIZE_MISMATCH, "The entry's data do not have the size the archive declares."},
    {5100 + KQZIP_CRC_ERROR, "The entry's data do not match their CRC-32 checksum."},
    {5100 + KQZIP_BAD_PASSWORD, "The password of the entry is wrong."},
    {5100 + KQZIP_ENCRYPTED, "The entry is encrypted, which the installation refuses."},
    {5100 + KQZIP_NO_MEMORY, "Memory ran out."},
    {5100 + KQZIP_WRITE_FAILED, "The extracted data could not be written."},
    {5100 + KQZIP_DIRECTORY_TOO_LARGE, "The archive's directory is larger than the installation accepts."},
    {5100 + KQZIP_UNSAFE_NAME,
     "The entry's name is refused: it is empty, absolute, holds \"..\", \".\", a backslash, a drive "
     "letter, a control character or an empty component, or is not UTF-8."},
    {5100 + KQZIP_DUPLICATE_NAME,
     "Another entry installs the same name (names differing only in case count as the same)."},
    {5100 + KQZIP_LINK_ENTRY, "The entry is a symbolic link or a special file, which the installation refuses."},
    {5100 + KQZIP_LINK_IN_TARGET,
     "A symbolic link or a file that is no directory stands in the way in the program directory."},
    {5100 + KQZIP_INSTALL_FAILED, "A file operation in the program directory failed."},
    {5100 + KQZIP_NO_FILES, "The archive holds no file to install."},
    {5100 + KQZIP_RESERVED_NAME,
     "The entry's name has the form of the installation's temporary files (\".NAME.kqsetup-...\")."},
    {5100 + KQZIP_INTERRUPTED, "The installation was interrupted by a signal."},
    {5100 + KQZIP_NO_SPACE,
     "The program directory's file system has too little free space or too few free inodes for "
     "the archive's files, as their declared sizes go."},
    {7993, "The %s driver is installed."},
    {7994, "The %s driver was not installed; the program directory is as it was."},
    {7995,
     "The %s driver was not installed, and the program directory could not be restored as it "
     "was: see the files named above."},
};
// The element count, used both to bound the lookup and to size the packed buffers.
constexpr int kMessageCount = sizeof(kMessages) / sizeof(kMessages[0]);
// Adding a result code after KQZIP_NO_SPACE stops the build here until this table and the error
// rows below are extended for it.
static_assert(kKQzipResultCount == KQZIP_NO_SPACE + 1, "one message per result code");

// The packed texts, made on first lookup; no message packs past this size.
constexpr int kPackedCapacity = 512;
// Indexed like kMessages; a text packed once stays here, so the pointer handed to a caller remains
// valid for the rest of the process.
unsigned char gabyPacked[kMessageCount][kPackedCapacity];
int ganPackedLength[kMessageCount];  // 0 until packed

// The search is linear and compares only the low 16 bits of the requested number; 0 means the
// number is unknown or its text could not be packed.
int bGetResSetup(STRessourceModule& stRequest) {
  const unsigned int nNumber = stRequest.nNumber & 0xFFFF;
  for (int i = 0; i < kMessageCount; ++i) {
    if (kMessages[i].nNumber != nNumber) continue;
    if (ganPackedLength[i] == 0) {
      const std::string strPacked = kqmessages::strPack(kMessages[i].pszText);
      // A text that packs to nothing or past the buffer is refused rather than cut; its length
      // stays 0, so each later request tries again.
      if (strPacked.empty() || strPacked.size() > kPackedCapacity) return 0;
      std::memcpy(gabyPacked[i], strPacked.data(), strPacked.size());
      ganPackedLength[i] = static_cast<int>(strPacked.size());
    }
    stRequest.pbyPacked = gabyPacked[i];
    stRequest.nPackedLength = ganPackedLength[i];
    stRequest.nTextKind = kResTextUtf8;
    stRequest.nUtilisation = 0;
    return 1;
  }
  return 0;
}

// The user error goes in the first and third fields and the message number in the second.
constexpr _stErrorDef MakeRow(int eResult) {
  return _stErrorDef{kUserErrorBase + static_cast<uint32_t>(eResult),
                     kResultMessageBase + static_cast<uint32_t>(eResult),
                     kUserErrorBase + static_cast<uint32_t>(eResult), 3};
}

// One row per failing result code (1 to the last).
const _stErrorDef gstErrorDefSetup[] = {
    MakeRow(1),  MakeRow(2),  MakeRow(3),  MakeRow(4),  MakeRow(5),  MakeRow(6),
    MakeRow(7),  MakeRow(8),  MakeRow(9),  MakeRow(10), MakeRow(11), MakeRow(12),
    MakeRow(13), MakeRow(14), MakeRow(15), MakeRow(16), MakeRow(17), MakeRow(18),
    MakeRow(19), MakeRow(20), MakeRow(21), MakeRow(22), MakeRow(23), MakeRow(24),
    MakeRow(25), MakeRow(26), MakeRow(27),
};
// Since the rows list 1 to 27 by hand, a new result code needs a new MakeRow here as well as a
// text above.
static_assert(sizeof(gstErrorDefSetup) / sizeof(gstErrorDefSetup[0]) == kKQzipResultCount - 1,
              "one user error per failing result code");

}  // namespace

// Registers the error rows with their count and bGetResSetup as the lookup for this module's
// texts.
const _stMyModuleInfo gstMyModuleInfoSetup = {
    gstErrorDefSetup,
    sizeof(gstErrorDefSetup) / sizeof(gstErrorDefSetup[0]),
    76,
    L"mariasetup",
    L"23.0.2.0",
    bGetResSetup,
    {},
};

// KQZIP_OK and any value outside the codes give 0, meaning no user error.
unsigned int nSetupUserErrorOfResult(int eResult) {
  if (eResult <= KQZIP_OK || eResult >= kKQzipResultCount) return 0;
  return kUserErrorBase + static_cast<unsigned int>(eResult);
}

// Same range as nSetupUserErrorOfResult, so a result has a message number exactly when it has a
// user error.
unsigned int nSetupMessageOfResult(int eResult) {
  if (eResult <= KQZIP_OK || eResult >= kKQzipResultCount) return 0;
  return kResultMessageBase + static_cast<unsigned int>(eResult);
}

// A null text writes nothing; the flush puts the message out at once, without waiting for the
// stream buffer.
void WriteToStandardError(const wchar_t* pszText) {
  if (pszText == nullptr) return;
  const int nBytes = UTF8ByteLen(pszText);
  // One byte more than the UTF-8 length, leaving room for the terminator.
  std::string str(static_cast<size_t>(nBytes) + 1, '\0');
  const int nWritten = WideToUTF8(str.data(), static_cast<unsigned int>(str.size()), pszText);
  std::fwrite(str.data(), 1, static_cast<size_t>(nWritten), stderr);
  std::fflush(stderr);
}

// An errno of 0 gives an empty text, so callers can append the result whether or not a system
// error occurred.
void SystemErrorText(int nErrno, CTString* pclText) {
  if (nErrno == 0) {
    *pclText = L"";
    return;
  }
  char szBuffer[256];
  // The GNU strerror_r answers its text, in the buffer or a static one.
  const char* psz = strerror_r(nErrno, szBuffer, sizeof(szBuffer));
  wchar_t szWide[256];
  // The GNU strerror_r may return a static string instead of filling szBuffer, so the returned
  // pointer is what gets converted.
  UTF8ToWide(szWide, 256, psz != nullptr ? psz : "");
  *pclText = szWide;
}
