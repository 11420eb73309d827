// A TCP forwarder between a program under test and a MariaDB server that
// cuts a link at a chosen statement: before it reaches the server, or after
// the server ran it, its answer dropped. A lost link the server's kill
// cannot make (the statement applied, its answer lost) is made here.
//
// It reads the client's side as the client/server protocol frames it:
// every packet the client starts with sequence number 0 is a command, whose
// text (a query's) is matched against the armed pattern. It may also give
// the client another server version in the server's greeting (a server
// that lacks what a newer one offers).
//
// Ownership: the object owns its listening socket, its links and its
// thread; the destructor closes them all and joins the thread.
// Threads: one forwarding thread of its own; Arm and the getters may be
// called from any one other thread.
#ifndef KQ230_TESTS_SUPPORT_CUTTING_FORWARDER_H_
#define KQ230_TESTS_SUPPORT_CUTTING_FORWARDER_H_

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace kq230::test_support {

class CuttingForwarder {
 public:
  enum class eCut {
    kBefore,  // the command never reaches the server; both sides closed
    kAfter,   // the server runs it; its answer is dropped, both sides closed
  };

  CuttingForwarder() = default;
  ~CuttingForwarder();
  CuttingForwarder(const CuttingForwarder&) = delete;
  CuttingForwarder& operator=(const CuttingForwarder&) = delete;

  // Listens on 127.0.0.1 (a port of the system's choice) and forwards each
  // link to the server's port nServerPort there. strVersion, when not
  // empty, replaces the version the server's greeting tells. false when
  // the socket or the thread could not be made.
  bool bStart(unsigned int nServerPort, const std::string& strVersion = std::string());
  unsigned int nPort() const { return m_nPort; }

  // The next command whose text holds strNeedle (on any link) is cut so.
  // Arming again replaces a cut not yet made.
  void Arm(eCut eMode, const std::string& strNeedle);
  // Whether the armed cut was made.
  bool bFired() const { return m_bFired.load(); }

 private:
  void Run();

  int m_nListen = -1;
  int m_aWake[2] = {-1, -1};
  unsigned int m_nPort = 0;
  unsigned int m_nServerPort = 0;
  std::string m_strVersion;
  std::thread m_thread;
  std::mutex m_mutex;  // guards the armed cut
  bool m_bArmed = false;
  eCut m_eMode = eCut::kBefore;
  std::string m_strNeedle;
  std::atomic<bool> m_bFired{false};
};

}  // namespace kq230::test_support

#endif  // KQ230_TESTS_SUPPORT_CUTTING_FORWARDER_H_
