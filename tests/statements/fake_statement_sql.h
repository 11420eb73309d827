// FakeStatementSQL: a back-end statement without a server, for tests that
// hand a statement rows of their own: one current row of cells (null for
// NULL) whose result columns carry the cell facts a test gives (text by
// default), read through the same rules of items/ as the MariaDB back end
// reads them (SlotWriter_bThroughHolder for one cell, bGetRowCells for the
// row, published as the statement's current row).
//
// Ownership: counted like every back-end statement; the cells are its own
// copies.
// Threads: none; a test's.
#ifndef KQ230_TESTS_STATEMENTS_FAKE_STATEMENT_SQL_H_
#define KQ230_TESTS_STATEMENTS_FAKE_STATEMENT_SQL_H_

#include <optional>
#include <string>
#include <vector>

#include "core/user_errors.h"
#include "driver/connection_description.h"
#include "items/slot_writer.h"
#include "statements/statement_sql.h"

namespace kqtest {

class FakeStatementSQL : public CNAStatementSQL {
 public:
  // The cells are in the connection's code page; without a connection
  // UTF-8, the language's code page the holders' default (as the statement
  // reads them then).
  explicit FakeStatementSQL(CNAError* pclError, CNAConnectionDescription* pclConnection = nullptr)
      : CNAStatementSQL(pclConnection, pclError),
        m_nCodePage(pclConnection != nullptr
                        ? static_cast<unsigned int>(pclConnection->nGetConnectionCodePage())
                        : 65001u),
        m_nLanguageCodePage(pclConnection != nullptr
                                ? static_cast<unsigned int>(pclConnection->nGetLanguageCodePage())
                                : 0u) {}

  // The current row: its cells (nullopt for NULL), each column's facts
  // (missing ones are text). Opens a new result, as the back end does for
  // each execution; with bSameColumns one whose columns are described as
  // the last result's, which takes that result's column table again (the
  // facts are then the last result's).
  void SetRow(const std::vector<std::optional<std::string>>& aCells,
              const std::vector<stCellFacts>& aFacts = {}, bool bSameColumns = false) {
    m_aCells = aCells;
    m_apCells.clear();
    m_anLengths.clear();
    for (const auto& c : m_aCells) {
      m_apCells.push_back(c ? c->data() : nullptr);
      m_anLengths.push_back(c ? static_cast<unsigned long>(c->size()) : 0ul);
    }
    std::vector<stCellFacts> aAll = aFacts;
    aAll.resize(m_aCells.size());
    _SetColumnCount(static_cast<int>(m_aCells.size()));
    if (bSameColumns && _bAdoptKeptTabNAColumn()) {
      PublishRow();
      return;
    }
    _bAllocTabNAColumn();
    for (size_t i = 0; i < aAll.size(); ++i) {
      CNAColumnSQL* pclColumn = _pclGetColumnForFill(static_cast<int>(i));
      if (pclColumn != nullptr) pclColumn->SetCellFacts(aAll[i]);
    }
    PublishRow();
  }
  void ClearRow() {
    m_bRow = false;
    _SetRowCells(nullptr, nullptr, 0);
  }

  int bGetValue(CNAConvertVariant* pclValue, unsigned int nColumn, unsigned int) override {
    if (!m_bRow) return _nRaise(1, kNAErrNoCurrentRecord);
    if (nColumn >= m_aCells.size()) return _nRaise(1, kNAErrNoSuchColumn);
    CNAColumnSQL* pclColumn = _pclGetColumnNoError(static_cast<int>(nColumn));
    return SlotWriter_bThroughHolder(
        pclValue, pclColumn != nullptr ? pclColumn->GetCellFacts() : stCellFacts(),
        m_apCells[nColumn], m_anLengths[nColumn], m_nCodePage, m_nLanguageCodePage);
  }
  using CNAStatementSQL::bGetValue;
  int _bInitTabNAColumn() override { return 1; }

 private:
  // The row is the statement's current one: read through bGetRowCells, its
  // bytes not told (0), as a back end without a server has none to count.
  void PublishRow() {
    m_bRow = true;
    // (A row of no cells still is one: its table is not null.)
    static const char* const kNoCells[1] = {nullptr};
    static const unsigned long kNoLengths[1] = {0};
    _SetRowCells(m_apCells.empty() ? kNoCells : m_apCells.data(),
                 m_anLengths.empty() ? kNoLengths : m_anLengths.data(), 0);
  }

  unsigned int m_nCodePage;
  unsigned int m_nLanguageCodePage;
  bool m_bRow = false;
  std::vector<std::optional<std::string>> m_aCells;
  std::vector<const char*> m_apCells;
  std::vector<unsigned long> m_anLengths;
};

}  // namespace kqtest

#endif  // KQ230_TESTS_STATEMENTS_FAKE_STATEMENT_SQL_H_
