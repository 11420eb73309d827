// The text of a write in the connection's form.
#include "tables/na_write_text.h"

#include <cstring>
#include <cwchar>

#include "driver/connection_description.h"
#include "driver/na_driver.h"
#include "driver/na_error.h"
#include "items/column.h"
#include "items/convert_variant.h"
#include "sqlbuilder/command.h"
#include "values/any.h"

int CNAWriteText::s_bMakePiece(CNAConnectionDescription* pclConnection, const wchar_t* pszText,
                               stPiece* pOut) {
  *pOut = stPiece();
  if (pszText == nullptr) pszText = L"";
  const int n = static_cast<int>(std::wcslen(pszText));
  pOut->strWide.assign(pszText, static_cast<size_t>(n));
  unsigned int nRefused = 0;
  if (!CNACommand::s_bTextFitsCodePage(pszText, n, pclConnection->nGetConnectionCodePage(),
                                       &nRefused))
    pOut->nRefused = nRefused != 0 ? nRefused : 0xFFFD;
  CTStringConcatAW clBytes(pclConnection->nGetConnectionCodePage(),
                           pclConnection->nGetLanguageCodePage());
  if (clBytes.bWideMode()) return 1;
  if (n > 0) clBytes.Add(pszText, n);
  if (clBytes.bEchec()) return 0;
  pOut->strBytes.assign(clBytes._Ansi().pszGet(), clBytes._Ansi().nGetLength());
  return 1;
}

void CNAWriteText::Begin(CNAConnectionDescription* pclConnection) {
  m_pclConnection = pclConnection;
  const int nMode = pclConnection->nGetConnectionCodePage();
  const int nCodePage = pclConnection->nGetLanguageCodePage();
  // A refused append marks a builder until it is freed: a new text starts
  // from a sound one.
  if (m_clText.bEchec()) m_clText.Libere();
  if (m_clLiteral.bEchec()) m_clLiteral.Libere();
  m_clText.Vide();
  if (m_clText.nGetMode() != nMode || m_clText.nGetCodePage() != nCodePage) {
    m_clText.SetMode(nMode, nCodePage);
    m_clLiteral.SetMode(nMode, nCodePage);
  }
  m_bAfterLiteral = false;
}

void CNAWriteText::_SpaceBefore(wchar_t cNext) {
  if (!m_bAfterLiteral) return;
  m_bAfterLiteral = false;
  const unsigned int n = m_clText.nGetLength();
  if (n == 0 || cNext == L' ' || m_clText.bIsCharSpace(static_cast<int>(n) - 1)) return;
  Ascii(" ", 1);
}

void CNAWriteText::Ascii(const char* pszText, size_t nLength) {
  if (nLength == 0) return;
  _SpaceBefore(static_cast<wchar_t>(static_cast<unsigned char>(pszText[0])));
  if (m_clText.bWideMode()) {
    m_strWide.assign(pszText, pszText + nLength);
    m_clText.Add(m_strWide.data(), static_cast<int>(nLength));
    return;
  }
  // ASCII is the same bytes in every code page a connection uses.
  m_clText._Ansi().Add(pszText, static_cast<int>(nLength));
  m_clText._Invalidate();
}

void CNAWriteText::Ascii(const char* pszText) { Ascii(pszText, std::strlen(pszText)); }

int CNAWriteText::bPiece(const stPiece& piece, unsigned int* pnRefused) {
  *pnRefused = piece.nRefused;
  if (piece.nRefused != 0) return 0;
  if (piece.strWide.empty()) return 1;
  _SpaceBefore(piece.strWide[0]);
  if (m_clText.bWideMode()) {
    m_clText.Add(piece.strWide.data(), static_cast<int>(piece.strWide.size()));
  } else {
    m_clText._Ansi().Add(piece.strBytes.data(), static_cast<int>(piece.strBytes.size()));
    m_clText._Invalidate();
  }
  return 1;
}

int CNAWriteText::bLiteral(CNAError* pclError, CNAColumn* pclColumn, const CAny* pValue) {
  // Two literals in a row are apart, as the command writes them.
  _SpaceBefore(L'x');
  // The holder a command's parameter of the column gets: typed after the
  // column, then given the value (which it converts to that type).
  CNAConvertVariant* pclHolder =
      CNADriver::s_pclDriver != nullptr
          ? static_cast<CNAConvertVariant*>(
                CNADriver::s_pclDriver->pclAllocVariant(pclError, m_pclConnection))
          : nullptr;
  if (pclHolder == nullptr) {
    if (pclError != nullptr) pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  pclHolder->AddRef();
  pclColumn->bInitVariant_NV_Any(pclError, pclHolder, 0);
  CAny clValue;
  int bOk = pclHolder->bSetValue(pValue) && pclHolder->bGetValue(&clValue);
  const eNA_ITEMTYPE eDatabase = pclColumn->eNAGetItemTypeOnDatabase();
  eNA_ITEMTYPE eAnalysis = pclColumn->eNAGetItemType();
  if (eAnalysis == NA_IT_EMPTY) eAnalysis = pclHolder->eNAGetItemTypeValue();
  if (bOk)
    bOk = m_pclConnection->bConvertValueToString(pclError, &m_clLiteral, &clValue, eDatabase,
                                                 eAnalysis, 0, 0);
  pclHolder->nRelease();
  if (!bOk) return 0;
  if (!m_clText.bWideMode() && !m_clLiteral.bWideMode() &&
      m_clText.nGetMode() == m_clLiteral.nGetMode()) {
    // The bytes the server receives, as the writer made them.
    m_clText._Ansi().Add(m_clLiteral._Ansi().pszGet(),
                         static_cast<int>(m_clLiteral._Ansi().nGetLength()));
    m_clText._Invalidate();
  } else {
    const wchar_t* pszWide = m_clLiteral.pszGetW();
    m_clText.Add(pszWide, static_cast<int>(std::wcslen(pszWide)));
  }
  m_bAfterLiteral = true;
  return 1;
}

const char* CNAWriteText::pszGetA() {
  if (m_clText.bEchec() || m_clLiteral.bEchec()) return nullptr;
  const char* psz = m_clText.pszGetA();
  return m_clText.bEchec() ? nullptr : psz;
}
