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

namespace {

// Runs `text` as one transaction; nftables' own words on failure.
bool run(nft_ctx* context, const std::string& text, std::string* error) {
  if (nft_run_cmd_from_buffer(context, text.c_str()) == 0) return true;
  const char* said = nft_ctx_get_error_buffer(context);
  *error = said != nullptr && *said != '\0' ? said : "nftables refused the rules";
  while (!error->empty() && error->back() == '\n') error->pop_back();
  return false;
}

}  // namespace

bool LeakGuard::replace(const LeakPlan& plan, std::string* error) {
  // Our socket owns the table, so it may delete and make it again in the same batch.
  return run(state_->context, nftReplacement(plan), error);
}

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
  if (!run(state->context, nftRuleset(plan), error)) {
    nft_ctx_free(state->context);
    state->context = nullptr;
    return nullptr;
  }
  return std::unique_ptr<LeakGuard>(new LeakGuard(std::move(state)));
}

std::string ownProgramForRules() {
  return {};
}

}  // namespace vortane::firewall
