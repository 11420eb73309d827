/*
 * Forwards TCP links from local clients to a server on the loopback, reading the client's bytes as
 * length-prefixed packets so that each command can be checked before it is passed on. bStart opens
 * a wake pipe and a listening socket, then starts Run on its own thread. Run polls the pipe, the
 * listener and both sockets of every link, accepting links and moving bytes each way. Arm, under
 * the mutex, sets a needle and a mode that Run matches against command packets, cutting the link
 * before sending or dropping the answer after. The destructor writes to the pipe to end Run, then
 * joins it and closes the listener and pipe.
 */
#include "tests/support/cutting_forwarder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace kq230::test_support {

namespace {

// Three bytes of little-endian payload length, then one sequence byte.
constexpr size_t kHeader = 4;

struct Link {
  int nClient = -1;
  int nServer = -1;
  std::string strUp;    // the client's bytes not yet framed into packets
  std::string strDown;  // the server's bytes before its greeting went on
  bool bGreeted = false;
  bool bDropAnswer = false;
};

bool bWriteAll(int nFd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t nDone = send(nFd, p, n, MSG_NOSIGNAL);
    if (nDone <= 0) return false;
    p += nDone;
    n -= static_cast<size_t>(nDone);
  }
  return true;
}

size_t nPacketLength(const std::string& str) {
  const auto* p = reinterpret_cast<const unsigned char*>(str.data());
  // Callers check for at least kHeader bytes first; bytes 05 00 00 give 4 + 5 = 9.
  return kHeader + (p[0] | (p[1] << 8) | (static_cast<size_t>(p[2]) << 16));
}

// The greeting with its version text replaced (a greeting it cannot read
// goes as it came).
std::string Regreeted(const std::string& strPacket, const std::string& strVersion) {
  const size_t nEnd = strPacket.find('\0', kHeader + 1);
  if (strPacket.size() < kHeader + 1 || nEnd == std::string::npos) return strPacket;
  // Keeps the first payload byte, puts strVersion in place of the text up to the first NUL after
  // it, and keeps that NUL and all that follows.
  std::string strPayload = strPacket.substr(kHeader, 1) + strVersion + strPacket.substr(nEnd);
  const size_t n = strPayload.size();
  std::string strOut;
  // The header is rebuilt for the new payload length, with the original sequence byte.
  strOut.push_back(static_cast<char>(n & 0xFF));
  strOut.push_back(static_cast<char>((n >> 8) & 0xFF));
  strOut.push_back(static_cast<char>((n >> 16) & 0xFF));
  strOut.push_back(strPacket[3]);
  return strOut + strPayload;
}

void Close(Link* pLink) {
  if (pLink->nClient >= 0) close(pLink->nClient);
  if (pLink->nServer >= 0) close(pLink->nServer);
  // Marking both as -1 lets Run skip the link's sockets and drop it at the end of the pass.
  pLink->nClient = -1;
  pLink->nServer = -1;
}

}  // namespace

CuttingForwarder::~CuttingForwarder() {
  if (m_thread.joinable()) {
    const char c = 0;
    // Any event on the pipe's read end makes Run leave its loop.
    if (write(m_aWake[1], &c, 1) != 1) {
      // The thread would not wake: nothing else can stop it.
    }
    m_thread.join();
  }
  for (int nFd : {m_nListen, m_aWake[0], m_aWake[1]})
    if (nFd >= 0) close(nFd);
}

bool CuttingForwarder::bStart(unsigned int nServerPort, const std::string& strVersion) {
  m_nServerPort = nServerPort;
  m_strVersion = strVersion;
  if (pipe2(m_aWake, O_CLOEXEC) != 0) return false;
  m_nListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_nListen < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname reads back the chosen port for nPort.
  addr.sin_port = 0;
  socklen_t nLength = sizeof addr;
  if (bind(m_nListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(m_nListen, 16) != 0 ||
      getsockname(m_nListen, reinterpret_cast<sockaddr*>(&addr), &nLength) != 0)
    return false;
  m_nPort = ntohs(addr.sin_port);
  // Started only once every descriptor exists; on an earlier failure the destructor closes what
  // was opened.
  m_thread = std::thread([this] { Run(); });
  return true;
}

void CuttingForwarder::Arm(eCut eMode, const std::string& strNeedle) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_bArmed = true;
  m_eMode = eMode;
  m_strNeedle = strNeedle;
  // m_bFired is atomic, so bFired reads it without the mutex.
  m_bFired = false;
}

void CuttingForwarder::Run() {
  std::vector<Link> links;
  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back({m_aWake[0], POLLIN, 0});
    fds.push_back({m_nListen, POLLIN, 0});
    for (const Link& link : links) {
      fds.push_back({link.nClient, POLLIN, 0});
      fds.push_back({link.nServer, POLLIN, 0});
    }
    // On a poll error, such as an interrupted call, the set is rebuilt and polled again.
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents != 0) break;
    // A link accepted now was not polled: its turn comes next time.
    const size_t nPolled = links.size();
    if (fds[1].revents & POLLIN) {
      Link link;
      link.nClient = accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
      link.nServer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<uint16_t>(m_nServerPort));
      if (link.nClient < 0 || link.nServer < 0 ||
          connect(link.nServer, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        Close(&link);
      } else {
        link.bGreeted = m_strVersion.empty();
        links.push_back(std::move(link));
      }
    }
    for (size_t i = 0; i < nPolled; ++i) {
      Link& link = links[i];
      // Slots 0 and 1 hold the pipe and listener, so link 1 uses slots 4 and 5.
      const short nClientEvents = fds[2 + 2 * i].revents;
      const short nServerEvents = fds[3 + 2 * i].revents;
      char ab[65536];
      // The fd check keeps a link closed earlier in this pass from being read.
      if (nServerEvents != 0 && link.nServer >= 0) {
        const ssize_t n = recv(link.nServer, ab, sizeof ab, 0);
        // The answer of a command cut after it starts: the server ran it.
        if (n <= 0 || link.bDropAnswer) {
          Close(&link);
        } else if (!link.bGreeted) {
          link.strDown.append(ab, static_cast<size_t>(n));
          // The server's bytes are held until the whole greeting has come; anything after it goes
          // on unchanged.
          if (link.strDown.size() >= kHeader && link.strDown.size() >= nPacketLength(link.strDown)) {
            const size_t nGreeting = nPacketLength(link.strDown);
            const std::string strOut =
                Regreeted(link.strDown.substr(0, nGreeting), m_strVersion) +
                link.strDown.substr(nGreeting);
            link.bGreeted = true;
            link.strDown.clear();
            if (!bWriteAll(link.nClient, strOut.data(), strOut.size())) Close(&link);
          }
        } else if (!bWriteAll(link.nClient, ab, static_cast<size_t>(n))) {
          Close(&link);
        }
      }
      // The server step above may already have closed this link.
      if (nClientEvents != 0 && link.nClient >= 0) {
        const ssize_t n = recv(link.nClient, ab, sizeof ab, 0);
        if (n <= 0) {
          Close(&link);
          continue;
        }
        link.strUp.append(ab, static_cast<size_t>(n));
        // Whole packets go on one by one: a command is seen before it is sent.
        while (link.nClient >= 0 && link.strUp.size() >= kHeader &&
               link.strUp.size() >= nPacketLength(link.strUp)) {
          const size_t nPacket = nPacketLength(link.strUp);
          // Sequence number 0 marks the first packet of a command.
          const bool bCommand = link.strUp[3] == 0;
          bool bCut = false;
          eCut eMode = eCut::kBefore;
          if (bCommand) {
            // Only a query packet (first payload byte 0x03) gives text; any other gives an empty
            // string, which never holds a non-empty needle.
            const std::string strText =
                nPacket > kHeader + 1 && link.strUp[kHeader] == 0x03
                    ? link.strUp.substr(kHeader + 1, nPacket - kHeader - 1)
                    : std::string();
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bArmed && !m_strNeedle.empty() && strText.find(m_strNeedle) != std::string::npos) {
              bCut = true;
              eMode = m_eMode;
              // Disarming here makes the cut fire on one command only, across all links.
              m_bArmed = false;
              m_bFired = true;
            }
          }
          // Bytes after the cut command are never sent.
          if (bCut && eMode == eCut::kBefore) {
            Close(&link);
            break;
          }
          if (!bWriteAll(link.nServer, link.strUp.data(), nPacket)) {
            Close(&link);
            break;
          }
          // The command went to the server, so the next read from it closes the link instead of
          // forwarding the answer.
          if (bCut) link.bDropAnswer = true;
          link.strUp.erase(0, nPacket);
        }
      }
    }
    // Closed links are dropped only after the loop, so that fds slots stay aligned with links
    // while it runs.
    std::vector<Link> kept;
    for (Link& link : links)
      if (link.nClient >= 0) kept.push_back(std::move(link));
    links.swap(kept);
  }
  for (Link& link : links) Close(&link);
}

}  // namespace kq230::test_support
