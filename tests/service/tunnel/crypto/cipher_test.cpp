#include "service/tunnel/crypto/cipher.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "service/tunnel/crypto/pin_keys.h"

namespace vortane {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes hex(const std::string& text) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

Bytes sha256(const Bytes& input) {
  Bytes digest(kSha256Size);
  EXPECT_TRUE(hashSha256(input.data(), static_cast<std::uint32_t>(input.size()), digest.data()));
  return digest;
}

TEST(Sha256, KnownAnswers) {
  struct Case {
    Bytes input;
    const char* digest;
  } const cases[] = {
      {bytesOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {bytesOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {bytesOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {Bytes(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) EXPECT_EQ(sha256(c.input), hex(c.digest)) << c.input.size();
}

TEST(Sha256, PinIsHashedExactlyAsGiven) {
  EXPECT_NE(sha256(bytesOf("1234567 ")), sha256(bytesOf("1234567")));
  EXPECT_EQ(sha256(bytesOf("")),
            hex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

TEST(PinKeys, SlicesOfThePinDigestReadInPlace) {
  const Bytes digest = sha256(bytesOf("12345678"));
  const auto keys = PinKeys::fromText("12345678");
  ASSERT_TRUE(keys.ok());
  EXPECT_EQ(Bytes(keys.value().controlKey(), keys.value().controlKey() + 16),
            Bytes(digest.begin(), digest.begin() + 16));
  EXPECT_EQ(Bytes(keys.value().controlNonce(), keys.value().controlNonce() + 12),
            Bytes(digest.begin() + 16, digest.begin() + 28));
  EXPECT_EQ(Bytes(keys.value().pinToken(), keys.value().pinToken() + kPinTokenSize),
            Bytes(digest.begin() + 16, digest.end()));
  // One place for all three, in the same locked page.
  EXPECT_EQ(keys.value().pinToken(), keys.value().controlKey() + 16);
}

TEST(PinKeys, ThePinIsWipedOnceHashedAndTheDigestAtTheEnd) {
  SecretBytes pin(16);
  for (const char c : std::string("12345678")) pin.push(static_cast<std::uint8_t>(c));
  const std::uint8_t* text = pin.data();
  auto keys = PinKeys::derive(pin);
  ASSERT_TRUE(keys.ok());
  EXPECT_EQ(pin.size(), 0u);
  EXPECT_EQ(Bytes(text, text + 8), Bytes(8, 0)) << "the PIN's own bytes are overwritten";
  EXPECT_EQ(keys.value().region(), 3);
  EXPECT_EQ(Bytes(keys.value().controlKey(), keys.value().controlKey() + 32),
            sha256(bytesOf("12345678")));
  const std::uint8_t* digest = keys.value().controlKey();
  keys.value().wipe();
  EXPECT_TRUE(keys.value().wiped());
  EXPECT_EQ(Bytes(digest, digest + 32), Bytes(32, 0));
}

// NIST SP 800-38D (GCM) test cases 1 to 3: AES-128, 96-bit IV, no AAD.
struct GcmVector {
  const char* key;
  const char* nonce;
  const char* plaintext;
  const char* ciphertext;
  const char* tag;
};

const GcmVector kGcmVectors[] = {
    {"00000000000000000000000000000000", "000000000000000000000000", "", "",
     "58e2fccefa7e3061367f1d57a4e7455a"},
    {"00000000000000000000000000000000", "000000000000000000000000",
     "00000000000000000000000000000000", "0388dace60b6a392f328c2b971b2fe78",
     "ab6e47d42cec13bdf53a67b21257bddf"},
    {"feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
     "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091473f5985",
     "4d5c2af327cd64a62cf35abd2ba6fab4"},
};

Bytes seal(const Bytes& key, const Bytes& nonce, const Bytes& plaintext) {
  Bytes record(plaintext.size() + kGcmTagSize);
  EXPECT_TRUE(gcmSeal(key.data(), nonce.data(), plaintext.data(), record.data(),
                      static_cast<std::uint32_t>(plaintext.size())));
  return record;
}

int open(const Bytes& key, const Bytes& nonce, const Bytes& record, Bytes* plaintext) {
  plaintext->assign(record.size() - kGcmTagSize, 0);
  return gcmOpen(key.data(), nonce.data(), record.data(), plaintext->data(),
                 static_cast<std::uint32_t>(plaintext->size()))
             ? 1
             : 0;
}

TEST(Gcm, KnownAnswersSealAndOpen) {
  for (const GcmVector& v : kGcmVectors) {
    Bytes expected = hex(v.ciphertext);
    const Bytes tag = hex(v.tag);
    expected.insert(expected.end(), tag.begin(), tag.end());
    EXPECT_EQ(seal(hex(v.key), hex(v.nonce), hex(v.plaintext)), expected);
    Bytes plaintext;
    EXPECT_EQ(open(hex(v.key), hex(v.nonce), expected, &plaintext), 1);
    EXPECT_EQ(plaintext, hex(v.plaintext));
  }
}

TEST(Gcm, InPlaceGivesTheSameBytes) {
  const GcmVector& v = kGcmVectors[2];
  const Bytes key = hex(v.key);
  const Bytes nonce = hex(v.nonce);
  const Bytes plaintext = hex(v.plaintext);
  Bytes buffer = plaintext;
  buffer.resize(plaintext.size() + kGcmTagSize);
  const auto length = static_cast<std::uint32_t>(plaintext.size());
  ASSERT_TRUE(gcmSeal(key.data(), nonce.data(), buffer.data(), buffer.data(), length));
  EXPECT_EQ(buffer, seal(key, nonce, plaintext));
  ASSERT_TRUE(gcmOpen(key.data(), nonce.data(), buffer.data(), buffer.data(), length));
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), plaintext);
}

TEST(Gcm, AnySingleFlippedBitIsRefused) {
  const GcmVector& v = kGcmVectors[2];
  const Bytes key = hex(v.key);
  const Bytes nonce = hex(v.nonce);
  const Bytes record = seal(key, nonce, hex(v.plaintext));
  Bytes plaintext;
  for (std::size_t bit = 0; bit < record.size() * 8; ++bit) {
    Bytes bad = record;
    bad[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    ASSERT_EQ(open(key, nonce, bad, &plaintext), 0) << "record bit " << bit;
  }
  for (std::size_t bit = 0; bit < kGcmNonceSize * 8; ++bit) {
    Bytes bad = nonce;
    bad[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    ASSERT_EQ(open(key, bad, record, &plaintext), 0) << "nonce bit " << bit;
  }
  for (std::size_t bit = 0; bit < kGcmKeySize * 8; ++bit) {
    Bytes bad = key;
    bad[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    ASSERT_EQ(open(bad, nonce, record, &plaintext), 0) << "key bit " << bit;
  }
  // The empty record (a tag alone) is checked just the same.
  Bytes empty = seal(key, nonce, {});
  ASSERT_EQ(empty.size(), kGcmTagSize);
  EXPECT_EQ(open(key, nonce, empty, &plaintext), 1);
  empty[3] ^= 0x10;
  EXPECT_EQ(open(key, nonce, empty, &plaintext), 0);
}

TEST(Gcm, AKeyMadeOnceSealsAndOpensRecordAfterRecordOnItsThread) {
  const GcmVector& v = kGcmVectors[2];
  const Bytes key = hex(v.key);
  const Bytes plaintext = hex(v.plaintext);
  const auto length = static_cast<std::uint32_t>(plaintext.size());
  std::vector<std::thread> threads;
  std::vector<int> good(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      GcmKey sealer(key.data(), GcmKey::Use::seal);
      GcmKey opener(key.data(), GcmKey::Use::open);
      for (int i = 0; i < 200; ++i) {
        Bytes nonce(kGcmNonceSize, static_cast<std::uint8_t>(i));
        nonce[0] = static_cast<std::uint8_t>(t);
        Bytes record(length + kGcmTagSize);
        Bytes back(length);
        good[t] += sealer.seal(nonce.data(), plaintext.data(), record.data(), length) &&
                   record == seal(key, nonce, plaintext) &&
                   opener.open(nonce.data(), record.data(), back.data(), length) &&
                   back == plaintext;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(good, std::vector<int>(4, 200));
}

TEST(Random, FillsAndDiffers) {
  Bytes first(12, 0);
  Bytes second(12, 0);
  ASSERT_TRUE(fillRandom(first.data(), 12));
  ASSERT_TRUE(fillRandom(second.data(), 12));
  EXPECT_NE(first, Bytes(12, 0));
  EXPECT_NE(first, second);  // two frames' nonces
  Bytes large(4096, 0);
  ASSERT_TRUE(fillRandom(large.data(), 4096));
  EXPECT_NE(Bytes(large.end() - 16, large.end()), Bytes(16, 0));
}

TEST(Base64, KnownAnswersAndCapacity) {
  struct Case {
    const char* input;
    const char* text;
  } const cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const Case& c : cases) {
    const Bytes input = bytesOf(c.input);
    char text[16] = "garbage";
    const int written =
        toBase64(input.data(), static_cast<std::uint32_t>(input.size()), text, sizeof(text));
    EXPECT_EQ(written, static_cast<int>(std::string(c.text).size())) << c.input;
    EXPECT_STREQ(text, c.text);
  }
  Bytes record(22);
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i * 37);
  char text[33];
  ASSERT_EQ(toBase64(record.data(), 22, text, sizeof(text)), 32);
  EXPECT_EQ(std::string(text).substr(30), "==");
  EXPECT_EQ(toBase64(record.data(), 22, text, 32), 0) << "no room for the zero byte";
}

}  // namespace
}  // namespace vortane
