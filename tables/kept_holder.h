// CNAKeptHolder: the one value of a kept SELECT, held in the holder that
// the SELECT's only parameter shares with its condition's (the condition's
// parameters are cloned into the SELECT, the holder shared), and the
// reference counts of the condition, both parameters and the holder when
// the SELECT was kept. The SELECT may take a new value in that holder only
// while the counts are unchanged: anyone else holding one of them (a saved
// position, a copy of the condition, a window written from the browse's
// parts) would see its value change under it.
//
// Ownership: holds nothing (the kept SELECT's owner holds the commands).
// Threads: none of its own; used under the driver lock.
#ifndef KQ230_TABLES_KEPT_HOLDER_H_
#define KQ230_TABLES_KEPT_HOLDER_H_

#include "sqlbuilder/command.h"

class CNAKeptHolder {
 public:
  // The one parameter of a command, null when it has none or more.
  static CNAParameter* s_pclOnlyParameter(CNACommand* pclCommand);
  // Whether pclSelect and pclCondition each have one parameter and share
  // its holder.
  static int s_bShared(CNACommand* pclSelect, CNACommand* pclCondition);

  // Takes the counts of the two commands' parts.
  // REQUIRES: s_bShared(pclSelect, pclCondition).
  void Take(CNACommand* pclSelect, CNACommand* pclCondition);
  // Whether the two commands still share their one holder with the counts
  // taken.
  int bUnchanged(CNACommand* pclSelect, CNACommand* pclCondition) const;

 private:
  int m_nConditionRefs = 0;
  int m_nConditionParameterRefs = 0;
  int m_nSelectParameterRefs = 0;
  int m_nHolderRefs = 0;
};

#endif  // KQ230_TABLES_KEPT_HOLDER_H_
