#include <nftables/libnftables.h>

#include <string>

#include "service/tunnel/firewall/leak_guard.h"
#include "service/tunnel/firewall/nft_ruleset.h"

namespace vortane::firewall {

struct LeakGuard::State {
  nft_ctx* context = nullptr;
  ~State() {
    if (context == nullptr) return;
    // Said explicitly; closing the context's socket would remove the owned table too.
    nft_run_cmd_from_buffer(context, "delete table inet vortane\n");
    nft_ctx_free(context);
  }
};

LeakGuard::LeakGuard(std::unique_ptr<State> state) : state_(std::move(state)) {}

LeakGuard::~LeakGuard() = default;

std::unique_ptr<LeakGuard> LeakGuard::install(const LeakPlan& plan, std::string* error) {
  auto state = std::make_unique<State>();
  state->context = nft_ctx_new(NFT_CTX_DEFAULT);
  if (state->context == nullptr) {
    *error = "nftables could not be started";
    return nullptr;
  }
  // Our rules say nothing worth printing, and errors are ours to handle.
  nft_ctx_buffer_output(state->context);
  nft_ctx_buffer_error(state->context);
  // The whole text is one transaction: a refusal leaves nothing of it behind.
  if (nft_run_cmd_from_buffer(state->context, nftRuleset(plan).c_str()) != 0) {
    const char* said = nft_ctx_get_error_buffer(state->context);
    *error = said != nullptr && *said != '\0' ? said : "nftables refused the rules";
    while (!error->empty() && error->back() == '\n') error->pop_back();
    nft_ctx_free(state->context);
    state->context = nullptr;
    return nullptr;
  }
  return std::unique_ptr<LeakGuard>(new LeakGuard(std::move(state)));
}

}  // namespace vortane::firewall
