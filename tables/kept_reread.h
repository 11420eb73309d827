// CNAKeptReread: the SELECT ... FOR UPDATE of a data access's last record
// lock by key number, kept so that the next lock of another number runs it
// again with only the key's value changed, instead of writing the select
// list, the table, the condition and the row limit's place afresh.
//
// A record lock by key number reads its row once more FOR UPDATE on the
// statement of the empty item (CNADataAccess::_bReadRecNum): "key = value",
// the value the one parameter of the condition, the command limited to one
// row. Two such reads differ only by that value as long as the statement
// still runs the SELECT the last one built (same command, its text and its
// row window untouched, same condition, same key column, same connection).
// The kept SELECT then takes the new value in the holder its parameter
// shares with the condition's (the same conversion into the column's type
// the condition's writer makes), and the command writes that one literal
// again into its last text (CNACommand::pclRewriteFormatedLiteral; the whole
// text when it cannot): the value goes through the command's own literal
// writer, never spliced into a text.
//
// A holder is re-valued only when no one but the kept SELECT and its
// condition holds it or its parameters: the reference counts seen when the
// SELECT was kept must be unchanged (a window written from the browse's
// parts takes the condition's parameters: the next read then takes the
// whole road, which keeps its SELECT again). A value the key's type cannot
// hold, or anything else that does not fit, leaves the read to the whole
// road.
//
// Ownership: the data access holds one, by value. It holds one reference
// on the kept command and the condition; the statement is compared by
// address only (a statement made later at the same address runs another
// command, which never matches the one held).
// Threads: none of its own; used under the driver lock.
#ifndef KQ230_TABLES_KEPT_REREAD_H_
#define KQ230_TABLES_KEPT_REREAD_H_

#include "driver/reference_counted.h"
#include "sqlbuilder/command.h"
#include "tables/kept_holder.h"

class CNAColumn;
class CNAConnectionDescription;
class CNAStatement;

class CNAKeptReread {
 public:
  CNAKeptReread() = default;
  CNAKeptReread(const CNAKeptReread&) = delete;
  CNAKeptReread& operator=(const CNAKeptReread&) = delete;

  // Keeps the SELECT pclStatement has just run to read FOR UPDATE the row
  // whose key pclKey holds llValue. Keeps nothing (and forgets the last)
  // when the SELECT is not of the one-parameter shape described above.
  void Keep(CNAStatement* pclStatement, CNAColumn* pclKey, long long llValue);
  // Drops what is kept.
  void Forget();
  // When the kept SELECT can read on pclStatement the row whose key pclKey
  // holds llValue: puts the value in, so that the statement's command is
  // that read (its literal written again), and answers 1.
  // Else 0, nothing kept any more when the value would not go in.
  int bRevalue(CNAStatement* pclStatement, CNAColumn* pclKey, long long llValue);

 private:
  // Whether the statement still runs the kept SELECT as it was kept.
  int _bStillRuns(const CNAStatement* pclStatement, const CNAColumn* pclKey) const;

  const CNAStatement* m_pclStatement = nullptr;
  CInterfRef<CNACommand> m_refSelect;
  CInterfRef<CNACommand> m_refCondition;
  const CNAColumn* m_pclKey = nullptr;
  const CNAConnectionDescription* m_pclConnection = nullptr;
  unsigned int m_nTextLength = 0;
  long long m_llRowLimit = -1;
  long long m_llRowOffset = -1;
  // The holder of the value and the reference counts when kept.
  CNAKeptHolder m_clHolder;
};

#endif  // KQ230_TABLES_KEPT_REREAD_H_
