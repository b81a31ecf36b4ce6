// Seal and open of one 1300-byte frame: our cipher against raw OpenSSL EVP with contexts kept
// and keyed once, the best a caller of the library can do. Prints the throughput ratio.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "service/tunnel/crypto/cipher.h"

namespace {

constexpr std::uint32_t kFrame = 1300;
const std::uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void nextNonce(std::uint8_t* nonce) {
  for (int i = 0; i < 12 && ++nonce[i] == 0; ++i) {
  }
}

// As the packet pump's threads use it: a key made once per thread and direction.
void OurSealOpen(benchmark::State& state) {
  vortane::GcmKey sealer(kKey, vortane::GcmKey::Use::seal);
  vortane::GcmKey opener(kKey, vortane::GcmKey::Use::open);
  std::vector<std::uint8_t> frame(kFrame + vortane::kGcmTagSize, 0x5A);
  std::uint8_t nonce[12] = {};
  for (auto _ : state) {
    nextNonce(nonce);
    if (!sealer.seal(nonce, frame.data(), frame.data(), kFrame) ||
        !opener.open(nonce, frame.data(), frame.data(), kFrame)) {
      state.SkipWithError("seal or open failed");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFrame);
}
BENCHMARK(OurSealOpen);

void RawEvpSealOpen(benchmark::State& state) {
  EVP_CIPHER_CTX* seal = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* open = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(seal, EVP_aes_128_gcm(), nullptr, kKey, nullptr);
  EVP_DecryptInit_ex(open, EVP_aes_128_gcm(), nullptr, kKey, nullptr);
  std::vector<std::uint8_t> frame(kFrame + 16, 0x5A);
  std::uint8_t nonce[12] = {};
  int length = 0;
  for (auto _ : state) {
    nextNonce(nonce);
    EVP_EncryptInit_ex(seal, nullptr, nullptr, nullptr, nonce);
    EVP_EncryptUpdate(seal, frame.data(), &length, frame.data(), kFrame);
    EVP_EncryptFinal_ex(seal, frame.data() + kFrame, &length);
    EVP_CIPHER_CTX_ctrl(seal, EVP_CTRL_GCM_GET_TAG, 16, frame.data() + kFrame);
    EVP_DecryptInit_ex(open, nullptr, nullptr, nullptr, nonce);
    EVP_CIPHER_CTX_ctrl(open, EVP_CTRL_GCM_SET_TAG, 16, frame.data() + kFrame);
    EVP_DecryptUpdate(open, frame.data(), &length, frame.data(), kFrame);
    if (EVP_DecryptFinal_ex(open, frame.data() + kFrame, &length) != 1) {
      state.SkipWithError("open failed");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFrame);
  EVP_CIPHER_CTX_free(seal);
  EVP_CIPHER_CTX_free(open);
}
BENCHMARK(RawEvpSealOpen);

// Keeps each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name.empty() || run.aggregate_name == "mean") {
        nanoseconds[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> nanoseconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.nanoseconds["OurSealOpen"];
  const double raw = reporter.nanoseconds["RawEvpSealOpen"];
  if (ours > 0 && raw > 0) std::printf("throughput ratio ours/raw EVP: %.3f\n", raw / ours);
  benchmark::Shutdown();
}
