#include "driver/driver_lock.h"

pthread_mutex_t CNADriverLock::m_gstDriverCriticalSection;

int CNADriverLock::g_bCreate() {
  if (m_gbExists) return 1;
  pthread_mutexattr_t stAttr;
  if (pthread_mutexattr_init(&stAttr) != 0) return 0;
  int nResult = pthread_mutexattr_settype(&stAttr, PTHREAD_MUTEX_RECURSIVE);
  if (nResult == 0) nResult = pthread_mutex_init(&m_gstDriverCriticalSection, &stAttr);
  pthread_mutexattr_destroy(&stAttr);
  m_gbExists = nResult == 0;
  return m_gbExists ? 1 : 0;
}

void CNADriverLock::g_Destroy() {
  if (!m_gbExists) return;
  pthread_mutex_destroy(&m_gstDriverCriticalSection);
  m_gbExists = false;
}

bool CNADriverLock::g_bTryEnter() {
  if (!m_gbExists) return true;
  return pthread_mutex_trylock(&m_gstDriverCriticalSection) == 0;
}
