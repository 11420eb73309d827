// CNAColumn: one item of the record of a data access. It joins the item as
// the server's analysis describes it (INAItemDescription), the same item as
// the database reports it (the imported CNAItemDescription, optional), the
// item's value in the current and original record buffers of its record
// (items/record.h), and a value holder (CNAConvertVariant) that converts
// that value for the database. It answers the SQL builder's and the data
// access's questions about the item: names formatted for SQL, key, memo and
// NULL properties, whether the value was modified, and the value itself as a
// language value. CNASQLColumn is the column whose value is read from a
// result column of a statement.
//
// A plain item's holder works in place on the item's slot of the current
// record buffer (holder mode 3); a memo's holder keeps the value itself and
// is shared with the current record value (the buffer only holds the memo's
// defined bit).
//
// Names: the item name and the name in source go through the connection's
// name writer (CNAConnectionDescription::bFormatItemName), which doubles
// inner quotes and trusts only one well-formed quoted name; a name it
// refuses fails bFormatName / vbInit.
//
// Ownership: counted (CInterf, born at 0). It holds one external reference on
// the analysis item and on the imported item, one counted reference on its
// error object, its value holder and each component of a composed key. The
// record is not counted: the record owns its columns.
// Threads: none of its own; used under the driver lock.
#ifndef KQ230_ITEMS_COLUMN_H_
#define KQ230_ITEMS_COLUMN_H_

#include "core/growable_array.h"
#include "core/wide_string.h"
#include "driver/reference_counted.h"
#include "items/convert_variant.h"
#include "items/item_description.h"
#include "items/item_types.h"
#include "items/slot_writer.h"

class CAny;
class CNAConnectionDescription;
class CNAConvertVariant;
class CNAError;
class CNAItemDescription;
class CNAParsedQuery;
class CNARecord;
class CNAStatementBase;
class CNAVariant;
class CNAZBRecordBase;
class INAItemDescription;
template <class T>
class CXYStringConcat;

class CNAColumn : public CInterf {
 public:
  // Flag of bSameValue: trailing bytes of the column's data past the given
  // value need not be zero.
  static constexpr unsigned int kSameValuePrefix = 0x1000;
  // File number of the column's errors in their debug line.
  static constexpr int kErrorFile = 12;

  // Takes a counted reference on the error object and an external one on
  // the item (either may be null).
  CNAColumn(CNAError* pclError, INAItemDescription* piItem);
  ~CNAColumn() override;
  CNAColumn(const CNAColumn&) = delete;
  CNAColumn& operator=(const CNAColumn&) = delete;

  // ---- Virtual operations after CInterf's, in slot order
  // Keeps the record, formats the names, takes the imported item, and
  // (unless a composed key) makes the value holder. 0 on the first failure.
  virtual int vbInit(CNARecord* pclRecord, CNAItemDescription* pclImported);
  virtual int bInitVariant(CNARecord* pclRecord);
  virtual int bSetImportedItemDesc(CNAItemDescription* pclImported);
  // bInitVariant again after the record's buffers were made anew.
  virtual int bUpdateChangedTypeInCurrentRecord();
  virtual int bIsAutoIncrementOnDataBase() const;
  virtual const wchar_t* pszGetAliasNomTable() const;
  virtual const wchar_t* pszGetFormatedAliasNomTable() const;
  // The value as a language value (a composed key: its bytes as a binary
  // value). 0 when it cannot be read.
  virtual int bGetCurrentValue(CAny* pValue, unsigned int nFlags);
  // The column's value as row pclRow holds it (a buffer laid out as the
  // record's), read as bGetCurrentValue reads the current row's: nothing
  // is swapped into the record. 0 when the value does not live in the row
  // (a memo, a composed key) or pclRow is null.
  int bGetValueInRow(const CNAZBRecordBase* pclRow, CAny* pValue) const;
  virtual int bGetOriginalValue(CAny* pValue, unsigned int nFlags);
  // Replaces the builder's text with the trace text of the value (with
  // bWithName: "<name> = <value>"). Answers the value read's result.
  virtual int bCurrentValueToString(CXYStringConcat<wchar_t>* pText, int bWithName);
  // Stores a value read or set, not marking it modified.
  virtual int bSetValue(const CAny* pValue, unsigned int nFlags);
  virtual int bValueModified();
  virtual int bValueDefined();
  virtual int bOriginalValueDefined();
  virtual int bSameValue(const CAny* pValue, unsigned int nFlags);
  virtual int bCheckAndCorrectZBRecordValues();
  // Base: 0 (a column of this class reads nothing from a statement).
  virtual int bSetValueFromDB(CNAStatementBase* pclStatement, unsigned int nFlags);
  // The same from the cell itself (p null for NULL, n bytes in code page
  // nCodePage), by its slot writer when it takes the cell, else through the
  // holder (items/slot_writer.h). A memo's cell goes by the one step its
  // road names unless bMemoStepTried says the caller tried that step on
  // this cell already (it declined: the whole road takes the cell). Base: 0.
  virtual int bSetValueFromCell(const stSlotWriter& stWriter, const stCellFacts& stFacts,
                                const char* p, size_t n, unsigned int nCodePage,
                                unsigned int nLanguageCodePage, bool bMemoStepTried);
  virtual int bHAttacheMemo(const wchar_t* pszPath);
  virtual int bHExtraitMemo(const wchar_t* pszPath);
  virtual int bGetBLOB(CAny* pValue);
  virtual int bMustDefine(unsigned int nFlags);
  virtual int bMustBind(unsigned int nFlags);
  virtual int bGetCacheValue(CAny* pValue, unsigned int nFlags);
  virtual CNAConvertVariant* pclGetNAValue() const { return m_pclValue; }
  // A clone of the holder (count 0, the caller's); null without holder.
  virtual CNAConvertVariant* pclGetVariantClone() const;
  // Back to the given original holder's value (none: NULL); not modified.
  virtual int bRestaureOriginalValue(CNAConvertVariant* pclOriginal);

  // ---- Names (texts owned by the column or its items; "" when none)
  const wchar_t* pszGetName() const;
  // The name in source when not empty, else the name.
  const wchar_t* pszGetOriginalName() const;
  const wchar_t* pszGetSourceName() const;
  const wchar_t* pszGetFormatedName() const { return m_strFormattedName.pszGet(); }
  const wchar_t* pszGetFormatedOriginalName() const { return m_strFormattedOriginalName.pszGet(); }
  // The record's table name; "" without record.
  const wchar_t* pszGetTableName() const;
  // The cached select name: bFormatedName != 0 gives the formatted name;
  // else, over a query, "alias." (or "source.") before the formatted
  // original name. The first call decides the cached form.
  const wchar_t* pszGetFormatedSelectName(int bFormatedName);
  int bFormatName();
  // Sets the table alias and its form formatted as a table name by the
  // connection (the data access over a query). 0 when the connection
  // refuses the name.
  int bSetAliasNomTable(const wchar_t* pszAlias);

  // ---- Item properties (analysis item)
  int nGetPhysicalIndice() const;
  int bIsComposedKey() const;
  int bIsMemo() const;
  int bIsMemoText() const;
  int bIsMemoBin() const;
  int bLiteral() const;
  int nGetItemSize() const;
  int nGetValueSize() const { return nGetItemSize(); }
  int nGetLogicalSize() const;
  int nGetIntegerPart() const;
  int nGetDecimalPart() const;
  eNA_ITEMTYPE eNAGetItemType() const;
  int bGetDescendantComponent(int n) const;
  unsigned short eGetVXType() const;
  int bBinaryString() const { return eNAGetItemType() == NA_IT_BINAIRE; }
  int bIsIdAuto() const;

  // ---- Imported item first
  int bIsMemoDB() const;
  int bUpdatable() const;
  int nGetLogicalSizeOnDatabase() const;
  eNA_ITEMTYPE eNAGetItemTypeOnDatabaseEx() const;
  eNA_ITEMTYPE eNAGetItemTypeOnDatabase() const;
  int nGetDBType() const;
  // Whether the column is a YEAR, as its imported description's type text
  // says: the server reads a number from 1 to 99 compared with it as a
  // year of two digits (1 is 2001, 70 is 1970), which its slot does not.
  int bIsYearColumn() const;
  int bGetIgnoreCase(int n) const;
  int bIsUnique() const;
  int bUnique() const { return bIsUnique(); }
  int bPrimary() const;

  // ---- NULL rules
  int bIsNullable() const;
  int bIsNullableOnDataBase() const;
  int bUniqueNotNull() const;
  // Whether the column's own value counts as NULL.
  int bNullOrEquivalent();
  // A memo: whether the value a write reads (bGetCurrentValue) is NULL,
  // told without reading it: no attached file, and the holder absent, of
  // no mode (NA_VT_EMPTY) or NULL. An empty text is not NULL here.
  // REQUIRES: bIsMemo().
  int bMemoWritesNull() const;
  // Whether a value counts as NULL for this column (null: yes).
  int bNullOrEquivalent(const CAny* pValue) const;
  int bNullOrEquivalent(const CNAVariant* pclValue) const;
  // The current value carries the NULL flag.
  int bNull();
  // The item's defined bit in the current row's buffer (0 without buffer).
  int bDefinedInCurrent() const { return _bItemDefinedInCurrent(); }

  // ---- Composed keys
  // Appends a component (counted). 0 when the array cannot grow.
  int AddCompositeKey(CNAColumn* pclComponent);
  // The components; null for a column that has none.
  CNARefArray<CNAColumn>* pclGetTabComponent() const { return m_pTabComponents; }
  int bIsComposedKeyComponent(const CNAColumn* pclColumn) const;

  // ---- Links
  // The analysis item with one external reference for the caller.
  INAItemDescription* piGetItem() const;
  INAItemDescription* piGetItemNoRef() const { return m_piItem; }
  CNAItemDescription* piGetImportedItemDescNoRef() const { return m_pclImported; }
  CNARecord* pclGetRecordNoRef() const { return m_pclRecord; }
  CNAError* pclGetError() const { return m_pclError; }
  CNAConnectionDescription* pclGetCnx() const;
  CNAParsedQuery* pclGetSourceQueryNoRef() const;
  int bSourceIsQuery() const;
  // Over a query, whether the item is a computed expression (non-zero), as
  // the driver's own (imported) description of it says; else 0.
  int eGetTypeColonne() const;
  // Index among the record's memo columns; -1 when absent.
  int nGetMemoIndice() const;

  // ---- Values
  unsigned char* pGetValuePtr(CNAZBRecordBase* pclBuffer) const;
  // In the record's current buffer (the column's own record when null).
  unsigned char* pGetValuePtr(CNARecord* pclRecord) const;
  int bSetValueNULL();
  // Stores a value that goes to the database (a memo: modified when it
  // differs).
  int bSetValueToDB(const CAny* pValue, unsigned int nFlags);
  int bConvertDataToDB();
  // Types the given holder (not the column's) as a language value of
  // nVXType (the item's when 0) for this item.
  int bInitVariant_NV_Any(CNAError* pclError, CNAConvertVariant* pclValue,
                          unsigned short nVXType) const;
  void SetValueIsUnreadYet();
  int bValueIsUnreadYet() const;
  // How a memo's non-empty cells reach its holder: the holder's whole road,
  // or one step of its own, chosen once for the cells' facts and code pages.
  enum eMemoRoad : unsigned char {
    kMemoRoadUnchosen = 0,
    kMemoRoadWhole,
    kMemoRoadAscii,  // bSetNextAsciiText
    kMemoRoadWide,   // bSetNextWideText
  };
  // The road of cells of these facts and code pages: the last choice while
  // they and the items stay the same. Unchosen while the holder is not set
  // up for the column's items yet (before its first cell).
  eMemoRoad eMemoRoadFor(const stCellFacts& stFacts, unsigned int nCodePage,
                         unsigned int nLanguageCodePage);
  // Moves whenever the memo's road is chosen again or forgotten: a road
  // kept by a caller is the column's own while this number is the one read
  // with it.
  unsigned int nGetMemoRoadSerial() const { return m_nMemoRoadSerial; }
  // A memo's non-empty cell p of n bytes by the one step eRoad names
  // (kMemoRoadAscii or kMemoRoadWide), the memo marked present: 1, or 0
  // with the holder as the step leaves it when it declines (the whole road
  // must then take the cell: it writes the value whole). Either way the
  // memo is first made not modified (SetNotModified), as a cell read makes
  // it.
  int bSetMemoCellByStep(eMemoRoad eRoad, const char* p, size_t n);
  // The same without the mark, for a caller that marks the memo present
  // itself by the places bGetMemoMark gave (inline: a fetch's plan of cells
  // takes it for the memo of every row).
  int bSetMemoTextByStep(eMemoRoad eRoad, const char* p, size_t n) {
    return bSetMemoTextByStepWith(eRoad, p, n, g_pfnCellTextCopyAscii);
  }
  // The same with copyAscii, a function object of PFN_CELLTEXT_COPY's form,
  // copying an ASCII text (the SSE2 row writer's own copy).
  template <class FnCopy>
  int bSetMemoTextByStepWith(eMemoRoad eRoad, const char* p, size_t n, FnCopy copyAscii) {
    SetNotModified();
    CNAConvertVariant* pclValue = m_pclValue;
    if (pclValue == nullptr) return 0;
    const unsigned int nBytes = static_cast<unsigned int>(n);
    return (eRoad == kMemoRoadAscii &&
            pclValue->bSetNextAsciiTextBy(VX_DSTRA, m_piItem, m_pclImported, p, nBytes,
                                          copyAscii)) ||
           (eRoad == kMemoRoadWide &&
            pclValue->bSetNextWideText(VX_DSTRW, m_piItem, m_pclImported, p, nBytes));
  }
  // The places of a memo's present mark in the current record, for a caller
  // that marks many rows itself (a fetch's plan of cells): the byte and mask
  // of its defined flag in the flag field, and its slot's offset and size in
  // the values area, whose first eight bytes (at most the slot's) are zeroed
  // when the slot lies inside the area (CNAZBRecordBase::pbySlotAt). They
  // hold while nGetMemoRoadSerial() is the one read with them and the flag
  // field keeps its size. 0 when the memo cannot be marked so (not a memo,
  // its item not read yet, no slot known, no record buffer or flags, a flag
  // outside its field): bSetMemoCellByStep then marks it.
  int bGetMemoMark(int* pnByte, unsigned char* pbyMask, int* pnSlotOffset, int* pnSlotSize) const;
  // A memo: not modified, no attached file. (Asked for a memo of every row
  // read: emptying a text that has none costs a call to free, the text read
  // the same without it.)
  void SetNotModified() {
    m_bMemoModified = 0;
    if (*m_strAttachedFile.pszGet() != L'\0') m_strAttachedFile.Vide();
  }
  int bMemoModified() const { return m_bMemoModified; }
  const wchar_t* pszGetAttachedMemoFile() const { return m_strAttachedFile.pszGet(); }
  void _SetItemValueDefinedInZBRecord(int bDefined, unsigned int nFlags);
  // The value present in the current record (its defined flag, a memo's
  // slot mark), as _SetItemValueDefinedInZBRecord(1) marks it, by the places
  // worked out once from the item: for a column filled row after row.
  void _MarkSlotDefined();
  // The byte and mask of this column's defined flag in the current record's
  // flag field, for a caller that marks many rows itself (a fetch's plan of
  // cells). 0 when the column cannot be marked so: a memo, an item not read
  // yet, no record buffer, or a flag outside its field.
  int bGetDefinedMark(int* pnByte, unsigned char* pbyMask) const;

 protected:
  CNAZBRecordBase* _pclGetCurrentBuffer() const;
  CNAZBRecordBase* _pclGetOriginalBuffer() const;
  int _bItemDefinedInCurrent() const;
  int _bSetValueMemoToDB(const CAny* pValue, unsigned int nFlags);
  int _bGetComposedKeyValue(CAny* pValue, unsigned int nFlags);
  // The conversion error (user error 53) for a value the item cannot hold;
  // answers 0.
  int _SetConversionError(const CAny* pValue);
  // The holder is about to change outside the record's moves: the record
  // walks every holder on its next move (CNARecord::ForgetAppliedDefinedBits).
  void _HolderChanges() const;

 private:
  INAItemDescription* m_piItem = nullptr;
  // The item's physical index, memo and composed-key marks as bInitVariant
  // last read them (m_bItemKnown 0: not read yet, ask the item).
  int m_nPhysicalIndex = -1;
  int m_nMemo = 0;
  int m_nComposed = 0;
  int m_bItemKnown = 0;
  // A memo's slot in the values area, as bInitVariant last read it: its
  // offset (-1: unknown, ask the buffer) and size.
  int m_nMemoSlotOffset = -1;
  int m_nMemoSlotSize = 0;
  struct stMemoRoad {
    eMemoRoad eRoad = kMemoRoadUnchosen;
    stCellFacts stFacts;
    unsigned int nCodePage = 0;
    unsigned int nLanguageCodePage = 0;
  };
  stMemoRoad m_stMemoRoad;
  unsigned int m_nMemoRoadSerial = 0;
  CNAItemDescription* m_pclImported = nullptr;
  CNAError* m_pclError = nullptr;
  CTString m_strFormattedName;
  CNARecord* m_pclRecord = nullptr;
  CNARefArray<CNAColumn>* m_pTabComponents = nullptr;
  CTString m_strAlias;
  CTString m_strFormattedAlias;
  CTString m_strFormattedOriginalName;
  CTString m_strSelectName;
  CNAConvertVariant* m_pclValue = nullptr;
  int m_bMemoModified = 0;
  CTString m_strAttachedFile;
};

// CNASQLColumn: the column whose value is read from the statement's result
// column at the item's physical index.
class CNASQLColumn : public CNAColumn {
 public:
  CNASQLColumn(CNAError* pclError, INAItemDescription* piItem) : CNAColumn(pclError, piItem) {}
  int bSetValueFromDB(CNAStatementBase* pclStatement, unsigned int nFlags) override;
  int bSetValueFromCell(const stSlotWriter& stWriter, const stCellFacts& stFacts, const char* p,
                        size_t n, unsigned int nCodePage, unsigned int nLanguageCodePage,
                        bool bMemoStepTried) override;
};

#endif  // KQ230_ITEMS_COLUMN_H_
