// Authenticode signing through osslsigncode, run as a child process on temporary files.
#include "builder/code_signing.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "builder/file_io.h"
#include "builder/pe_image.h"
#include "builder/temporary_path.h"
#include "builder/text_output.h"
#include "builder/tool_error.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const char kSigner[] = "osslsigncode";

// The tool's own explanation: its first message and the lines indented under it, without the
// bare "Failed" it prints on standard output and the library's error trace.
std::string first_words(const std::string& log_path) {
  std::string line, words;
  std::FILE* in = std::fopen(log_path.c_str(), "r");
  while (in && read_line(in, line)) {
    const size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos) continue;
    const std::string text = line.substr(start, line.find_last_not_of(" \t\r") + 1 - start);
    if (!words.empty()) {
      if (start == 0) break;
      words += " " + text;
    } else if (text != "Failed" && text.find(":error:") == std::string::npos) {
      words = text;
    }
  }
  if (in) std::fclose(in);
  return words.empty() ? std::string(kSigner) + " gave no reason" : words;
}

// Runs the signer with its output in `log_path`; its exit status, or throws when it cannot
// be started.
int run_signer(const std::vector<std::string>& args, const std::string& log_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t child;
  const int failed = posix_spawnp(&child, kSigner, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed == ENOENT)
    throw ToolError(std::string("cannot sign: ") + kSigner + " (Debian's " + kSigner +
                    " package) is not installed");
  if (failed) throw ToolError(std::string("cannot start ") + kSigner + ": " + strerror(failed));
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) throw ToolError(std::string("lost track of ") + kSigner);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const size_t kPiece = 1 << 20;
const uint64_t kNone = ~uint64_t{0};

// The first offset in [from, to) where `after_file` has a byte that `before_file` lacks or holds
// otherwise, or kNone. `before` and `after` are room for the pieces read.
uint64_t first_change(const InputFile& before_file, const InputFile& after_file, uint64_t from,
                      uint64_t to, Bytes& before, Bytes& after) {
  for (uint64_t at = from; at < to; at += kPiece) {
    const size_t size = static_cast<size_t>(std::min<uint64_t>(kPiece, to - at));
    before_file.read_at(at, size, before);
    after_file.read_at(at, size, after);
    if (after.empty() || (before.size() >= after.size() &&
                          std::memcmp(before.data(), after.data(), after.size()) == 0))
      continue;
    const size_t common = std::min(before.size(), after.size());
    return at + static_cast<uint64_t>(
                    std::mismatch(after.begin(), after.begin() + common, before.begin()).first -
                    after.begin());
  }
  return kNone;
}

// The signed file must be the unsigned one with the certificate behind it: the same bytes but
// for the checksum and the certificate entry, which the signature leaves out of its digest.
void check_only_signature_added(const InputFile& before_file, const InputFile& after_file) {
  FileView after_view(after_file);
  const PeImage image = read_pe_image(after_view, "the signed file");
  const uint64_t before_size = before_file.length(), after_size = after_file.length();
  if (image.certificate_offset == 0 || image.certificate_size == 0)
    throw ToolError(std::string(kSigner) + " wrote no certificate table");
  if (image.certificate_offset < before_size ||
      uint64_t{image.certificate_offset} + image.certificate_size != after_size)
    throw ToolError(std::string(kSigner) +
                    " did not put the certificate table at the end of the file");
  const uint64_t checksum = image.optional_header + 64;
  const uint64_t entry = image.optional_header + 96 + 8 * 4;
  Bytes before, after;
  // The program's bytes either side of the two fields, then the padding up to the table.
  const uint64_t stretches[][2] = {{0, checksum}, {checksum + 4, entry}, {entry + 8, before_size}};
  for (const auto& stretch : stretches) {
    const uint64_t changed = first_change(before_file, after_file, stretch[0],
                                          std::min(stretch[1], before_size), before, after);
    if (changed != kNone)
      throw ToolError(std::string(kSigner) + " changed byte " + std::to_string(changed) +
                      " of the program; the archive's recorded offsets would not hold");
  }
  for (uint64_t at = before_size; at < image.certificate_offset; at += kPiece) {
    after_file.read_at(
        at, static_cast<size_t>(std::min<uint64_t>(kPiece, image.certificate_offset - at)), after);
    if (std::find_if(after.begin(), after.end(), [](uint8_t b) { return b != 0; }) != after.end())
      throw ToolError(std::string(kSigner) + " padded with non-zero bytes");
  }
}

}  // namespace

void sign_output(OutputFile& program, const SigningRequest& request) {
  for (const std::string* file : {&request.certificate, &request.key}) {
    std::error_code ec;
    if (!fs::is_regular_file(*file, ec))
      throw ToolError("cannot sign: no such file '" + *file + "'");
  }
  // The signing program would ask for the pass phrase, and no one is there to answer.
  const Bytes key = read_whole_file(request.key, "key");
  if (std::string(key.begin(), key.end()).find("ENCRYPTED") != std::string::npos)
    throw ToolError("cannot sign: the key '" + request.key +
                    "' is protected by a pass phrase; give it unencrypted");
  // The signer's messages, beside the output like the other temporaries.
  const TemporaryPath log_file = temporary_beside(program.path(), TemporaryPath::file);
  const std::string& log = log_file.path();
  // The signed copy goes beside the output, on the disk that has room for the program.
  const std::string in = program.temporary(), out = program.sibling_name();
  std::vector<std::string> args = {kSigner, "sign",      "-certs", request.certificate,
                                   "-key",  request.key, "-h",     "sha256",
                                   "-in",   in,          "-out",   out};
  if (!request.description.empty()) {
    args.push_back("-n");
    args.push_back(request.description);
  }
  if (run_signer(args, log) != 0) throw ToolError("signing failed: " + first_words(log));
  {
    const InputFile before(in, "program"), after(out, "signed file");
    check_only_signature_added(before, after);
  }
  program.replace_with(out);
}
