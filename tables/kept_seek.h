// CNAKeptSeek: the SELECT of a data access's last exact seek, kept so that
// the next exact seek of the same shape runs it again with only its value
// changed, instead of writing the search's condition and the SELECT around
// it afresh.
//
// An exact seek of an integer item reads its rows and those after them in
// one result (CNARecherche::bReadFoundAndAfterTogether): "item >= value" in
// the item's order, the value the one parameter of the condition. Two
// seeks of one item differ only by that value as long as nothing else of
// the browse changed: the statement still runs the SELECT the last seek
// built (same command, same condition, same search object left by it), no
// filter is on, the read flags and the window's row limit are those of the
// last seek. The kept SELECT then takes the new value in the holder its
// parameter shares with the condition's (the same conversion into the
// column's type the condition's writer makes), and the command writes its
// text again from there: the value goes through the command's own literal
// writer, never spliced into a text. The seek's first window, the same
// SELECT value with the same count as the last seek's, keeps its text as
// well: only that literal is written anew into it (the statement's window
// command, CNACommand::pclRewriteFormatedLiteral).
//
// The search goes with it when it can (bSeekAgain): a value already of the
// type the kept value is held in goes into the SELECT's holder and into the
// one the kept search's trees share (every tree one comparison with it;
// nobody else holding it, as a copy of the search would), and the kept
// search, still the statement's, is set back to a search just set up for
// that value. No search, tree or holder is built for such a
// seek; any other value sets a search up as before, and bFits and
// bRevalue then put its value into the kept SELECT.
//
// The first window of a seek that runs the kept SELECT again is sized by
// what the browses of the last two seeks of its shape read: as many rows
// as the more of the two, counted up to the row each stood on when the
// next seek came (a program that seeks and reads a few rows each time
// reads those rows and no more; one that reads on past them grows its
// windows by doubling as any browse after a seek does).
//
// A holder is re-valued only when no one but the kept SELECT, its
// condition and the last seek's search holds it or its parameters: the
// reference counts seen when the seek was kept must be unchanged (a saved
// position holding the search, or any copy of the condition, sends the
// seek down the whole road). Anything that does not fit leaves the seek to
// the whole road, which keeps its SELECT for the next one.
//
// Ownership: the data access holds one, by value. It holds one reference
// on the kept command, the condition and the search; the statement is
// compared by address only (a statement made later at the same address
// runs another command, which never matches the one held).
// Threads: none of its own; used under the driver lock.
#ifndef KQ230_TABLES_KEPT_SEEK_H_
#define KQ230_TABLES_KEPT_SEEK_H_

#include "driver/reference_counted.h"
#include "sqlbuilder/command.h"
#include "sqlbuilder/record_search.h"
#include "statements/statement_sql.h"
#include "tables/kept_holder.h"

class CNAStatement;

class CNAKeptSeek {
 public:
  CNAKeptSeek() = default;
  CNAKeptSeek(const CNAKeptSeek&) = delete;
  CNAKeptSeek& operator=(const CNAKeptSeek&) = delete;

  // Keeps the SELECT pclStatement runs now, written for pclSearch (an exact
  // seek that reads its rows together with those after them) with the read
  // flags nFlags. Keeps nothing (and forgets the last) when the SELECT is
  // not of the one-parameter shape described above.
  void Keep(CNAStatement* pclStatement, CNARecherche* pclSearch, NA_WRITEPARSEFLAGS nFlags);
  // Drops what is kept.
  void Forget();
  // Whether a SELECT is kept for pclStatement (the one a seek on it may
  // run again).
  int bKeptFor(const CNAStatement* pclStatement) const {
    return m_pclStatement != nullptr && m_pclStatement == pclStatement;
  }

  // Whether the seek pclNew (set up, reading together) on pclStatement with
  // nFlags and a window of llRowLimit rows can run the kept SELECT: see the
  // header.
  int bFits(const CNAStatement* pclStatement, const CNARecherche* pclNew,
            NA_WRITEPARSEFLAGS nFlags, long long llRowLimit) const;
  // Puts pclNew's value into the kept SELECT and makes pclNew the search it
  // was written for (its parameters, its reading together); the command's
  // text is written again at its next run. 1, or 0 when the value would not
  // go in (nothing is kept then, and the caller takes the whole road, which
  // builds a new SELECT).
  // REQUIRES: bFits said yes for pclNew.
  int bRevalue(CNARecherche* pclNew);
  // The same seek without a new search: when pValue is of the type the
  // kept value is held in (no conversion, which could refuse it), the
  // statement and the browse are as bFits asks, and the kept search's
  // trees all compare with the kept SELECT's holder, puts pValue into that
  // holder and makes the kept search (the statement's) the exact search of
  // it (CNARecherche::bSeekAgain). 1 when done: the statement then runs
  // the kept SELECT with its search as it holds them. 0 when it does not
  // fit, nothing changed; the caller sets up a search (and may take the
  // kept SELECT by bFits and bRevalue).
  int bSeekAgain(const CNAStatement* pclStatement, INAItemDescription* piItem, const CAny* pValue,
                 NA_WRITEPARSEFLAGS nFlags, long long llRowLimit);
  // The rows of the first window of the seek about to run the kept SELECT
  // again on pclStatement, which still stands where the last seek's browse
  // left it: see the header. llDefault when that browse stands on no row
  // (it ran off either end) and the one before was not counted; never more
  // than the kept SELECT's row limit when it has one. Counts the last
  // browse's rows for the seek after this one.
  // REQUIRES: bFits said yes on pclStatement.
  long long llTakeFirstWindowRows(const CNAStatement* pclStatement, long long llDefault);

 private:
  // Whether pclStatement still runs the kept SELECT for the kept search as
  // the last seek left them, with nFlags and llRowLimit as then, the same
  // item sought, nobody else holding the search, the holder or its
  // parameters.
  // Takes the kept search's trees' holder and its count.
  void _TakeTreesHolder();
  int _bBrowseUnchanged(const CNAStatement* pclStatement, const INAItemDescription* piItem,
                        NA_WRITEPARSEFLAGS nFlags, long long llRowLimit) const;
  const CNAStatement* m_pclStatement = nullptr;
  CInterfRef<CNACommand> m_refSelect;
  CInterfRef<CNACommand> m_refCondition;
  CInterfRef<CNARecherche> m_refSearch;
  NA_WRITEPARSEFLAGS m_nFlags = 0;
  long long m_llRowLimit = -1;
  unsigned short m_nValueType = 0;
  // The rows the browse of the seek before the last one read; 0 when not
  // counted.
  long long m_llRowsReadBefore = 0;
  // The holder of the value and the reference counts when kept.
  CNAKeptHolder m_clHolder;
  // The holder the kept search's trees share (their own, not the SELECT's)
  // and its reference count when the search was kept; compared only.
  const CNAConvertVariant* m_pclTreesHolder = nullptr;
  int m_nTreesHolderRefs = 0;
};

#endif  // KQ230_TABLES_KEPT_SEEK_H_
