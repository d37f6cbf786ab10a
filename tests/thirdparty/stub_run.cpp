// The in-process run: the tool's own session around the stub's code.
#include "tests/thirdparty/stub_run.h"

#include "builder/tool_error.h"
#include "platform/host/desktop.h"

namespace {

std::vector<std::string>* complaints_now = nullptr;

void collect_complaint(const std::string& complaint) {
  if (complaints_now) complaints_now->push_back(complaint);
}

int least_changing_answer(UINT type) {
  switch (type & 0xF) {
    case MB_YESNOCANCEL:
    case MB_YESNO:
      return IDNO;
    case MB_OKCANCEL:
    case MB_RETRYCANCEL:
      return IDCANCEL;
    default:
      return IDOK;
  }
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
#define CHECKED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CHECKED_BUILD 1
#endif
#endif

#if defined(CHECKED_BUILD)
// Thousands of runs, each with thousands of small allocations: a short allocation history and
// a small quarantine keep the checked runs fast enough, and out-of-bounds accesses are caught
// all the same.
extern "C" const char* __asan_default_options() {
  return "malloc_context_size=3:quarantine_size_mb=16";
}

#endif

StubRun run_stub(const std::string& program, const std::string& folder,
                 const std::optional<std::string>& password) {
  StubRun run;
  complaints_now = &run.complaints;
  desktop::set_reporter(collect_complaint);
  const long blocks_before = static_cast<long>(desktop::live_blocks());

  SessionRequest request;
  request.program = program;
  request.target_folder = folder;
  request.password = password;
  request.overwrite = OverwriteRule::ask;
  SessionHooks hooks;
  hooks.answer_box = [&run](const desktop::Box& box) {
    run.boxes.push_back(box);
    return least_changing_answer(box.type);
  };
  hooks.ask_password = []() -> std::optional<std::string> { return std::nullopt; };
  hooks.file_created = [&run](const std::string& host_path) { run.created.push_back(host_path); };
  try {
    const SessionResult result = run_session(request, hooks);
    run.outcome = result.outcome;
    run.files_extracted = result.files_extracted;
  } catch (const ToolError& e) {
    run.refused = true;
    run.refusal = e.what();
  }
  run.blocks_left = static_cast<long>(desktop::live_blocks()) - blocks_before;
  complaints_now = nullptr;
  return run;
}
