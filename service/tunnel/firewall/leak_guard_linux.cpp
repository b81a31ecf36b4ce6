#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/log/service_log.h"
#include "common/net/unique_fd.h"
#include "service/tunnel/firewall/leak_guard.h"
#include "service/tunnel/firewall/nft_batch_linux.h"

namespace vortane::firewall {
namespace {

// Sends one batch and reads the kernel's answers, which are all queued by the time the send
// returns. The first refusal's words, or empty when every message was taken.
std::string talk(int socket, const std::vector<std::uint8_t>& batch) {
  if (::send(socket, batch.data(), batch.size(), 0) < 0) return std::strerror(errno);
  std::string refusal;
  std::vector<std::uint8_t> answers(16384);
  for (;;) {
    const ssize_t got = ::recv(socket, answers.data(), answers.size(), MSG_DONTWAIT);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && refusal.empty()) refusal = std::strerror(errno);
      return refusal;
    }
    auto length = static_cast<unsigned int>(got);
    for (auto* header = reinterpret_cast<const nlmsghdr*>(answers.data()); NLMSG_OK(header, length);
         header = NLMSG_NEXT(header, length)) {
      if (header->nlmsg_type != NLMSG_ERROR) continue;
      const auto* answer = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
      if (answer->error != 0 && refusal.empty()) refusal = std::strerror(-answer->error);
    }
  }
}

}  // namespace

struct LeakGuard::State {
  net::UniqueFd socket;
  ~State() {
    // Said explicitly; closing the socket removes the owned table too, so a refusal here
    // changes nothing and is not worth a word.
    if (socket.valid()) talk(socket.get(), nftRemoveBatch());
  }
};

LeakGuard::LeakGuard(std::unique_ptr<State> state) : state_(std::move(state)) {}

LeakGuard::~LeakGuard() = default;

Status LeakGuard::replace(const LeakPlan& plan) {
  // Our socket owns the table, so it may delete and make it again in the same batch.
  const std::string refusal =
      talk(state_->socket.get(), nftPutBatch(nftTable(plan), NftStart::replacing));
  if (refusal.empty()) return {};
  return failure(ServiceErrorCode::leakProtectionFailed, refusal);
}

Result<std::unique_ptr<LeakRules>> LeakGuard::install(const LeakPlan& plan) {
  net::UniqueFd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_NETFILTER));
  if (!socket.valid()) return failure(ServiceErrorCode::leakProtectionFailed, lastSystemMessage());
  // Refusals carry the refused message's header only, not the whole message.
  const int one = 1;
  if (::setsockopt(socket.get(), SOL_NETLINK, NETLINK_CAP_ACK, &one, sizeof(one)) != 0) {
    servicelog::write("the kernel's refusals will carry whole messages: " + lastSystemMessage());
  }
  // The whole batch is one transaction: a refusal leaves nothing of it behind.
  const std::string refusal = talk(socket.get(), nftPutBatch(nftTable(plan), NftStart::fresh));
  if (!refusal.empty()) return failure(ServiceErrorCode::leakProtectionFailed, refusal);
  auto state = std::make_unique<State>();
  state->socket = std::move(socket);
  return std::unique_ptr<LeakRules>(new LeakGuard(std::move(state)));
}

std::string ownProgramForRules() {
  return {};
}

ConnectivityCheck connectivityCheckForRules() {
  // The unified hierarchy stands at /sys/fs/cgroup, or below it as "unified" on hybrid systems.
  for (const char* path : {"/sys/fs/cgroup/system.slice/NetworkManager.service",
                           "/sys/fs/cgroup/unified/system.slice/NetworkManager.service"}) {
    struct stat info {};
    if (::stat(path, &info) == 0 && S_ISDIR(info.st_mode)) {
      return {static_cast<std::uint64_t>(info.st_ino), 2};
    }
  }
  return {};
}

}  // namespace vortane::firewall
