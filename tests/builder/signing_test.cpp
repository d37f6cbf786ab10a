// Signed self-extractors: the signature tool accepts them, the ZIP readers still read them, and
// a changed byte is caught by the signature and, inside the stub, by the stub's own check.
#include <gtest/gtest.h>

#include "builder/pe_image.h"
#include "builder/signature_info.h"
#include "startup/stub_config.h"
#include "tests/builder/stub_view.h"
#include "tests/builder/test_files.h"

namespace {

const char kPublisher[] = "CN=Trust Test Publisher, O=Self-Extractor Tests";

// One throwaway certificate and one signed self-extractor for every case; made by the first
// case that runs, and a failure to make them fails each case rather than hiding as a skip.
class Signed : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"openssl", "osslsigncode", "unzip", "7z", "python3"})
      ASSERT_TRUE(have_tool(tool)) << tool;
    static const std::string problem = make_files();
    ASSERT_EQ(problem, "");
  }
  static std::string make_files() {
    const CommandResult made = run(
        "mkdir -p src/docs && printf 'signed hello\\n' > src/readme.txt && seq 1 4000 > "
        "src/docs/numbers.txt && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout "
        "key.pem -out cert.pem -subj '/CN=Trust Test Publisher/O=Self-Extractor Tests' "
        "2>/dev/null && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout other.pem "
        "-out other-cert.pem -subj '/CN=Someone Else' 2>/dev/null && openssl rsa -in key.pem "
        "-aes256 -passout pass:secret -out locked.pem 2>/dev/null && " +
        sfxtool("build -o signed.exe --sign cert.pem --key key.pem --sign-name 'Demo Setup' src"));
    const std::string expected = "signed.exe: 3 entries, " +
                                 std::to_string(read_bytes(dir() / "signed.exe").size()) +
                                 " bytes, signed, for code page 1252\n";
    if (made.exit_code != 0 || made.out != expected) return made.out + made.err;
    return "";
  }
  static const TempDir& dir() {
    static const TempDir folder;  // removed at exit
    return folder;
  }
  static CommandResult run(const std::string& command) { return run_shell(command, dir().path()); }
  static Bytes signed_file() { return read_bytes(dir() / "signed.exe"); }
};

// The certificate table follows the section with the archive; only the checksum and the
// certificate entry changed in front of it, both outside the stretch the stub sums.
TEST_F(Signed, CertificateFollowsTheArchiveOutsideTheStubCrc) {
  const Bytes file = signed_file();
  const PeImage image = read_pe_image(file, "signed.exe");
  const StubView view = view_like_stub(file);
  EXPECT_EQ(view.options & OPT_CRC_FROM_SECTIONS, OPT_CRC_FROM_SECTIONS);
  EXPECT_EQ(image.certificate_offset, image.raw_end);
  EXPECT_EQ(uint64_t{image.certificate_offset} + image.certificate_size, file.size());
  EXPECT_LT(image.optional_header + 96 + 8 * 4 + 8, image.section_table);
  EXPECT_EQ(view.entries.size(), 3u);
}

// What each reader says about the signed file; 7-Zip and unzip say nothing about the bytes
// after the end record beyond 7-Zip's note, which it gives for the padding of any build too.
TEST_F(Signed, ReadersAcceptIt) {
  struct Reader {
    const char* label;
    const char* command;
    std::vector<std::string> says;
  } readers[] = {
      {"osslsigncode",
       "osslsigncode verify -CAfile cert.pem -in signed.exe",
       {"Signature verification: ok", "Text description: Demo Setup", "Succeeded"}},
      {"unzip", "unzip -t signed.exe", {"No errors detected in compressed data of signed.exe."}},
      {"7z",
       "7z t -tzip signed.exe",
       {"There are data after the end of archive", "Everything is Ok", "Files: 2"}},
      {"python",
       "python3 -c \"import zipfile; z = zipfile.ZipFile('signed.exe'); "
       "print(z.testzip(), sorted(z.namelist()), z.comment)\"",
       {"None ['docs/', 'docs/numbers.txt', 'readme.txt'] b''"}},
      {"sfxtool info",
       SFXTOOL_PATH " info signed.exe",
       {std::string("signed by           ") + kPublisher, "description         \"Demo Setup\"",
        "digest              sha256", "stub crc            ok"}},
      {"sfxtool extract",
       SFXTOOL_PATH " extract signed.exe -d out >/dev/null && diff -r src out && echo same",
       {"same"}},
  };
  for (const Reader& r : readers) {
    SCOPED_TRACE(r.label);
    const CommandResult result = run(r.command);
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    for (const std::string& text : r.says)
      EXPECT_NE((result.out + result.err).find(text), std::string::npos)
          << "missing: " << text << "\n"
          << result.out << result.err;
  }
}

// A byte changed anywhere the signature covers breaks it; where the stub sums its own bytes,
// the stub's check fails too, and an archive byte is left to the entries' own CRCs.
TEST_F(Signed, ChangedBytesAreCaught) {
  const Bytes original = signed_file();
  const PeImage image = read_pe_image(original, "signed.exe");
  const StubView view = view_like_stub(original);
  ASSERT_FALSE(view.entries.empty());
  struct Change {
    const char* label;
    size_t at;
    bool stub_check_fails;
    const char* extract_says;  // what sfxtool extract reports
  } changes[] = {
      {"stub code", image.sections[0].raw_pointer + 16, true, "header corrupt"},
      {"stub data", view.block_at - 1, true, "header corrupt"},
      {"archive entry data", view.entries.back().offset + 40, false, "Bad CRC"},
      {"dos program", 0x50, false, nullptr},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.label);
    Bytes changed = original;
    changed[c.at] ^= 0x01;
    write_bytes(dir() / "changed.exe", changed);
    const CommandResult verify = run("osslsigncode verify -CAfile cert.pem -in changed.exe");
    EXPECT_NE(verify.exit_code, 0) << verify.out;
    EXPECT_NE(verify.out.find("MISMATCH"), std::string::npos) << verify.out;
    const CommandResult info = run(sfxtool("info changed.exe"));
    EXPECT_EQ(info.out.find("stub crc            FAILED") != std::string::npos, c.stub_check_fails)
        << info.out;
    if (c.extract_says) {
      const CommandResult extract = run(sfxtool("extract changed.exe -d changed-out"));
      EXPECT_NE(extract.exit_code, 0);
      EXPECT_NE((extract.out + extract.err).find(c.extract_says), std::string::npos)
          << extract.out << extract.err;
    }
  }
}

// A damaged certificate table is named as such, whatever is cut or changed; the signer is only
// ever taken from a table that reads as a whole.
TEST_F(Signed, DamagedTablesAreUnreadable) {
  const Bytes original = signed_file();
  const PeImage image = read_pe_image(original, "signed.exe");
  const SignatureInfo whole = read_signature(original, image);
  ASSERT_EQ(whole.state, SignatureInfo::signed_file);
  EXPECT_EQ(whole.signer, kPublisher);
  EXPECT_EQ(whole.description, "Demo Setup");

  const size_t table = image.certificate_offset;
  struct Damage {
    const char* label;
    void (*change)(Bytes& file, PeImage& image, size_t table);
    const char* problem;
  } damages[] = {
      {"entry past the end", [](Bytes&, PeImage& i, size_t) { i.certificate_offset += 16; },
       "the certificate entry points outside the file"},
      {"length beyond the entry",
       [](Bytes& f, PeImage& i, size_t t) { put32(&f[t], i.certificate_size + 1); },
       "the certificate table's first length is wrong"},
      {"an X.509 entry", [](Bytes& f, PeImage&, size_t t) { put16(&f[t + 6], 1); },
       "the first certificate is no PKCS #7 signature"},
      {"no signed data", [](Bytes& f, PeImage&, size_t t) { f[t + 8 + 6] ^= 0xFF; },
       "the PKCS #7 signature is malformed"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.label);
    Bytes file = original;
    PeImage damaged = image;
    d.change(file, damaged, table);
    const SignatureInfo info = read_signature(file, damaged);
    EXPECT_EQ(info.state, SignatureInfo::unreadable);
    EXPECT_EQ(info.problem, d.problem);
  }
  // Cut anywhere inside its DER (a sequence with a two-byte length), the signature is never
  // read as a whole one.
  ASSERT_EQ(original[table + 8], 0x30);
  ASSERT_EQ(original[table + 9], 0x82);
  const uint32_t der_end = 8 + 4 + (original[table + 10] << 8 | original[table + 11]);
  for (uint32_t length = 8; length < der_end; length += 7) {
    Bytes file = original;
    put32(&file[table], length);
    EXPECT_EQ(read_signature(file, image).state, SignatureInfo::unreadable) << length;
  }
}

TEST_F(Signed, UnsignedFileSaysSo) {
  ASSERT_EQ(run(sfxtool("build -o plain.exe src")).exit_code, 0);
  const CommandResult info = run(sfxtool("info plain.exe"));
  EXPECT_NE(info.out.find("signature\n  " + std::string(20, ' ') + "none\n"), std::string::npos)
      << info.out;
}

// Signing mistakes get one line, and no file is written.
TEST_F(Signed, MistakesLeaveNoOutput) {
  struct Mistake {
    const char* arguments;
    int exit_code;
    const char* message;
  } mistakes[] = {
      {"--sign cert.pem", 64, "--sign needs the certificate's --key"},
      {"--key key.pem", 64, "--key is for --sign"},
      {"--sign-name Demo", 64, "--sign-name is for --sign"},
      {"--sign missing.pem --key key.pem", 2, "cannot sign: no such file 'missing.pem'"},
      {"--sign cert.pem --key locked.pem", 2,
       "cannot sign: the key 'locked.pem' is protected by a pass phrase; give it unencrypted"},
      {"--sign cert.pem --key other.pem", 2,
       "signing failed: Failed to checking the consistency of a private key"},
  };
  for (const Mistake& m : mistakes) {
    SCOPED_TRACE(m.arguments);
    const CommandResult r = run(sfxtool("build -o wrong.exe " + std::string(m.arguments) + " src"));
    EXPECT_EQ(r.exit_code, m.exit_code);
    EXPECT_NE(r.err.find(m.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_FALSE(fs::exists(dir() / "wrong.exe"));
  }
}

}  // namespace
